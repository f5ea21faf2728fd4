// The battery of exchanges that grades a server: five clients, C1 to C5,
// and the messages of RFC 2131 section 3 in a fixed order, each reply (or
// silence) judged by the rules of rules.h.
#pragma once

#include <cstdint>
#include <string>

#include "report.h"
#include "rule_table.h"

// The first transaction id; each transaction takes the next one.
constexpr std::uint32_t FIRST_XID = 0x2a0001;

struct seen_server_ids;

struct battery_context {
    int sock = -1;
    std::uint16_t port = 0; // the server's, on 127.0.0.1
    int wait_seconds = 1;
    bool dump = false; // hex rows of every message on standard error
    // The course's rules, the client's own check among them, or the RFC's
    // only (-r).
    rule_set rules = rule_set::course;
    // Nothing is sent and no reply comes: the run that counts the rules.
    bool dry = false;
    report* out = nullptr;
    seen_server_ids* seen_ids = nullptr; // run_battery's own, while it runs
};

// Runs every exchange in order, recording each rule's verdict in ctx.out.
void run_battery(const battery_context& ctx);

// The number of rules that every run of the rule set prints.
std::size_t count_battery_rules(rule_set rules);
