// The battery's rule table, as -l prints it and the JSON form names it:
// every rule once, each with the level of the rule table and a stable id of
// its own, in either rule set.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "battery.h"

namespace {

// The level the rule table gives a rule printed as `text`.
rule_level table_level(const std::string& text)
{
    for (std::size_t i = 0; i < rule_entry_count(); ++i)
        if (rule_text(rule_entry_at(i).id) == text)
            return rule_entry_at(i).level;
    ADD_FAILURE() << "not in the rule table: " << text;
    return rule_level::none;
}

TEST(RuleTable, EveryRuleHasTheTablesLevelAndAnIdOfItsOwn)
{
    for (const rule_set set : {rule_set::course, rule_set::rfc}) {
        const std::vector<verdict> rules = list_battery_rules(set);
        ASSERT_EQ(rules.size(), count_battery_rules(set));
        std::set<std::string> ids;
        std::set<std::string> shoulds;
        for (const verdict& rule : rules) {
            const std::string text = rule_text(rule);
            EXPECT_EQ(rule.level, table_level(text)) << rule.label << ": " << text;
            // Only the client's own rules have no RFC reference.
            EXPECT_EQ(rule.reference.has_value(), !rule.words.starts_with("client: ")) << text;
            EXPECT_TRUE(ids.insert(rule_id(rule.label, rule.words)).second) << rule.label << ": " << text;
            if (rule.level == rule_level::should)
                shoulds.insert(rule.label + ": " + rule.words);
        }
        // The SHOULDs of RFC 2131 4.3.1 and 4.3.2; a skipped rule keeps its
        // level. Section 3.1 asks the silence toward a REQUEST naming another
        // server with no keyword.
        EXPECT_TRUE(shoulds.contains("offer again: yiaddr is A, the address C1 holds"));
        EXPECT_TRUE(shoulds.contains("nak: answers with a DHCPNAK"));
        EXPECT_TRUE(shoulds.contains("c5 offer: secs is 0"));
        EXPECT_TRUE(shoulds.contains("c3 other server: no reply to a REQUEST naming another server"));
        EXPECT_FALSE(shoulds.contains("unknown client: no reply to a client the server has no record of"));
        EXPECT_TRUE(ids.contains("offer.xid-is-the-discovers"));
        EXPECT_TRUE(ids.contains("c3-other-server.no-reply-to-a-request-naming-another-server"));
        EXPECT_EQ(ids.contains("offer.client-the-reply-passes-clients-check"), set == rule_set::course);
        EXPECT_EQ(ids.contains("nak.client-the-reply-comes-within-clients-wait-of-1-s"), set == rule_set::course);
    }
}

} // namespace
