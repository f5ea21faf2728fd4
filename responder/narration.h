// Text for the narration on standard error: hardware addresses, a one-line
// summary of a request, and hex dumps; the message type names and the dotted
// addresses are the DHCP module's.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "message_types.h"
#include "request.h"

// The first hlen bytes of chaddr as hex pairs joined by colons, as
// "0a:1b:2c:3d:4e:5f"; "(none)" when hlen is 0.
std::string hardware_address(const dhcp_request& request);

// The request in one line: its type, xid, chaddr and, when they are there,
// the requested address, the server identifier and a non-zero ciaddr.
std::string describe_request(const dhcp_request& request);

// The bytes as hex, 16 a row, each row led by its offset, on standard error.
void dump_bytes(std::span<const std::uint8_t> bytes);
