// The two forms of the verdicts, plain and TAP, the count line and the status.
#include <gtest/gtest.h>

#include "gtest_helpers.h"
#include "report.h"

namespace {

// Sends one verdict of each outcome through a report and compares the captured output, or the exit
// status, with what is expected. A printed report goes through begin_report with the number of
// rules, record_verdict for each verdict, then end_report; the status test needs only the
// recording. Tests pick verdicts from this array by index, so its order matters as much as its
// contents: 1 is the failure and 2 the warning.
const verdict VERDICTS[] = {
    {outcome::pass, "offer", "op is BOOTREPLY (RFC 2131 4.3.1, table 3)", ""},
    {outcome::fail, "offer", "xid is the DISCOVER's (RFC 2131 4.3.1, table 3)", "got 0x0000002b, expected 0x0000002a"},
    {outcome::warn, "offer again", "yiaddr is A (RFC 2131 4.3.1: SHOULD)", "got 192.0.2.101, expected 192.0.2.100"},
    {outcome::skip, "ack", "option 51 is present (RFC 2131 4.3.1, table 3)", "no reply to judge"},
};

std::string run_report(bool tap)
{
    return test_helpers::capture_output([&] {
               report out;
               out.tap = tap;
               // The 4 must match the size of VERDICTS. It is given ahead of the verdicts because
               // the TAP plan, 1..4, is printed before them.
               begin_report(out, 4);
               for (const verdict& judged : VERDICTS)
                   record_verdict(out, judged);
               end_report(out);
           })
        .out;
}

TEST(Report, PlainLines)
{
    // The detail follows a second colon, and a verdict with an empty detail, like the first, ends
    // without one.
    EXPECT_EQ(run_report(false),
              "PASS  offer: op is BOOTREPLY (RFC 2131 4.3.1, table 3)\n"
              "FAIL  offer: xid is the DISCOVER's (RFC 2131 4.3.1, table 3): got 0x0000002b, expected 0x0000002a\n"
              "WARN  offer again: yiaddr is A (RFC 2131 4.3.1: SHOULD): got 192.0.2.101, expected 192.0.2.100\n"
              "SKIP  ack: option 51 is present (RFC 2131 4.3.1, table 3): no reply to judge\n"
              "4 course rules: 1 passed, 1 failed, 1 warned, 1 not judged\n");
}

TEST(Report, TapVersion13)
{
    EXPECT_EQ(run_report(true),
              "TAP version 13\n"
              "1..4\n"
              "ok 1 - offer: op is BOOTREPLY (RFC 2131 4.3.1, table 3)\n"
              "not ok 2 - offer: xid is the DISCOVER's (RFC 2131 4.3.1, table 3)\n"
              "# got 0x0000002b, expected 0x0000002a\n"
              "not ok 3 - offer again: yiaddr is A (RFC 2131 4.3.1: SHOULD) # TODO SHOULD: got 192.0.2.101, "
              "expected 192.0.2.100\n"
              "ok 4 - ack: option 51 is present (RFC 2131 4.3.1, table 3) # SKIP no reply to judge\n"
              "# 4 course rules: 1 passed, 1 failed, 1 warned, 1 not judged\n");
}

TEST(Report, CountLineNamesTheRuleSet)
{
    const std::string shown = test_helpers::capture_output([] {
                                  report out;
                                  out.rules = rule_set::rfc;
                                  begin_report(out, 1);
                                  record_verdict(out, VERDICTS[2]);
                                  end_report(out);
                              }).out;
    // The leading newline makes the match cover the whole last line, not just its tail.
    EXPECT_TRUE(shown.ends_with("\n1 RFC rules: 0 passed, 0 failed, 1 warned, 0 not judged\n")) << shown;
}

TEST(Report, StatusIsOneOnlyWhenAMustFails)
{
    report out;
    out.quiet = true;
    record_verdict(out, VERDICTS[0]);
    record_verdict(out, VERDICTS[2]);
    record_verdict(out, VERDICTS[3]);
    EXPECT_EQ(report_status(out), 0);
    // The failure is recorded last, after the status has been seen to be 0 with a pass, a warning
    // and a skip, so the change to 1 can come only from it.
    record_verdict(out, VERDICTS[1]);
    EXPECT_EQ(report_status(out), 1);
}

} // namespace
