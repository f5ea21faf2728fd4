// The verdicts of a run and how they are given: plain lines or TAP version
// 13 on standard output, the count line at the end, and the whole run as
// JSON in a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class outcome { pass, fail };

// One query's verdict. `detail` is what the line says after the label (the
// difference, or for a silence that is due, why); `got` and `expected` the
// values it names, empty where it names none. A DNS query's verdict has no
// level and no RFC reference: the reference is quorin's reply.
struct verdict {
    std::string id;    // stable: "host-stu-a"
    std::string label; // "host.stu. A"
    std::optional<std::string> level;
    outcome result = outcome::pass;
    std::optional<std::string> rfc;
    std::string detail;
    std::string got;
    std::string expected;
};

struct report {
    bool tap = false;
    bool quiet = false; // the first line, FAIL lines and the count line
    std::vector<verdict> verdicts;
    std::size_t passed = 0;
    std::size_t failed = 0;
};

// The first line, which names what is graded; under TAP after "TAP version
// 13", as a comment, and followed by the plan "1..N".
void begin_report(const report& out, const std::string& first_line, std::size_t total);

// Keeps the verdict, counts it and prints its line:
//   plain  "PASS  label", "PASS  label: detail", "FAIL  label: detail"
//   TAP    "ok K - label[: detail]", "not ok K - label" then "# detail"
void record_verdict(report& out, verdict judged);

// The last line, "60 queries: 57 passed, 3 failed", a comment under TAP.
void end_report(const report& out);

// The TAP plan of a run that judged nothing, "1..0 # SKIP reason".
void print_skipped_plan(const std::string& reason);

// 0 when every query passed, 1 when one failed.
int report_status(const report& out);

// What the JSON report says of the run beside its verdicts.
struct run_facts {
    std::string server = "127.0.0.1";
    std::uint16_t port = 0;
    std::optional<std::string> login; // none where the port was given
    std::string mappings;
    std::size_t records = 0;
    std::vector<std::string> command; // the one-shot server, or empty
    double wait_seconds = 0;
    int status = 0;
};

// A JSON string literal of `text`, quotes included: quote, backslash and
// every control byte escaped, a byte of 0x80 or above written \u00XX, so
// that the file is JSON whatever the text holds.
std::string json_string(std::string_view text);

// The whole run as one JSON object:
//   {"program": "dns-check", "run": {...}, "verdicts": [{...}, ...]}
// false when it cannot be written.
bool write_json_report(std::FILE* file, const run_facts& run, const report& out);
