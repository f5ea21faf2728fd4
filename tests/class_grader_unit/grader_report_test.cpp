// Reading a grader's report as the library grading writes it: its counts,
// the score over judged MUST rules (or the report's own), and the verdict
// lines taken from the grader's output where they fit.
#include <gtest/gtest.h>

#include <string>

#include "grader_report.h"
#include "grading_run_fixture.h"
#include "json_report.h"

namespace {

// The tests that write a report through json_report_text share this run, so their reports differ
// only in what the verdicts say.
grading_run make_run()
{
    return test_helpers::sample_dhcp_run();
}

// Five verdicts: two MUST rules judged (one passed), a SHOULD passed, a
// SHOULD warned, and a MUST rule not judged.
report five_verdicts()
{
    report out;
    out.quiet = true;
    // The three "offer" verdicts share this reference; it appears in brackets after the words in
    // each of their lines.
    const std::string table3 = "RFC 2131 4.3.1, table 3";
    record_verdict(out, {.result = outcome::pass, .label = "offer", .words = "op is BOOTREPLY", .reference = table3,
                         .level = rule_level::must});
    // The got and expected values are given apart, and come out joined as "got 0x0000002b,
    // expected 0x0000002a" at the end of the line.
    record_verdict(out, {.result = outcome::fail, .label = "offer", .words = "xid is the DISCOVER's", .reference = table3,
                         .level = rule_level::must, .got = "0x0000002b", .expected = "0x0000002a"});
    record_verdict(out, {.result = outcome::pass, .label = "offer", .words = "secs is 0", .reference = table3,
                         .level = rule_level::should});
    // keyword_cited is what puts ": SHOULD" after the reference in this verdict's line. The rule
    // "secs is 0" is a SHOULD as well, but without the flag its line shows the bare reference.
    record_verdict(out, {.result = outcome::warn, .label = "nak", .words = "answers with a DHCPNAK",
                         .reference = "RFC 2131 4.3.2", .level = rule_level::should, .keyword_cited = true,
                         .detail = "got no reply"});
    record_verdict(out, {.result = outcome::skip, .label = "ack", .words = "yiaddr is the offer's",
                         .reference = "RFC 2131 4.3.1", .level = rule_level::must,
                         .detail = "the first offer was malformed"});
    // The cause is added on its own, beside the skip's detail with the same words; it is what the
    // reader returns in half.causes.
    add_cause(out, "the first offer was malformed");
    return out;
}

// A grader's output for five_verdicts, with the verdict lines in the same order. The opening line,
// the NOTE and the closing count are not verdicts, so the reader has to pass over them when it
// pairs lines with verdicts.
const char* FIVE_LINES =
    "dhcp-check: grading ...\n"
    "PASS  offer: op is BOOTREPLY (RFC 2131 4.3.1, table 3)\n"
    "FAIL  offer: xid is the DISCOVER's (RFC 2131 4.3.1, table 3): got 0x0000002b, expected 0x0000002a\n"
    "NOTE  set aside a copy of the DHCPOFFER for C1, 0.10 s after the first\n"
    "PASS  offer: secs is 0 (RFC 2131 4.3.1, table 3)\n"
    "WARN  nak: answers with a DHCPNAK (RFC 2131 4.3.2: SHOULD): got no reply\n"
    "SKIP  ack: yiaddr is the offer's (RFC 2131 4.3.1): the first offer was malformed\n"
    "5 course rules: 2 passed, 1 failed, 1 warned, 1 not judged\n";

TEST(GraderReport, ReadsTheCountsAndScoresJudgedMustRules)
{
    half_result half;
    std::string fault;
    // The report is written by the library and read back, so this test fails if writer and reader
    // come to disagree about the format.
    ASSERT_TRUE(read_grader_report(json_report_text(make_run(), five_verdicts(), 1), FIVE_LINES, half, fault))
        << fault;
    // The four outcomes add up to the rules: 2 + 1 + 1 + 1 = 5.
    EXPECT_EQ(half.rules, 5u);
    EXPECT_EQ(half.passed, 2u);
    EXPECT_EQ(half.failed, 1u);
    EXPECT_EQ(half.warned, 1u);
    EXPECT_EQ(half.not_judged, 1u);
    // The SHOULD rules and the rule not judged are out of the score.
    EXPECT_EQ(half.score_passed, 1u);
    // Two rules passed, but "secs is 0" is a SHOULD, so the score is 1 of the 2 judged MUST rules.
    EXPECT_EQ(half.score_judged, 2u);
    EXPECT_EQ(score_text(half), "0.5000");
    EXPECT_EQ(half.causes, std::vector<std::string>{"the first offer was malformed"});
    ASSERT_EQ(half.verdicts.size(), 5u);
    // The id is the label, a dot, and the words in lower case with hyphens for spaces and the
    // apostrophe dropped.
    EXPECT_EQ(half.verdicts[1].id, "offer.xid-is-the-discovers");
    EXPECT_EQ(half.verdicts[1].rule, "xid is the DISCOVER's");
    EXPECT_EQ(half.verdicts[1].level, "MUST");
    EXPECT_EQ(half.verdicts[1].line,
              "FAIL  offer: xid is the DISCOVER's (RFC 2131 4.3.1, table 3): got 0x0000002b, expected 0x0000002a");
    // This is the fourth verdict but stands behind the NOTE in the output, so the NOTE must not
    // have taken a verdict's place.
    EXPECT_EQ(half.verdicts[3].line, "WARN  nak: answers with a DHCPNAK (RFC 2131 4.3.2: SHOULD): got no reply");
}

TEST(GraderReport, RebuildsTheLinesWhereTheOutputDoesNotFit)
{
    half_result half;
    std::string fault;
    // With empty output there is no line to take, so each is rebuilt from the report's own fields:
    // verdict, label, words, reference and detail.
    ASSERT_TRUE(read_grader_report(json_report_text(make_run(), five_verdicts(), 1), "", half, fault)) << fault;
    EXPECT_EQ(half.verdicts[0].line, "PASS  offer: op is BOOTREPLY (RFC 2131 4.3.1, table 3)");
    EXPECT_EQ(half.verdicts[3].line, "WARN  nak: answers with a DHCPNAK (RFC 2131 4.3.2: SHOULD): got no reply");
    EXPECT_EQ(half.verdicts[4].line, "SKIP  ack: yiaddr is the offer's (RFC 2131 4.3.1): the first offer was malformed");
}

TEST(GraderReport, TakesTheReportsOwnScore)
{
    // The report's score, 7 of 9, disagrees on purpose with its counts, 2 of 3, so the test shows
    // which one is used. The verdicts carry neither level nor reference, and are accepted without
    // them.
    const std::string json = R"({"program": "dns-check", "run": {"counts": {"rules": 3, "passed": 2, "failed": 1,
        "warned": 0, "not_judged": 0}, "score": {"passed": 7, "judged": 9}},
        "verdicts": [{"label": "a", "verdict": "PASS"}, {"label": "b", "verdict": "PASS"},
                     {"label": "c", "verdict": "FAIL", "detail": "id: got 2, expected 1"}]})";
    half_result half;
    std::string fault;
    ASSERT_TRUE(read_grader_report(json, "", half, fault)) << fault;
    EXPECT_EQ(half.score_passed, 7u);
    EXPECT_EQ(half.score_judged, 9u);
    // 7 / 9 is 0.77777..., rounded to four decimals and not cut off.
    EXPECT_EQ(score_text(half), "0.7778");
    // Without rule words or a reference the detail follows the label directly; "id:" belongs to
    // the detail.
    EXPECT_EQ(half.verdicts[2].line, "FAIL  c: id: got 2, expected 1");
}

TEST(GraderReport, ScoresNothingJudgedAsZero)
{
    // A fresh half has 0 judged rules, and the score text must not divide by that 0.
    half_result half;
    EXPECT_EQ(score_text(half), "0.0000");
}

// A report that must be refused, and the whole fault text expected for it.
struct refusal_case {
    const char* json;
    const char* fault;
};

class GraderReportRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(GraderReportRefusal, SaysWhy)
{
    half_result half;
    std::string fault;
    EXPECT_FALSE(read_grader_report(GetParam().json, "", half, fault));
    EXPECT_EQ(fault, GetParam().fault);
}

// The cases go from the outside in: broken JSON, whose fault comes through with its byte; a value
// of the wrong shape; counts that are absent; and an unknown verdict. Verdicts are numbered from 1
// in the fault.
INSTANTIATE_TEST_SUITE_P(Refusals, GraderReportRefusal, testing::Values(
    refusal_case{"{", "byte 1: expected a member name"},
    refusal_case{"[]", "the report has no run counts or no verdicts"},
    refusal_case{R"({"run": {"counts": {}}, "verdicts": []})", "the report's counts are not whole numbers"},
    refusal_case{R"({"run": {"counts": {"rules": 1, "passed": 1, "failed": 0, "warned": 0, "not_judged": 0}},
                    "verdicts": [{"verdict": "OK"}]})",
                 "verdict 1 is not PASS, FAIL, WARN or SKIP"}));

} // namespace
