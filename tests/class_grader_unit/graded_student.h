// The class grader's tests' own students: a rule's verdict as a grader's
// report gives it, and a student "alice" whose DHCP half holds given
// verdicts.
#pragma once

#include <string>
#include <vector>

#include "student_grading.h"

namespace class_test {

// A rule's result, its line as the grader prints it: "VERDICT  label: words:
// detail", the words and detail where given.
inline rule_result rule(const char* label, const char* words, const char* level, const char* verdict,
                        const char* detail = "")
{
    rule_result made;
    made.label = label;
    made.rule = words;
    made.level = level;
    made.verdict = verdict;
    made.detail = detail;
    made.line = std::string(verdict) + "  " + label + (*words ? std::string(": ") + words : "") +
                (*detail ? std::string(": ") + detail : "");
    return made;
}

// alice, graded by dhcp-check with `verdicts` (the counts left for the test
// to set), her DNS half not given.
inline student_result student_with_dhcp(std::vector<rule_result> verdicts)
{
    student_result student;
    student.entry.login = "alice";
    graded_half dhcp;
    dhcp.result.name = "dhcp";
    dhcp.result.grader = "dhcp-check";
    dhcp.result.verdicts = std::move(verdicts);
    student.dhcp = std::move(dhcp);
    return student;
}

} // namespace class_test
