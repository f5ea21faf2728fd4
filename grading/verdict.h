// One rule's verdict, as every grader records it: the outcome, the part of
// the run it belongs to, the rule in words with its RFC reference, its
// level, and what came against what was due.
#pragma once

#include <optional>
#include <string>
#include <string_view>

enum class outcome { pass, fail, warn, skip };

// How binding a rule is: a MUST fails a run, a SHOULD only warns; `none`
// where a rule has no level of its own.
enum class rule_level { none, must, should };

// One rule's verdict. `detail` is what was received against what was
// expected (FAIL, WARN), written "got X, expected Y" where the rule compares
// two values, or why the rule was not judged (SKIP); a PASS has none, save
// where it says why nothing came (a silence that was due).
struct verdict {
    outcome result = outcome::pass;
    std::string label; // the part of the run, "offer", or the query, "host.stu. A"
    // The rule in words, then its reference in parentheses; empty where the
    // label says all that is judged (a query whose reply must be the
    // reference's bytes).
    std::string rule;
    std::string detail;
    rule_level level = rule_level::none;
    // Where the grader names them itself: the stable id, and what came
    // against what was due when the detail says more than "got X, expected
    // Y". Without them the id is rule_id(label, words), and the values are
    // read from the detail (split_detail).
    std::optional<std::string> id = std::nullopt;
    std::optional<std::string> got = std::nullopt;
    std::optional<std::string> expected = std::nullopt;
};

// "PASS", "FAIL", "WARN", "SKIP".
const char* outcome_word(outcome result);

// "MUST", "SHOULD"; null for none.
const char* level_word(rule_level level);

// A rule's text split at its reference: "xid is the DISCOVER's (RFC 2131
// 4.3.1, table 3)" gives the words "xid is the DISCOVER's" and the
// reference "RFC 2131 4.3.1, table 3". A reference is the last parenthesis
// of the text when it closes the text and begins with "RFC "; a level
// written at its end (": SHOULD", ": MUST") is left out of it, as the
// verdict's level says it. Without one, the words are the whole text.
struct rule_words {
    std::string words;
    std::optional<std::string> reference;
};
rule_words split_rule(std::string_view rule);

// What a detail "got X, expected Y" says came and was due; neither where
// the detail is not of that form.
struct got_expected_values {
    std::optional<std::string> got = std::nullopt;
    std::optional<std::string> expected = std::nullopt;
};
got_expected_values split_detail(std::string_view detail);

// The stable id of a rule: its label and its words (no reference), each in
// lower-case words joined by hyphens, joined by a dot. Letters and digits
// are kept, an apostrophe is dropped, and every other run of bytes is one
// hyphen: "offer" and "xid is the DISCOVER's" give
// "offer.xid-is-the-discovers".
std::string rule_id(std::string_view label, std::string_view words);
