// Record lookup: which stored records answer a query, and in which section.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "record_table.h"

// References to entries of the record table, in the order they were selected.
using record_list = std::vector<const record_entry*>;

struct lookup_result {
    record_list answers;
    record_list additional;
    record_list authority; // at most one record: the first covering SOA
    std::uint8_t name_found = 0; // some record bears exactly the queried name
    // The table whose entries the lists refer to, and whose image holds the
    // records' names and rdata (get_record).
    const record_table* records = nullptr;
};

// One pass over the table for `query_name` (binary format, terminator
// included) and `query_type`; with `top_level` 1 also the second stage: alias
// following for A and CNAME, CNAMEs and the covering SOA for PTR and for
// unanswered AAAA.
lookup_result lookup(const record_table& records, std::span<const std::uint8_t> query_name,
                     std::int32_t query_type, std::uint8_t top_level);

// Whether two names are the same bytes. Names of one length in a table
// mostly differ early (host0000001 beside host0000002 differ in their eighth
// byte or later, but a.stu beside mail.stu at once): the first eight bytes
// are compared as one word before the rest is.
bool equal_names(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Grows a list to twice its capacity (from 5 on).
void resize(record_list& list);
