// The report of a grading run: what is graded (its first line), the
// verdicts as plain lines or as TAP version 13 for a test harness, and the
// count line at the end, with why rules were not judged, and the NOTE lines
// of what was not judged. Every verdict and every note is also kept, for the
// JSON form (json_report.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "verdict.h"

// A wait of the run: its name in the JSON form ("reply"), its words in the
// first line ("replies within"; empty, the first line does not name it),
// and its length.
struct wait_fact {
    std::string name;
    std::string words;
    double seconds = 0;
};

// A fact of the run in the JSON form: its key, and its value as JSON text
// (json_text.h writes them).
struct json_fact {
    std::string name;
    std::string json;
};

// What a run grades, and how.
struct grading_run {
    std::string program; // "dhcp-check", which begins the first line
    std::string server;  // what is graded: "DHCP server"
    std::string address; // "127.0.0.1"
    std::uint16_t port = 0;
    // The login name whose port is graded; none when the port was given.
    std::optional<std::string> login;
    std::vector<wait_fact> waits;
    bool rfc_only = false; // "RFC rules only", else "course rules"
    // The grader has rule sets to choose from (course, RFC only); without,
    // the first line names none and the JSON form's "rules" is null.
    bool rule_sets = true;
    // What the first line says last, after the waits and the rule set:
    // " against mappings.bin (27 records), 60 queries".
    std::string heading_end = {};
    // The grader's own facts of the run, extra keys of the JSON form's
    // "run": each a name and its value as JSON text.
    std::vector<json_fact> facts = {};
};

// A NOTE line as the report keeps it: its text, and the count of verdicts
// recorded before it (0: it came before the first verdict's line).
struct note_line {
    std::size_t after = 0;
    std::string text;
};

struct report {
    bool tap = false;
    bool quiet = false; // count and keep only, print nothing
    // Print only the first line, FAIL and WARN lines and the count line;
    // under TAP every line stays, so that the plan holds.
    bool brief = false;
    std::size_t total = 0;
    std::size_t number = 0; // verdicts recorded so far
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t warned = 0;
    std::size_t skipped = 0;
    std::vector<verdict> verdicts; // every verdict, in order
    std::vector<note_line> notes;  // every NOTE line, in order
    // Why rules were not judged, each cause once, in the order they arose.
    std::vector<std::string> causes;
    // The rule set graded, named in the count line ("course" gives "N course
    // rules: ..."); empty, "N rules: ...".
    std::string rule_set;
    // What the count line counts: "rules", or "queries" ("60 queries: ..."),
    // and the word for one of them ("1 query: ...").
    std::string counted = "rules";
    std::string counted_one = "rule";
    // The verdicts are PASS or FAIL only: the count line gives no warned and
    // no not judged ("60 queries: 57 passed, 3 failed").
    bool pass_fail_only = false;
};

// A length of time as the lines write it, to the millisecond and with no
// more decimals than it has: "4", "0.2", "1.25", "1.001".
std::string seconds_text(double seconds);

// The first line of a run, without its newline:
//   "dhcp-check: grading the DHCP server at 127.0.0.1 port 4005 (stu05),
//    replies within 4 s, silence 1 s, course rules"
// with "(port given)" where no login was named, "RFC rules only" for an
// RFC-only run, no rule set where the grader has none, and the run's
// heading_end last. The login is shown escaped (escape_value's rule: cut at 64
// bytes, every byte that is not printable ASCII written \DDD).
std::string heading_line(const grading_run& run);

// Begins the report: plain, the first line; TAP, "TAP version 13", the first
// line as a "# " comment, and the plan "1..N". Nothing when quiet.
void begin_report(report& out, std::size_t total, const std::string& heading);

// Counts and keeps the verdict and prints its line:
//   plain  "PASS  label: rule", "FAIL  label: rule: detail", WARN and SKIP alike
//   TAP    "ok K - label: rule", "not ok K - label: rule" then "# detail",
//          "not ok K - label: rule # TODO SHOULD: detail",
//          "ok K - label: rule # SKIP detail"
// A verdict without a rule leaves out ": rule" ("FAIL  host.stu. A: detail");
// a PASS with a detail ends in ": detail", plain and TAP. Brief, only FAIL
// and WARN lines are printed, save under TAP.
void record_verdict(report& out, const verdict& judged);

// The verdict's plain line as record_verdict prints it, without its newline:
// "PASS  label: rule", "FAIL  label: rule: detail".
std::string verdict_line(const verdict& judged);

// A line that is no verdict, "NOTE  text": what became of a datagram that
// was set aside. Kept, and printed brief too; a TAP comment under TAP,
// "# NOTE  text"; kept only when quiet.
void record_note(report& out, const std::string& text);

// Notes why rules are not judged ("the first offer was malformed"), once.
void add_cause(report& out, const std::string& cause);

// The last line, "N rules: P passed, F failed, W warned, S not judged" ("N
// course rules: ..." where the report names its rule set, "N queries: P
// passed, F failed" for a report of queries that are PASS or FAIL; "1 rule",
// "1 query" for one), then,
// where rules were not judged and the causes are known, ": " and the causes
// joined by "; "; as a TAP comment under TAP.
void end_report(const report& out);
// The count line as end_report prints it, without TAP's "# " and the newline.
std::string count_line(const report& out);

// The TAP plan of a run that judged nothing, "1..0 # SKIP reason", after
// "TAP version 13" where `version_line` asks for it.
void print_skipped_plan(const std::string& reason, bool version_line = false);

// The rule table, one line a rule in the order given: its level padded to
// six places ("-" where it has none), two spaces, "label: rule":
//   "MUST    offer: op is BOOTREPLY (RFC 2131 4.3.1, table 3)"
//   "SHOULD  nak: answers with a DHCPNAK (RFC 2131 4.3.2: SHOULD)"
void print_rule_table(const std::vector<verdict>& rules);

// 0 when no MUST rule failed (WARNs allowed), 1 when one did.
int report_status(const report& out);

// The score of a run, which a gradebook can take as it stands: of the
// judged verdicts whose failure fails the run (every level but SHOULD: a
// MUST rule, or a query, which has no level), how many passed. A rule not
// judged is left out; the run's status is 0 exactly when passed == judged.
struct run_score {
    std::size_t passed = 0;
    std::size_t judged = 0;
};
run_score score_report(const report& out);

// "1 query", "2 queries": a count and the word for its number.
std::string count_text(std::size_t count, const std::string& one, const std::string& many);
