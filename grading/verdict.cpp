// The words of a verdict: outcome and level, the rule split from its
// reference, the detail split into what came and what was due, the id.
#include "verdict.h"

#include "slug.h"

namespace {

constexpr std::string_view GOT = "got ";
constexpr std::string_view EXPECTED = ", expected ";

} // namespace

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

rule_words split_rule(std::string_view rule)
{
    const std::size_t open = rule.rfind(" (");
    if (open == std::string_view::npos || rule.empty() || rule.back() != ')')
        return {std::string(rule), std::nullopt};
    std::string_view reference = rule.substr(open + 2, rule.size() - open - 3);
    if (!reference.starts_with("RFC "))
        return {std::string(rule), std::nullopt};
    for (const std::string_view level : {": SHOULD", ": MUST"})
        if (reference.ends_with(level))
            reference.remove_suffix(level.size());
    return {std::string(rule.substr(0, open)), std::string(reference)};
}

got_expected_values split_detail(std::string_view detail)
{
    if (!detail.starts_with(GOT))
        return {};
    const std::size_t middle = detail.find(EXPECTED);
    if (middle == std::string_view::npos)
        return {};
    return {std::string(detail.substr(GOT.size(), middle - GOT.size())),
            std::string(detail.substr(middle + EXPECTED.size()))};
}

std::string rule_id(std::string_view label, std::string_view words)
{
    return hyphenate_words(label, "'") + "." + hyphenate_words(words, "'");
}
