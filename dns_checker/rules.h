// The lookup and response rules of the DNS server contract (the README's
// "Writing your own DNS server"), each with a test of whether the reference
// reply to a query depends on it: a server that breaks the rule would send
// other bytes for that query. The battery is chosen so that every rule the
// table allows has such a query.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "record_table.h"
#include "reference.h"

struct contract_rule {
    const char* id;    // "cname-following"
    const char* label; // the words a query chosen for the rule carries: "CNAME followed"
    const char* text;  // the rule, as the contract states it
    const char* needs; // what the table must hold for a query to depend on it
};

// Every rule, in the order of the contract.
std::span<const contract_rule> contract_rules();

// What the tests of the rules look up in the table, gathered once: each
// owner name with its records by type, the SOA records, and the owner
// names in lower case.
struct table_facts {
    using name_bytes = std::vector<std::uint8_t>;
    std::map<std::pair<name_bytes, std::uint16_t>, std::vector<resource_record>> records;
    std::set<name_bytes> owners;
    std::set<name_bytes> owners_lower;
    std::vector<resource_record> soa_records; // in table order
};

table_facts gather_table_facts(const record_table& records);

// The rules (positions in contract_rules) on which the reference reply to
// `datagram` depends. None for a datagram that gets the error reply or no
// reply.
std::vector<std::size_t> rules_depended_on(const record_table& records, const table_facts& facts,
                                           std::span<const std::uint8_t> datagram, const reference_reply& reference);
