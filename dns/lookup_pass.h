// One pass of the lookup, a record at a time: whether a record bears the
// queried name and whether the query selects it. The lookup's passes over the
// table and the loader's own pass, which compares every record with a
// question known before the load (quorin's no-server run), go through the
// same rule.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "record_table.h"
#include "record_types.h"

// References to entries of the record table, in the order they were selected.
using record_list = std::vector<const record_entry*>;

// Whether two names are the same bytes. Names of one length in a table
// mostly differ early (a.stu beside mail.stu at once, host0000001 beside
// host0000002 within the first eight bytes or just after): the first eight
// bytes are compared as one word before the rest is.
inline bool equal_names(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    if (a.size() != b.size())
        return false;
    constexpr std::size_t WORD = sizeof(std::uint64_t);
    if (a.size() < WORD)
        return std::ranges::equal(a, b);
    std::uint64_t first_a = 0;
    std::uint64_t first_b = 0;
    std::memcpy(&first_a, a.first(WORD).data(), WORD);
    std::memcpy(&first_b, b.first(WORD).data(), WORD);
    return first_a == first_b && std::ranges::equal(a.subspan(WORD), b.subspan(WORD));
}

// An SOA record covers a name when its owner name, without the terminating
// zero, stands anywhere inside the queried name as a plain run of bytes; the
// root, empty, covers every name.
bool covers(std::span<const std::uint8_t> soa_name, std::span<const std::uint8_t> query_name);

struct record_match {
    bool named = false;    // the record bears exactly the queried name
    bool selected = false; // the query selects it
};

// The record of `entry`, whose owner name is `name`, against `query` (the
// queried name up to its terminator, empty when it has none) and `type`: an
// SOA query selects the SOA records that cover the name, any other query the
// records of the name and type.
inline record_match match_record(const record_entry& entry, std::span<const std::uint8_t> name,
                                 std::span<const std::uint8_t> query, std::uint16_t type)
{
    record_match match;
    // Most names of a table differ from the query in their length.
    match.named = !query.empty() && entry.name_length == query.size() && equal_names(name, query);
    match.selected = type == TYPE_SOA ? entry.type == TYPE_SOA && covers(name, query) : match.named && entry.type == type;
    return match;
}

// A question known before the table loads, and what the loader's pass found
// for it: the first pass of the top-level lookup, and the two passes over the
// same name that its second stage may ask for (the name's CNAME records, and
// the first SOA record that covers it). The lookup then needs no pass of its
// own but the one for a CNAME's target (lookup_early).
struct early_matches {
    std::span<const std::uint8_t> query; // up to its terminator, set before the load
    std::uint16_t type = 0;              // set before the load
    record_list answers;
    record_list aliases;
    record_list covering_soa; // at most one
    bool name_found = false;
};

// Adds the record of `entry` (of the table being loaded, whose entries stay
// where they are) to what `early` found.
inline void add_early_match(early_matches& early, const record_entry& entry, std::span<const std::uint8_t> name)
{
    const record_match match = match_record(entry, name, early.query, early.type);
    if (match.named) {
        early.name_found = true;
        if (entry.type == TYPE_CNAME)
            early.aliases.push_back(&entry);
    }
    if (match.selected)
        early.answers.push_back(&entry);
    if (entry.type == TYPE_SOA && early.covering_soa.empty() && covers(name, early.query))
        early.covering_soa.push_back(&entry);
}
