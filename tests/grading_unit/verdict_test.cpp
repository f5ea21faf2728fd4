// How a verdict's parts are shown: the rule with its reference, the detail
// with what came and what was due, the id.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gtest_helpers.h"
#include "verdict.h"

namespace {

// One row of the table: a verdict and the exact text rule_text must give for it. The labels are
// distinct and purely alphanumeric, as GoogleTest demands of the names of parameterized tests.
struct rule_case {
    const char* label;
    verdict judged;
    std::string shown;
};

class RuleText : public testing::TestWithParam<rule_case> {};

TEST_P(RuleText, WordsThenTheReferenceInParentheses)
{
    // The level by itself changes nothing in the text: ": SHOULD" follows the reference only in
    // rows that also set keyword_cited. Without a reference the parentheses go too.
    EXPECT_EQ(rule_text(GetParam().judged), GetParam().shown);
}

// clang-format off
const rule_case rule_cases[] = {
    {"Table3", {.words = "xid is the DISCOVER's", .reference = "RFC 2131 4.3.1, table 3", .level = rule_level::must},
     "xid is the DISCOVER's (RFC 2131 4.3.1, table 3)"},
    {"TwoRfcs", {.words = "is a well-formed DHCP message", .reference = "RFC 2131 2, RFC 2132 2"},
     "is a well-formed DHCP message (RFC 2131 2, RFC 2132 2)"},
    {"KeywordCited", {.words = "answers with a DHCPNAK", .reference = "RFC 2131 4.3.2", .level = rule_level::should,
                      .keyword_cited = true},
     "answers with a DHCPNAK (RFC 2131 4.3.2: SHOULD)"},
    {"MustCited", {.words = "no reply", .reference = "RFC 2131 4.3.2", .level = rule_level::must,
                   .keyword_cited = true},
     "no reply (RFC 2131 4.3.2: MUST)"},
    {"LevelNotCited", {.words = "hops is 0", .reference = "RFC 2131 4.3.1, table 3", .level = rule_level::should},
     "hops is 0 (RFC 2131 4.3.1, table 3)"},
    {"NoReference", {.words = "qr is 1"}, "qr is 1"},
    {"ParenthesesOfItsOwn", {.words = "yiaddr (the address) is set"}, "yiaddr (the address) is set"},
    {"Empty", {}, ""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Verdict, RuleText, testing::ValuesIn(rule_cases), test_helpers::label_name{});

// The values are kept as they came, whatever they hold, and joined only
// where the detail is shown.
TEST(Verdict, DetailShowsWhatCameAndWhatWasDue)
{
    // Commas inside a value are not escaped, so the joined text cannot be split back into its
    // parts reliably.
    EXPECT_EQ(detail_text({.got = "htype 1, hlen 6", .expected = "htype 1, hlen 16"}),
              "got htype 1, hlen 6, expected htype 1, hlen 16");
    EXPECT_EQ(detail_text({.got = "", .expected = "none of them"}), "got , expected none of them");
    // Leaving got out reads the same as an empty got: expected alone is enough to bring in both
    // halves.
    EXPECT_EQ(detail_text({.expected = "none of them"}), "got , expected none of them");
    // 60 is 0x0000003c; its four bytes reversed are 0x3c000000, which is 1006632960.
    EXPECT_EQ(detail_text({.detail = "answer 1 ttl", .got = "1006632960", .expected = "60",
                           .aside = "the bytes of 60 in little-endian order"}),
              "answer 1 ttl: got 1006632960, expected 60 (the bytes of 60 in little-endian order)");
    EXPECT_EQ(detail_text({.detail = "no reply to judge"}), "no reply to judge");
    // A detail that already words its own got and expected passes through unchanged, with nothing
    // appended.
    EXPECT_EQ(detail_text({.detail = "magic cookie: got 0x63538263, expected 0x63825363"}),
              "magic cookie: got 0x63538263, expected 0x63825363");
    EXPECT_EQ(detail_text({}), "");
}

TEST(Verdict, IdIsLowerCaseWordsJoinedByHyphens)
{
    EXPECT_EQ(rule_id("offer", "xid is the DISCOVER's"), "offer.xid-is-the-discovers");
    // A comma and the space after it make one gap, hence one hyphen. The first argument is
    // hyphenated as well.
    EXPECT_EQ(rule_id("offer again", "yiaddr is A, the address C1 holds"),
              "offer-again.yiaddr-is-a-the-address-c1-holds");
    EXPECT_EQ(rule_id("nak", "no option but 53, 54, 56, 60 and 61"), "nak.no-option-but-53-54-56-60-and-61");
    // Dots in the words turn into hyphens, so the one dot left in the id parts its two halves.
    EXPECT_EQ(rule_id("c2 offer", "yiaddr is not 0.0.0.0"), "c2-offer.yiaddr-is-not-0-0-0-0");
    EXPECT_EQ(rule_id("offer", "is a well-formed DHCP message"), "offer.is-a-well-formed-dhcp-message");
    // Gaps at either end of both arguments vanish instead of leaving stray hyphens.
    EXPECT_EQ(rule_id(" x ", "--a  b--"), "x.a-b");
}

TEST(Verdict, Words)
{
    EXPECT_STREQ(outcome_word(outcome::skip), "SKIP");
    EXPECT_STREQ(level_word(rule_level::should), "SHOULD");
    // A level of none has a null pointer for its word, not an empty string, so a caller must test
    // it before printing.
    EXPECT_EQ(level_word(rule_level::none), nullptr);
}

} // namespace
