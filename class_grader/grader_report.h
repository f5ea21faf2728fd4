// One half of a student's grading (DHCP or DNS) as the gradebook needs it,
// read from the grader's JSON report and its plain verdict lines.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

struct rule_result {
    std::string id;
    std::string label;
    std::string rule;    // the words, without the reference; empty for a query
    std::string level;   // "MUST", "SHOULD", or empty where the rule has none
    std::string verdict; // "PASS", "FAIL", "WARN", "SKIP"
    std::string detail;
    std::string line;    // the verdict line as the grader printed it
};

struct half_result {
    std::string name;    // "dhcp", "dns"
    std::string grader;  // "dhcp-check", "dns-check"
    // Why the half has no verdicts ("no dhcp-server in FOLDER"); none where
    // the grader graded it.
    std::optional<std::string> reason;
    std::size_t rules = 0;
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t warned = 0;
    std::size_t not_judged = 0;
    // The score: judged MUST rules (a query of dns-check counts as one)
    // passed, of those judged.
    std::size_t score_passed = 0;
    std::size_t score_judged = 0;
    std::vector<std::string> causes; // why rules were not judged
    std::vector<rule_result> verdicts;
};

// Reads the grader's report (`json`, the text of its -j file) into `half`,
// with the verdict lines taken from the grader's plain output (`output`)
// where it printed one a verdict; false with `fault` set where the report
// is not the graders' JSON.
bool read_grader_report(const std::string& json, const std::string& output, half_result& half,
                        std::string& fault);

// The score's words: "0.9655", passed over judged to four places (0 where
// nothing was judged).
std::string score_text(const half_result& half);
