// The battery of queries that dns-check sends, drawn from the table that the
// server under test loads, so that it fits any course's file; the same
// battery on every run for the same file and count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "record_table.h"
#include "reference.h"

struct battery_query {
    std::string id;    // stable, lower-case words joined by hyphens: "host-stu-a"
    std::string label; // as the verdict line names it: "host.stu. A"
    std::vector<std::uint8_t> datagram;
    reference_reply reference;
    std::string silence; // where no reply is due, why: "no reply: 11 bytes is not a DNS message"
    // The rules of the contract (positions in contract_rules) on which the
    // reference reply depends.
    std::vector<std::size_t> rules;
};

// A battery, and the rules of the contract that no query drawn from its
// table can exercise.
struct battery_plan {
    std::vector<battery_query> queries;
    std::vector<std::size_t> beyond_table;
};

// At most `count` queries: first the owner names of the table (the first,
// the last and evenly between) each with every type it holds and one it does
// not hold; then, for each rule of the contract that no other query
// exercises, one query whose reference reply depends on it, where the table
// allows one; then the fixed cases in their order: names the table does not
// hold, a held name in other letter case, the special XIDs and loopback
// answers, an answer over 512 bytes where the table has one, the queries
// that quorin refuses, and a datagram of 11 bytes. The table's part takes
// at least half of `count`, so a small count still grades the table.
battery_plan plan_battery(const record_table& records, std::size_t count);
// The queries of plan_battery alone.
std::vector<battery_query> build_battery(const record_table& records, std::size_t count);

// The DNS query for `name` (binary format) and `type`, class IN, with
// `xid` and flags 0x0100 (RD).
std::vector<std::uint8_t> build_query(std::uint16_t xid, const std::vector<std::uint8_t>& name, std::uint16_t type);
