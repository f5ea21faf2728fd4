// The battery of exchanges that grades a server: five clients, C1 to C5,
// and the messages of RFC 2131 section 3 in a fixed order, each reply (or
// silence) judged by the rules of rules.h. Each datagram is matched to the
// exchange it belongs to (reply_matching.h). The messages where silence is
// due are watched together, each from its sending to the end of the run, and
// their rules are judged and printed last, once the last of them has been
// watched for the silence time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reply_matching.h"
#include "report.h"
#include "rule_table.h"

// The first transaction id; each transaction takes the next one.
constexpr std::uint32_t FIRST_XID = 0x2a0001;

// A datagram the run took, and what became of it.
struct taken_datagram {
    received_reply got;
    placing what = placing::no_match;
    std::optional<std::size_t> exchange; // its index in the log
};

// A NOTE line of the run, and the exchange it concerns; none for a datagram
// of no exchange.
struct exchange_note {
    std::optional<std::size_t> exchange;
    std::string text;
};

// What a run sent and took, kept for whoever shows it whole (the page of -H).
struct battery_record {
    std::vector<std::vector<std::uint8_t>> sent; // each exchange's message, by its index in the log
    std::vector<taken_datagram> taken;          // every datagram, in the order it came
    std::vector<exchange_note> notes;           // every NOTE line, in order
    exchange_log log;                           // the exchanges as the run ended
};

// How the battery runs, fixed for the whole run.
struct battery_options {
    int sock = -1;
    std::uint16_t port = 0; // the server's, on 127.0.0.1
    int reply_wait_ms = 4000;   // the longest wait for a reply that is due
    int silence_wait_ms = 1000; // the least watch of each message where silence is due
    bool dump = false; // hex rows of every message on standard error
    // The course's rules, the client's own check among them, or the RFC's
    // only (-r).
    rule_set rules = rule_set::course;
    // Nothing is sent and no reply comes: the run that counts the rules.
    bool dry = false;
    // Where given, what the run sends and takes is kept here.
    battery_record* record = nullptr;
};

// Runs every exchange in order, recording each rule's verdict in `out`.
void run_battery(const battery_options& options, report& out);

// Every rule of the battery under the rule set, in the order a run prints
// them, each with its level: the verdicts of a run that sends nothing, every
// rule not judged.
std::vector<verdict> list_battery_rules(rule_set rules);

// The number of rules that every run of the rule set prints.
std::size_t count_battery_rules(rule_set rules);
