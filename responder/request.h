// Reading a datagram that a DHCP client sent: the fixed part, the cookie and
// the options that the responder acts on. Malformed datagrams are refused
// with one reason in words.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "dhcp.h"

// What the responder knows of one client message. Addresses are host-order
// numbers; an option that was absent has no value.
struct dhcp_request {
    std::uint8_t op = 0;
    std::uint8_t htype = 0;
    std::uint8_t hlen = 0;
    std::uint32_t xid = 0;
    std::uint16_t flags = 0;
    std::uint32_t ciaddr = 0;
    std::uint32_t giaddr = 0;
    std::array<std::uint8_t, CHADDR_LENGTH> chaddr{};
    std::uint8_t message_type = 0;
    std::optional<std::uint32_t> requested_address; // option 50
    std::optional<std::uint32_t> server_id;         // option 54
};

// Reads `datagram` into `request`. False when it is not a well-formed client
// message; `fault` then says why in one line. Nothing outside `datagram` is
// read, whatever its bytes.
bool read_request(std::span<const std::uint8_t> datagram, dhcp_request& request, std::string& fault);
