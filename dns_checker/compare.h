// The comparison of a reply with the reference reply: the first difference
// in the message's own terms (a header field, a flag bit by name, a count,
// the question, a record's field by section and position), each value in
// readable form; and, where every record reads the same once its names are
// expanded, where the name compression differs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct difference {
    std::string what;     // "answer 1 ttl", or the whole finding
    std::string got;      // empty where the finding has no values
    std::string expected;
    std::string note;     // "the bytes of 60 in little-endian order", or empty
    // Where the finding lies, for whoever points at it: the field as the DNS
    // field walk names it or what holds it ("answer 1 ttl", "flags",
    // "question", "answer 1 name"), or a byte: where the reply writes a name
    // otherwise, the first byte that differs ("byte 12", which only
    // `expected` may hold); neither where it is no one field (the length, a
    // reply shorter than a header).
    std::string field = {};
    std::optional<std::size_t> offset = std::nullopt;
};

// Nothing when `got` is `expected` byte for byte; otherwise the first
// difference. `got` may be anything; `expected` is a message of at least
// 12 bytes.
std::optional<difference> compare_reply(std::span<const std::uint8_t> got, std::span<const std::uint8_t> expected);

// The finding as a verdict line shows it, after the query's label:
//   "WHAT: got G, expected E (NOTE)", "WHAT (NOTE)", "WHAT"
std::string describe_difference(const difference& found);
