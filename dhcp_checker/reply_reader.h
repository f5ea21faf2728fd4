// The lenient reading of a reply, as a real client reads one (RFC 2131
// section 2, RFC 2132 sections 2 and 9.3): the fixed part, the magic cookie,
// then options in any order, Pad anywhere, End or the datagram's end closing
// the walk, and Option Overload honoured.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dhcp_message.h"
#include "message_types.h"

// Replies are read into a buffer of this many bytes; a longer datagram is
// refused as malformed.
constexpr std::size_t REPLY_BUFFER_LENGTH = 1500;

// What a well-formed reply says. Options that occur more than once keep the
// value of their last occurrence.
struct reply_view {
    std::size_t length = 0;
    bootp_header header;
    std::vector<std::uint8_t> codes; // every option seen, in order, Pad and End left out
    std::optional<std::uint8_t> message_type;      // 53
    std::optional<ipv4_address> server_id;         // 54
    std::optional<std::uint32_t> lease;            // 51, seconds
    std::optional<ipv4_address> requested_address; // 50
};

// Reads `datagram` (of `length` bytes, of which the span holds the first
// ones, at most REPLY_BUFFER_LENGTH). False when it is malformed, with
// `fault` saying why in words.
bool read_reply(std::span<const std::uint8_t> datagram, std::size_t length, reply_view& reply, std::string& fault);

// True when option `code` was seen in the reply.
bool has_option(const reply_view& reply, std::uint8_t code);
