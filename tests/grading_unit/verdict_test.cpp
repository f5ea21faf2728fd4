// What a verdict's JSON form is made of: the rule split from its
// reference, the detail split into what came and what was due, the id.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gtest_helpers.h"
#include "verdict.h"

namespace {

struct split_case {
    const char* label;
    std::string rule;
    std::string words;
    std::optional<std::string> reference;
};

class SplitRule : public testing::TestWithParam<split_case> {};

TEST_P(SplitRule, TakesTheLastRfcParenthesis)
{
    const rule_words got = split_rule(GetParam().rule);
    EXPECT_EQ(got.words, GetParam().words);
    EXPECT_EQ(got.reference, GetParam().reference);
}

// clang-format off
const split_case split_cases[] = {
    {"Table3", "xid is the DISCOVER's (RFC 2131 4.3.1, table 3)", "xid is the DISCOVER's", "RFC 2131 4.3.1, table 3"},
    {"TwoRfcs", "is a well-formed DHCP message (RFC 2131 2, RFC 2132 2)", "is a well-formed DHCP message",
     "RFC 2131 2, RFC 2132 2"},
    {"LevelLeftOut", "answers with a DHCPNAK (RFC 2131 4.3.2: SHOULD)", "answers with a DHCPNAK", "RFC 2131 4.3.2"},
    {"MustLeftOut", "no reply (RFC 2131 4.3.2: MUST)", "no reply", "RFC 2131 4.3.2"},
    {"NoReference", "qr is 1", "qr is 1", std::nullopt},
    {"ParenthesisNotAReference", "yiaddr (the address) is set", "yiaddr (the address) is set", std::nullopt},
    {"NotAtTheEnd", "x (RFC 1035 4.1.1) is set", "x (RFC 1035 4.1.1) is set", std::nullopt},
    {"Empty", "", "", std::nullopt},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Verdict, SplitRule, testing::ValuesIn(split_cases), test_helpers::label_name{});

TEST(Verdict, DetailGivesWhatCameAndWhatWasDue)
{
    const got_expected_values values = split_detail("got htype 1, hlen 6, expected htype 1, hlen 16");
    EXPECT_EQ(values.got, "htype 1, hlen 6");
    EXPECT_EQ(values.expected, "htype 1, hlen 16");
    const got_expected_values empty = split_detail("got , expected none of them");
    EXPECT_EQ(empty.got, "");
    EXPECT_EQ(empty.expected, "none of them");
    for (const char* other : {"no reply to judge", "shorter than 240 bytes: got 238",
                              "no reply within 1 s (is a server answering 127.0.0.1 port 4005, to the sender's port?)",
                              // ", expected " alone does not make a detail of the two
                              "shorter than 240 bytes: got 238, expected 240 or more", ""}) {
        EXPECT_EQ(split_detail(other).got, std::nullopt) << other;
        EXPECT_EQ(split_detail(other).expected, std::nullopt) << other;
    }
}

TEST(Verdict, IdIsLowerCaseWordsJoinedByHyphens)
{
    EXPECT_EQ(rule_id("offer", "xid is the DISCOVER's"), "offer.xid-is-the-discovers");
    EXPECT_EQ(rule_id("offer again", "yiaddr is A, the address C1 holds"),
              "offer-again.yiaddr-is-a-the-address-c1-holds");
    EXPECT_EQ(rule_id("nak", "no option but 53, 54, 56, 60 and 61"), "nak.no-option-but-53-54-56-60-and-61");
    EXPECT_EQ(rule_id("c2 offer", "yiaddr is not 0.0.0.0"), "c2-offer.yiaddr-is-not-0-0-0-0");
    EXPECT_EQ(rule_id("offer", "is a well-formed DHCP message"), "offer.is-a-well-formed-dhcp-message");
    EXPECT_EQ(rule_id(" x ", "--a  b--"), "x.a-b");
}

TEST(Verdict, Words)
{
    EXPECT_STREQ(outcome_word(outcome::skip), "SKIP");
    EXPECT_STREQ(level_word(rule_level::should), "SHOULD");
    EXPECT_EQ(level_word(rule_level::none), nullptr);
}

} // namespace
