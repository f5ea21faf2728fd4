// The strict check of a received reply, as the client prints it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// Whether `message` (the receive buffer, zero past what arrived) is a reply
// the client accepts; `options_length` is the length of its options area,
// the received count minus 236 (0 when fewer arrived). Prints the first fault
// on standard output.
bool valid_dhcp(std::span<const std::uint8_t> message, std::size_t options_length);
