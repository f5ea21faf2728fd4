// The words of a verdict: outcome and level, the rule and the detail as the
// lines show them, the id.
#include "verdict.h"

#include "slug.h"

// Turns a verdict's separate fields into the text shown for it; the functions keep no state, and
// rule_text relies on level_word giving null for a level without a keyword.
const char* outcome_word(outcome result)
{
    switch (result) {
    case outcome::pass:
        return "PASS";
    case outcome::fail:
        return "FAIL";
    case outcome::warn:
        return "WARN";
    case outcome::skip:
        return "SKIP";
    }
    return "?";
}

const char* level_word(rule_level level)
{
    switch (level) {
    case rule_level::none:
        return nullptr;
    case rule_level::must:
        return "MUST";
    case rule_level::should:
        return "SHOULD";
    }
    return nullptr;
}

std::string rule_text(const verdict& judged)
{
    if (!judged.reference)
        return judged.words;
    const char* level = judged.keyword_cited ? level_word(judged.level) : nullptr;
    return judged.words + " (" + *judged.reference + (level ? std::string(": ") + level : "") + ")";
}

std::string detail_text(const verdict& judged)
{
    std::string text = judged.detail;
    // Either value alone brings in both halves: with only got set to "1", the text is "got 1,
    // expected " with nothing after it.
    if (judged.got || judged.expected)
        text += (text.empty() ? "got " : ": got ") + judged.got.value_or("") + ", expected " +
                judged.expected.value_or("");
    if (!judged.aside.empty())
        text += " (" + judged.aside + ")";
    return text;
}

std::string rule_id(std::string_view label, std::string_view words)
{
    // hyphenate_words never emits a dot, so this one parts label from words; with empty words,
    // "host.stu. A" gives "host-stu-a.".
    return hyphenate_words(label, "'") + "." + hyphenate_words(words, "'");
}
