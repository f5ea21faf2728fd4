// The report of a run: its first line, the two forms of the verdicts, plain
// and TAP, the brief form, the count line with its causes, and the status.
#include <gtest/gtest.h>

#include <tuple>

#include "gtest_helpers.h"
#include "report.h"

namespace {

// Takes reports through begin_report, record_verdict, record_note, add_cause and end_report,
// captures what they print and compares it with the expected text. A table of four verdicts, one
// of each outcome, serves the plain, TAP, brief and quiet forms; the verdicts of queries, which
// have no rule, are built in their own tests. Where a report is quiet, the tests read what it
// kept: verdicts, notes, score and status. Separate tests cover the first line built from a run's
// facts, the writing of seconds, the skipped plan and the table of rules.
const std::string TABLE_3 = "RFC 2131 4.3.1, table 3";

// Tests pick these by index: 0 passed, 1 failed, 2 is a warned SHOULD and 3 was not judged. A
// change of order or number changes the expected counts too. TABLE_3 has to stay above, because
// the strings of one file are initialized from top to bottom.
const verdict VERDICTS[] = {
    {.result = outcome::pass, .label = "offer", .words = "op is BOOTREPLY", .reference = TABLE_3,
     .level = rule_level::must},
    {.result = outcome::fail, .label = "offer", .words = "xid is the DISCOVER's", .reference = TABLE_3,
     .level = rule_level::must, .got = "0x0000002b", .expected = "0x0000002a"},
    {.result = outcome::warn, .label = "offer again", .words = "yiaddr is A", .reference = "RFC 2131 4.3.1",
     .level = rule_level::should, .keyword_cited = true, .got = "192.0.2.101", .expected = "192.0.2.100"},
    {.result = outcome::skip, .label = "ack", .words = "option 51 is present", .reference = TABLE_3,
     .level = rule_level::must, .detail = "no reply to judge"},
};

// Handed to begin_report as finished text; that heading_line builds such a line from a run is
// tested apart, further down.
const std::string HEADING = "dhcp-check: grading the DHCP server at 127.0.0.1 port 4005 (stu05), replies within "
                            "1 s, silence 1 s, course rules";

// The tests fill this by position, as in {true, false, {}} for TAP, not brief, no causes, so the
// order of the fields matters.
struct form {
    bool tap = false;
    bool brief = false;
    std::vector<std::string> causes;
};

std::string run_report(const form& how)
{
    // The whole life of the report is inside the capture, because lines are printed while verdicts
    // are recorded and not just at the end.
    return test_helpers::capture_output([&] {
               report out;
               out.tap = how.tap;
               out.brief = how.brief;
               // The 4 is the number of verdicts to come. TAP prints it as the plan "1..4", so it
               // has to agree with the size of VERDICTS; the plain form does not show it.
               begin_report(out, 4, HEADING);
               for (const verdict& judged : VERDICTS)
                   record_verdict(out, judged);
               // Causes have to be in before end_report, which writes them at the end of the count
               // line.
               for (const std::string& cause : how.causes)
                   add_cause(out, cause);
               end_report(out);
           })
        .out;
}

TEST(Report, PlainLines)
{
    // Only the third verdict has keyword_cited set, and only its parentheses name the level, as
    // "RFC 2131 4.3.1: SHOULD".
    EXPECT_EQ(run_report({}),
              HEADING + "\n"
                        "PASS  offer: op is BOOTREPLY (RFC 2131 4.3.1, table 3)\n"
                        "FAIL  offer: xid is the DISCOVER's (RFC 2131 4.3.1, table 3): got 0x0000002b, expected "
                        "0x0000002a\n"
                        "WARN  offer again: yiaddr is A (RFC 2131 4.3.1: SHOULD): got 192.0.2.101, expected "
                        "192.0.2.100\n"
                        "SKIP  ack: option 51 is present (RFC 2131 4.3.1, table 3): no reply to judge\n"
                        "4 rules: 1 passed, 1 failed, 1 warned, 1 not judged\n");
}

TEST(Report, TapVersion13WithTheFirstLineAsAComment)
{
    EXPECT_EQ(run_report({true, false, {}}),
              "TAP version 13\n"
              "# " + HEADING + "\n"
              "1..4\n"
              "ok 1 - offer: op is BOOTREPLY (RFC 2131 4.3.1, table 3)\n"
              "not ok 2 - offer: xid is the DISCOVER's (RFC 2131 4.3.1, table 3)\n"
              "# got 0x0000002b, expected 0x0000002a\n"
              "not ok 3 - offer again: yiaddr is A (RFC 2131 4.3.1: SHOULD) # TODO SHOULD: got 192.0.2.101, "
              "expected 192.0.2.100\n"
              "ok 4 - ack: option 51 is present (RFC 2131 4.3.1, table 3) # SKIP no reply to judge\n"
              "# 4 rules: 1 passed, 1 failed, 1 warned, 1 not judged\n");
}

TEST(Report, BriefKeepsTheFirstLineFailuresWarningsAndCounts)
{
    // The PASS and SKIP lines go, but the count line still counts all four rules.
    EXPECT_EQ(run_report({false, true, {}}),
              HEADING + "\n"
                        "FAIL  offer: xid is the DISCOVER's (RFC 2131 4.3.1, table 3): got 0x0000002b, expected "
                        "0x0000002a\n"
                        "WARN  offer again: yiaddr is A (RFC 2131 4.3.1: SHOULD): got 192.0.2.101, expected "
                        "192.0.2.100\n"
                        "4 rules: 1 passed, 1 failed, 1 warned, 1 not judged\n");
}

// Each cause once, in the order given, joined by "; ".
TEST(Report, CountLineSaysWhyRulesWereNotJudged)
{
    // The third cause repeats the first, so three are given and two are printed.
    const std::string out =
        run_report({false, false, {"the first offer was malformed", "no DHCPNAK came", "the first offer was malformed"}});
    EXPECT_TRUE(out.ends_with("\n4 rules: 1 passed, 1 failed, 1 warned, 1 not judged: the first offer was "
                              "malformed; no DHCPNAK came\n"))
        << out;
    const std::string tap = run_report({true, false, {"the first offer had no reply"}});
    EXPECT_TRUE(tap.ends_with("\n# 4 rules: 1 passed, 1 failed, 1 warned, 1 not judged: the first offer had no "
                              "reply\n"))
        << tap;
}

// A cause names rules not judged: with every rule judged, none is printed.
TEST(Report, NoCauseWhereEveryRuleWasJudged)
{
    // This report is never begun, so neither a first line nor a plan is expected, just the verdict
    // and the count line.
    const std::string out = test_helpers::capture_output([] {
                                report run;
                                run.quiet = false;
                                record_verdict(run, VERDICTS[0]);
                                // The cause is given although the one rule was judged; the count
                                // line has to end at "0 not judged" without it.
                                add_cause(run, "the first offer gave no address");
                                end_report(run);
                            }).out;
    EXPECT_EQ(out, "PASS  offer: op is BOOTREPLY (RFC 2131 4.3.1, table 3)\n"
                   "1 rule: 1 passed, 0 failed, 0 warned, 0 not judged\n");
}

// The rule set graded, where the report names it, is in the count line,
// plain and TAP, before the causes.
TEST(Report, CountLineNamesTheRuleSet)
{
    for (const auto& [tap, set, line] :
         {std::tuple{false, "RFC", "\n1 RFC rule: 0 passed, 0 failed, 1 warned, 0 not judged\n"},
          std::tuple{true, "course", "\n# 1 course rule: 0 passed, 0 failed, 1 warned, 0 not judged\n"}}) {
        // Plain copies for the lambda to capture, since not every compiler lets a lambda capture
        // the names of a structured binding.
        const bool as_tap = tap;
        const char* rule_set = set;
        const std::string shown = test_helpers::capture_output([&] {
                                      report out;
                                      out.tap = as_tap;
                                      out.rule_set = rule_set;
                                      begin_report(out, 1, HEADING);
                                      // The single warned verdict makes the singular "1 RFC rule"
                                      // and counts as neither passed nor failed.
                                      record_verdict(out, VERDICTS[2]);
                                      end_report(out);
                                  }).out;
        // The expected line begins with a newline, so the match also proves that nothing stands
        // before the count on its line.
        EXPECT_TRUE(shown.ends_with(line)) << shown;
    }
}

TEST(Report, QuietPrintsNothingAndKeepsEveryVerdict)
{
    // Declared outside the capture, so that the verdicts it kept can be read afterwards.
    report out;
    out.quiet = true;
    const auto shown = test_helpers::capture_output([&] {
        begin_report(out, 4, HEADING);
        for (const verdict& judged : VERDICTS)
            record_verdict(out, judged);
        end_report(out);
    });
    EXPECT_EQ(shown.out, "");
    // An ASSERT, since the lines below index the third verdict and must not run on a shorter list.
    ASSERT_EQ(out.verdicts.size(), 4u);
    EXPECT_EQ(out.verdicts[2].label, "offer again");
    EXPECT_EQ(out.verdicts[2].level, rule_level::should);
}

// One query is "1 query", not "1 queries".
TEST(Report, CountLineOfOneQueryIsSingular)
{
    const std::string shown = test_helpers::capture_output([] {
                                  report out;
                                  out.counted = "queries";
                                  out.counted_one = "query";
                                  // Leaves "warned" and "not judged" out of the count line, which
                                  // ends after the failed.
                                  out.pass_fail_only = true;
                                  // The result is left at its default, which is a pass: the line
                                  // printed for it is "PASS  host.stu. A".
                                  verdict held;
                                  held.label = "host.stu. A";
                                  record_verdict(out, held);
                                  end_report(out);
                              }).out;
    EXPECT_EQ(shown, "PASS  host.stu. A\n1 query: 1 passed, 0 failed\n");
}

// NOTE lines are kept with the count of verdicts before them, quiet too.
TEST(Report, NotesAreKeptWhereTheyCame)
{
    report out;
    const auto shown = test_helpers::capture_output([&] {
        record_note(out, "set aside 7 bytes that belong to no exchange");
        record_verdict(out, VERDICTS[0]);
        // Turned on halfway: the note after this is kept but not printed, which is why the
        // captured text ends with the verdict.
        out.quiet = true;
        record_note(out, "set aside a copy of the DHCPOFFER for C1");
    });
    EXPECT_EQ(shown.out, "NOTE  set aside 7 bytes that belong to no exchange\n"
                         "PASS  offer: op is BOOTREPLY (RFC 2131 4.3.1, table 3)\n");
    ASSERT_EQ(out.notes.size(), 2u);
    EXPECT_EQ(out.notes[0].after, 0u);
    // The text is kept without the "NOTE  " that the printed line begins with.
    EXPECT_EQ(out.notes[0].text, "set aside 7 bytes that belong to no exchange");
    EXPECT_EQ(out.notes[1].after, 1u);
    EXPECT_EQ(out.notes[1].text, "set aside a copy of the DHCPOFFER for C1");
}

// The score counts the judged rules that fail a run: a SHOULD (passed or
// warned) and a rule not judged are left out; a verdict without a level (a
// query) counts.
TEST(Report, ScoreCountsTheJudgedRulesThatFailARun)
{
    report out;
    out.quiet = true;
    // An empty report has nothing judged, so code that works out a share from the score has to
    // allow for 0.
    EXPECT_EQ(score_report(out).judged, 0u);
    for (const verdict& judged : VERDICTS)
        record_verdict(out, judged);
    verdict should_passed{.result = outcome::pass, .label = "offer", .words = "ciaddr is 0", .reference = "RFC 2131",
                          .level = rule_level::should, .keyword_cited = true};
    record_verdict(out, should_passed);
    verdict query;
    query.label = "host.stu. A";
    record_verdict(out, query);
    const run_score score = score_report(out);
    // The passed are VERDICTS[0] and the query; the judged are those two and the failed
    // VERDICTS[1]. The warned SHOULD, the passed SHOULD and the skipped rule count in neither
    // number.
    EXPECT_EQ(score.passed, 2u);
    EXPECT_EQ(score.judged, 3u);
}

TEST(Report, StatusIsOneOnlyWhenAMustFails)
{
    report out;
    out.quiet = true;
    record_verdict(out, VERDICTS[0]);
    record_verdict(out, VERDICTS[2]);
    record_verdict(out, VERDICTS[3]);
    // A pass, a warning and a rule not judged together still give 0. The status is worked out from
    // the verdicts recorded so far, without end_report, so one more verdict can change it.
    EXPECT_EQ(report_status(out), 0);
    record_verdict(out, VERDICTS[1]);
    EXPECT_EQ(report_status(out), 1);
}

// A grader of queries: each verdict is the query alone, with no rule; a
// PASS may say why nothing came; the count line gives passed and failed.
std::string run_query_report(bool tap, bool brief)
{
    return test_helpers::capture_output([&] {
               report out;
               out.tap = tap;
               out.brief = brief;
               out.counted = "queries";
               out.counted_one = "query";
               out.pass_fail_only = true;
               // The plan of 3 has to match the three verdicts recorded below, or the TAP text
               // would promise another number of tests.
               begin_report(out, 3, "dns-check: grading");
               verdict held;
               held.label = "host.stu. A";
               record_verdict(out, held);
               verdict differs;
               differs.result = outcome::fail;
               differs.label = "host.stu. AAAA";
               // The values are written into the detail here and got and expected stay unset, so
               // the line prints this text as it stands.
               differs.detail = "answer 1 ttl: got 1, expected 2";
               record_verdict(out, differs);
               verdict silent;
               silent.label = "11 bytes";
               // A pass with a detail: the plain line shows it after a colon, and TAP keeps it on
               // the "ok" line, whereas the detail of a failure goes on a "#" line of its own.
               silent.detail = "no reply: 11 bytes is not a DNS message";
               record_verdict(out, silent);
               end_report(out);
           })
        .out;
}

TEST(Report, QueryLinesWithoutARule)
{
    EXPECT_EQ(run_query_report(false, false), "dns-check: grading\n"
                                              "PASS  host.stu. A\n"
                                              "FAIL  host.stu. AAAA: answer 1 ttl: got 1, expected 2\n"
                                              "PASS  11 bytes: no reply: 11 bytes is not a DNS message\n"
                                              "3 queries: 2 passed, 1 failed\n");
    // Brief drops both passes, the one with a detail too, while the count still says 3 queries.
    EXPECT_EQ(run_query_report(false, true), "dns-check: grading\n"
                                             "FAIL  host.stu. AAAA: answer 1 ttl: got 1, expected 2\n"
                                             "3 queries: 2 passed, 1 failed\n");
}

// Under TAP every test line stays, brief or not, so that the plan holds.
TEST(Report, QueryTapLinesKeepThePlanWhenBrief)
{
    const std::string tap = "TAP version 13\n"
                            "# dns-check: grading\n"
                            "1..3\n"
                            "ok 1 - host.stu. A\n"
                            "not ok 2 - host.stu. AAAA\n"
                            "# answer 1 ttl: got 1, expected 2\n"
                            "ok 3 - 11 bytes: no reply: 11 bytes is not a DNS message\n"
                            "# 3 queries: 2 passed, 1 failed\n";
    EXPECT_EQ(run_query_report(true, false), tap);
    // A TAP reader holds the test lines against "1..3"; if brief dropped the two passes, they
    // would be taken for tests that did not run.
    EXPECT_EQ(run_query_report(true, true), tap);
}

TEST(Report, SkippedPlanWithOrWithoutTheVersionLine)
{
    // A plan of no tests with SKIP tells a TAP reader that the whole run was skipped, and why,
    // rather than failed. The second argument puts the version line first, which TAP wants at the
    // very top.
    EXPECT_EQ(test_helpers::capture_output([] { print_skipped_plan("no login name"); }).out,
              "1..0 # SKIP no login name\n");
    EXPECT_EQ(test_helpers::capture_output([] { print_skipped_plan("no login name", true); }).out,
              "TAP version 13\n1..0 # SKIP no login name\n");
}

struct heading_case {
    const char* label;
    // Filled by position in the cases. After the waits come whether only RFC rules are graded,
    // whether the grader has rule sets at all, and its own words for the end of the line, so a
    // field added in the middle of grading_run would shift them.
    grading_run run;
    std::string line;
};

class Heading : public testing::TestWithParam<heading_case> {};

TEST_P(Heading, NamesWhatIsGraded)
{
    EXPECT_EQ(heading_line(GetParam().run), GetParam().line);
}

// Each wait has its key, the words that the first line puts before the seconds, and the seconds; a
// wait with empty words is left out of that line. This has to stand above heading_cases, which
// copies it during initialization.
const std::vector<wait_fact> WAITS = {{"reply", "replies within", 4}, {"silence", "silence", 1}};

// clang-format off
const heading_case heading_cases[] = {
    {"Login", {"dhcp-check", "DHCP server", "127.0.0.1", 4005, "stu05", WAITS, false},
     "dhcp-check: grading the DHCP server at 127.0.0.1 port 4005 (stu05), replies within 4 s, silence 1 s, "
     "course rules"},
    {"PortGiven", {"dhcp-check", "DHCP server", "127.0.0.1", 5353, std::nullopt, WAITS, false},
     "dhcp-check: grading the DHCP server at 127.0.0.1 port 5353 (port given), replies within 4 s, silence 1 s, "
     "course rules"},
    {"RfcOnlyAndFractions", {"dhcp-check", "DHCP server", "127.0.0.1", 4005, "stu05",
                             {{"reply", "replies within", 0.25}, {"silence", "silence", 0.2}}, true},
     "dhcp-check: grading the DHCP server at 127.0.0.1 port 4005 (stu05), replies within 0.25 s, silence 0.2 s, "
     "RFC rules only"},
    {"NoWaits", {"dns-check", "DNS server", "127.0.0.1", 4005, "stu05", {}, false},
     "dns-check: grading the DNS server at 127.0.0.1 port 4005 (stu05), course rules"},
    // A grader without rule sets, whose wait the first line does not name,
    // ends the line with its own words.
    {"NoRuleSetsAndItsOwnEnd", {"dns-check", "DNS server", "127.0.0.1", 4005, std::nullopt, {{"reply", "", 2}},
                                false, false, " against mappings.bin (27 records), 60 queries"},
     "dns-check: grading the DNS server at 127.0.0.1 port 4005 (port given) against mappings.bin (27 records), "
     "60 queries"},
    // A login name from outside is shown escaped and cut.
    {"LoginEscaped", {"dhcp-check", "DHCP server", "127.0.0.1", 4005, "st\x1b[2Ju", {}, false},
     "dhcp-check: grading the DHCP server at 127.0.0.1 port 4005 (st\\027[2Ju), course rules"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Report, Heading, testing::ValuesIn(heading_cases), test_helpers::label_name{});

TEST(Report, SecondsAsTheLinesWriteThem)
{
    // A whole number is written without a point, and a fraction without zeros at its end.
    EXPECT_EQ(seconds_text(4), "4");
    EXPECT_EQ(seconds_text(60), "60");
    EXPECT_EQ(seconds_text(0.2), "0.2");
    EXPECT_EQ(seconds_text(0.05), "0.05");
    EXPECT_EQ(seconds_text(1.25), "1.25");
    EXPECT_EQ(seconds_text(10.5), "10.5");
    // A wait is given to the millisecond.
    EXPECT_EQ(seconds_text(1.001), "1.001");
    // All three decimals stay; rounding to two would show a wait other than the one in use.
    EXPECT_EQ(seconds_text(0.125), "0.125");
}

TEST(Report, RuleTableGivesEachRuleItsLevel)
{
    // The outcomes differ on purpose, pass, warn and skip, and none of them shows in the table.
    // The last verdict has no level and no reference, so its line starts with "-" and has no
    // parentheses.
    const std::vector<verdict> rules = {VERDICTS[0], VERDICTS[2],
                                        {.result = outcome::skip, .label = "answer", .words = "qr is 1"}};
    // The level is padded to eight columns, so that the labels line up: "MUST" takes four spaces,
    // "SHOULD" two and "-" seven.
    EXPECT_EQ(test_helpers::capture_output([&] { print_rule_table(rules); }).out,
              "MUST    offer: op is BOOTREPLY (RFC 2131 4.3.1, table 3)\n"
              "SHOULD  offer again: yiaddr is A (RFC 2131 4.3.1: SHOULD)\n"
              "-       answer: qr is 1\n");
}

} // namespace
