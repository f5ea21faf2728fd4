// One rule's verdict, as every grader records it: the outcome, the part of
// the run it belongs to, the rule in words with its RFC reference, its
// level, and what came against what was due, each kept apart until a line,
// a TAP line or the JSON form shows it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class outcome { pass, fail, warn, skip };

// How binding a rule is: a MUST fails a run, a SHOULD only warns; `none`
// where a rule has no level of its own.
enum class rule_level { none, must, should };

// One rule's verdict. A FAIL or WARN says what was received against what
// was expected, a SKIP why the rule was not judged; a PASS says nothing,
// save where it says why nothing came (a silence that was due). Shown as
// detail_text puts it: "got X, expected Y", "answer 1 ttl: got 1, expected
// 2 (the bytes of 2 in little-endian order)", "no reply to judge".
struct verdict {
    outcome result = outcome::pass;
    std::string label = {}; // the part of the run, "offer", or the query, "host.stu. A"
    // The rule in words, "xid is the DISCOVER's"; empty where the label says
    // all that is judged (a query whose reply must be the reference's bytes).
    std::string words = {};
    // Where the RFC states it, "RFC 2131 4.3.1, table 3"; none for a rule of
    // the course's own.
    std::optional<std::string> reference = std::nullopt;
    rule_level level = rule_level::none;
    // The reference is shown with the RFC's keyword, "(RFC 2131 4.3.2:
    // SHOULD)", where the level is the RFC's word for word.
    bool keyword_cited = false;
    // The grader's own words: why the rule was not judged, what is wrong with
    // a reply, or the part of it that differs ("answer 1 ttl") where got and
    // expected follow.
    std::string detail = {};
    // What came and what was due, where the rule compares two values.
    std::optional<std::string> got = std::nullopt;
    std::optional<std::string> expected = std::nullopt;
    // Said in parentheses after the values: "the bytes of 60 in little-endian
    // order".
    std::string aside = {};
    // The stable id, where the grader names it itself; else rule_id(label,
    // words).
    std::optional<std::string> id = std::nullopt;
};

// "PASS", "FAIL", "WARN", "SKIP".
const char* outcome_word(outcome result);

// "MUST", "SHOULD"; null for none.
const char* level_word(rule_level level);

// The rule as the lines show it: its words, then its reference in
// parentheses where it has one, with the level after ": " where the
// reference cites its keyword: "xid is the DISCOVER's (RFC 2131 4.3.1, table
// 3)", "answers with a DHCPNAK (RFC 2131 4.3.2: SHOULD)".
std::string rule_text(const verdict& judged);

// The detail as the lines show it: the grader's words, then, where the
// verdict has values, ": " (none after no words) and "got X, expected Y",
// then " (aside)" where there is one. Empty where there is nothing to say.
std::string detail_text(const verdict& judged);

// The stable id of a rule: its label and its words (no reference), each in
// lower-case words joined by hyphens, joined by a dot. Letters and digits
// are kept, an apostrophe is dropped, and every other run of bytes is one
// hyphen: "offer" and "xid is the DISCOVER's" give
// "offer.xid-is-the-discovers".
std::string rule_id(std::string_view label, std::string_view words);
