// The battery's rule table, as -l prints it and the JSON form names it:
// every rule once, each with its level and a stable id of its own.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "battery.h"

namespace {

TEST(RuleTable, EveryRuleHasALevelAndAnIdOfItsOwn)
{
    const std::vector<verdict> rules = list_battery_rules();
    ASSERT_EQ(rules.size(), count_battery_rules());
    std::set<std::string> ids;
    std::set<std::string> shoulds;
    for (const verdict& rule : rules) {
        EXPECT_NE(rule.level, rule_level::none) << rule.rule;
        const rule_words split = split_rule(rule.rule);
        EXPECT_TRUE(split.reference.has_value()) << rule.rule;
        EXPECT_TRUE(ids.insert(rule_id(rule.label, split.words)).second) << rule.label << ": " << rule.rule;
        if (rule.level == rule_level::should)
            shoulds.insert(rule.label + ": " + split.words);
    }
    // The SHOULDs of RFC 2131 4.3.1 and 4.3.2; a skipped rule keeps its level.
    EXPECT_EQ(shoulds, (std::set<std::string>{"offer again: yiaddr is A, the address C1 holds",
                                              "nak: answers with a DHCPNAK"}));
    EXPECT_TRUE(ids.contains("offer.xid-is-the-discovers"));
    EXPECT_TRUE(ids.contains("c3-other-server.no-reply-to-a-request-naming-another-server"));
}

} // namespace
