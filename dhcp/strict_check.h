// The client's strict check of a received reply, over the shared option
// walk: it accepts only the fields and the few options that a simulated
// server is expected to send, and names the first thing it finds wrong.
// Each check gives back its verdict and appends to `fault` the text that
// the client prints on standard output, byte for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "address.h"

// The client's receive buffer: a longer reply is cut to this many bytes
// (RFC 2131 section 2: a client must take messages of up to 576 bytes).
constexpr std::size_t DHCP_BUFFER_LENGTH = 576;

// The values of the options that the client knows as its check compares
// them: those of option_flags, zero where the option was not seen.
struct dhcp_options {
    ipv4_address reqid{};       // 50, as received
    std::uint32_t lease = 0;    // 51, host order
    std::uint8_t dhcp_type = 0; // 53
    ipv4_address sid{};         // 54, as received
};

// What the walk found: whether it began, and each option that the client
// knows with the value of its last occurrence, none where it was absent.
struct option_flags {
    bool cookie_ok = false; // the cookie matched and the walk began
    std::optional<ipv4_address> has_reqid;     // 50, as received
    std::optional<std::uint32_t> has_lease;    // 51, host order
    std::optional<std::uint8_t> has_dhcp_type; // 53
    std::optional<ipv4_address> has_sid;       // 54, as received
};

// Walks an options area (its first four bytes the cookie, bytes missing from
// them read as zero) into `flags`, and `options` from them, both cleared by
// the caller. False when the area is not well formed; the only words are the
// cookie's.
bool get_options(std::span<const std::uint8_t> area, dhcp_options& options, option_flags& flags,
                 std::string& fault);

// The checks of a reply's fixed part; the words of the first fault found.
bool valid_bootp(std::span<const std::uint8_t> message, std::uint8_t expected_op, bool allow_yiaddr,
                 std::string& fault);

// Whether `message` (the receive buffer, zero past what arrived) is a reply
// the client accepts; `options_length` is the length of its options area,
// the received count minus 236 (0 when fewer arrived). The words of the
// first fault.
bool valid_dhcp(std::span<const std::uint8_t> message, std::size_t options_length, std::string& fault);

// The length of the options area of a reply of `received` bytes, as the
// client hands it to valid_dhcp: what came past the fixed part, if anything.
std::size_t received_options_length(std::size_t received);

// valid_dhcp over `datagram` as the client's receive leaves it: its first
// DHCP_BUFFER_LENGTH bytes in a zero-filled buffer of that size.
bool valid_received(std::span<const std::uint8_t> datagram, std::string& fault);
