// Response assembly: header flags and counts, then the answer, authority and
// additional sections behind the echoed question.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "lookup.h"
#include "message.h"
#include "narration.h"

// How many root name servers the XID 1 answer chooses from.
constexpr std::size_t DUMMY_ENTRY_COUNT = 2;

// Builds the response in place over the query whose header and question take
// the first `question_end` bytes, and gives back its length. The notes on
// special cases and truncation, the section labels and the records go to
// `out`. A query of XID 1 is answered with root server `dummy_entry`, below
// DUMMY_ENTRY_COUNT, which the caller chooses (quorin at random).
std::size_t build_response(message_buffer& buffer, std::size_t question_end, std::uint16_t query_type,
                           const lookup_result& result, const narration& out = {}, std::size_t dummy_entry = 0);

// The answer for XID 1: one address record of a root name server, `entry`
// below DUMMY_ENTRY_COUNT.
std::size_t build_dummy(message_buffer& buffer, std::size_t question_end, const narration& out = {},
                        std::size_t entry = 0);

// Writes one address record, name whole, into `place`: IPv4 when `rdlength`
// is 4, IPv6 otherwise. Gives back the bytes written, or -1 (writing nothing)
// when `place` has too little room or the address text does not convert.
int build_a_record(std::span<std::uint8_t> place, std::span<const std::uint8_t> name, std::uint16_t type,
                   std::uint16_t rclass, std::uint32_t ttl, std::uint16_t rdlength, const char* address);
