// The comparison of a reply with the reference reply: the first difference
// in the message's own terms (a header field, a flag bit by name, a count,
// the question, a record's field by section and position), each value in
// readable form; and, where every record reads the same once its names are
// expanded, where the name compression differs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct difference {
    std::string what;     // "answer 1 ttl", or the whole finding
    std::string got;      // empty where the finding has no values
    std::string expected;
    std::string note;     // "the bytes of 60 in little-endian order", or empty
};

// Nothing when `got` is `expected` byte for byte; otherwise the first
// difference. `got` may be anything; `expected` is a message of at least
// 12 bytes.
std::optional<difference> compare_reply(std::span<const std::uint8_t> got, std::span<const std::uint8_t> expected);

// The finding as a verdict line shows it, after the query's label:
//   "WHAT: got G, expected E (NOTE)", "WHAT (NOTE)", "WHAT"
std::string describe_difference(const difference& found);
