// The verdicts of a run and how they are printed: plain lines, or TAP
// version 13 for a test harness, and the count line at the end.
#pragma once

#include <cstddef>
#include <string>

#include "rule_table.h"

enum class outcome { pass, fail, warn, skip };

// One rule's verdict. `detail` is what was received against what was
// expected (FAIL, WARN) or why the rule was not judged (SKIP).
struct verdict {
    outcome result = outcome::pass;
    std::string label; // the exchange, "offer"
    std::string rule;  // the rule in words with its RFC section
    std::string detail;
};

struct report {
    bool tap = false;
    bool quiet = false; // count only, print nothing
    rule_set rules = rule_set::course; // named in the count line
    std::size_t total = 0;
    std::size_t number = 0; // verdicts recorded so far
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t warned = 0;
    std::size_t skipped = 0;
};

// The TAP header and plan ("TAP version 13", "1..N"); nothing in plain form.
void begin_report(report& out, std::size_t total);

// Counts the verdict and prints its line:
//   plain  "PASS  label: rule", "FAIL  label: rule: detail", WARN and SKIP alike
//   TAP    "ok K - label: rule", "not ok K - label: rule" then "# detail",
//          "not ok K - label: rule # TODO SHOULD: detail",
//          "ok K - label: rule # SKIP detail"
void record_verdict(report& out, const verdict& judged);

// The last line, "N course rules: P passed, F failed, W warned, S not
// judged" ("N RFC rules: ..." under -r), as a TAP comment under TAP.
void end_report(const report& out);

// The TAP plan of a run that judged nothing, "1..0 # SKIP reason".
void print_skipped_plan(const std::string& reason);

// 0 when no MUST rule failed (WARNs allowed), 1 when one did.
int report_status(const report& out);
