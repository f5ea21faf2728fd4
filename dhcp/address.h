// IPv4 addresses as DHCP messages carry them: four bytes in network order,
// their dotted text, and the host-order numbers that a program may keep.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// An IPv4 address as its four network-order bytes.
using ipv4_address = std::array<std::uint8_t, 4>;

// "192.0.2.1".
std::string dotted_address(const ipv4_address& address);

// True for 0.0.0.0.
bool is_zero_address(const ipv4_address& address);

// The address in the first four bytes of `data`, those that are missing
// read as zero.
ipv4_address address_from(std::span<const std::uint8_t> data);

// The address of a host-order number (0xc0000201 is 192.0.2.1), and the
// number of an address.
ipv4_address address_bytes(std::uint32_t number);
std::uint32_t address_number(const ipv4_address& address);
