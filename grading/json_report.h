// The whole verdict of a run as one JSON document (RFC 8259), for the
// scripts that grade a class:
//
//   {"program": "dhcp-check",
//    "run": {"server": "DHCP server", "address": "127.0.0.1", "port": 4005,
//            "login": "stu05" or null, "waits": {"reply": 4, "silence": 1},
//            "rules": "course" or "rfc", or null where the grader has no
//            rule sets,
//            ...the grader's own facts ("mappings", "records", "command"),
//            "counts": {"rules": 129, "passed": 124, "failed": 5,
//                       "warned": 0, "not_judged": 0},
//            "score": {"passed": 118, "judged": 123},
//            "not_judged_because": ["the first offer was malformed", ...],
//            "status": 1},
//    "verdicts": [
//      {"number": 1, "id": "offer.is-a-well-formed-dhcp-message",
//       "label": "offer", "rule": "is a well-formed DHCP message" or null,
//       "level": "MUST" or "SHOULD" or null, "verdict": "PASS", "FAIL",
//       "WARN" or "SKIP", "reference": "RFC 2131 2, RFC 2132 2" or null,
//       "got": text or null, "expected": text or null,
//       "detail": text or null},
//      ...],
//    "notes": [
//      {"after": 12, "text": "set aside a copy of the DHCPOFFER for C1"},
//      ...]}
//
// One verdict a line, in the order of the run; "id" the grader's own where
// it names one; "rule" null where the verdict has none; "got" and
// "expected" where the rule compares two values; "detail" as the lines show
// it (detail_text), null where there is none (a PASS, save a silence that was
// due, which says why). "score" is score_report's: of the judged rules that fail
// a run (no SHOULD), how many passed. "notes" holds the NOTE lines in the
// order printed, each with the count of verdicts printed before it.
#pragma once

#include <string>

#include "report.h"

// The document, with its last newline.
std::string json_report_text(const grading_run& run, const report& out, int status);
