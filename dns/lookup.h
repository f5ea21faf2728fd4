// Record lookup: which stored records answer a query, and in which section.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "lookup_pass.h"
#include "record_table.h"


struct lookup_result {
    record_list answers;
    record_list additional;
    record_list authority; // at most one record: the first covering SOA
    bool name_found = false; // some record bears exactly the queried name
    // The table whose entries the lists refer to, and whose image holds the
    // records' names and rdata (get_record).
    const record_table* records = nullptr;
};

// One pass over the table for `query_name` (binary format, terminator
// included) and `query_type`; with `top_level` also the second stage: alias
// following for A and CNAME, CNAMEs and the covering SOA for PTR and for
// unanswered AAAA.
lookup_result lookup(const record_table& records, std::span<const std::uint8_t> query_name,
                     std::uint16_t query_type, bool top_level);

// The top-level lookup of the question that the loader's pass compared
// every record with (build_lookup_table with `early`): the same result as
// lookup(records, early.query, early.type, true), from what that pass found.
lookup_result lookup_early(const record_table& records, const early_matches& early);
