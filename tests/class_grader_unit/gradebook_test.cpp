// The gradebook's texts: the CSV rows and their quoting, Gradescope's
// scores, JUnit's failures and skips, and the cut log.
#include <gtest/gtest.h>

#include <string>

#include "gradebook.h"
#include "graded_student.h"

namespace {

using namespace class_test;

// Builds alice for the row, Gradescope and JUnit tests: one DHCP verdict of each kind (PASS, FAIL,
// WARN, SKIP) and a DNS half that could not be graded. The expected texts of those tests spell out
// these words, so a change here has to be carried into them.
student_result graded_student()
{
    student_result student =
        student_with_dhcp({rule("offer", "op is BOOTREPLY", "MUST", "PASS"),
                           rule("offer", "xid is the DISCOVER's", "MUST", "FAIL", "got 0x2b, expected <0x2a>"),
                           rule("nak", "answers with a DHCPNAK", "SHOULD", "WARN", "got no reply"),
                           rule("ack", "yiaddr is the offer's", "MUST", "SKIP", "the offer was malformed")});
    half_result& dhcp = student.dhcp->result;
    // The counts are set by hand because student_with_dhcp fills in the verdicts and leaves the
    // counts alone; keep them in step with the four rules above, since the CSV row prints them.
    dhcp.rules = 4;
    dhcp.passed = 1;
    dhcp.failed = 1;
    dhcp.warned = 1;
    dhcp.not_judged = 1;
    // The score covers judged MUST rules: the PASS and the FAIL. The WARN is a SHOULD and the SKIP
    // was not judged, so 1 of 2 gives the 0.5000 in the row.
    dhcp.score_passed = 1;
    dhcp.score_judged = 2;
    // The reason holds a comma and double quotes, so the same text tries CSV quoting, JSON's
    // backslashes and XML's &quot;.
    student.dns = ungraded_half("dns", "dns-check", "no dns-server in \"sub, mitted\"/alice");
    return student;
}

TEST(Gradebook, RowsFollowRfc4180)
{
    class_options options;
    student_result stranger;
    stranger.entry.login = "zed";
    // With neither half graded, five cells stay empty in each half (four counts and the score),
    // and the reason fills the sixth.
    stranger.dhcp = ungraded_half("dhcp", "dhcp-check", "zed is not in the login table");
    stranger.dns = ungraded_half("dns", "dns-check", "zed is not in the login table");
    // A field with a comma or a quote is enclosed in quotes and its inner quotes are doubled; a
    // plain reason such as zed's stays bare. Rows end in CRLF, the last one too.
    EXPECT_EQ(gradebook_text({graded_student(), stranger}, options),
              "login,dhcp_passed,dhcp_failed,dhcp_warned,dhcp_not_judged,dhcp_score,dhcp_reason,"
              "dns_passed,dns_failed,dns_warned,dns_not_judged,dns_score,dns_reason\r\n"
              "alice,1,1,1,1,0.5000,,,,,,,\"no dns-server in \"\"sub, mitted\"\"/alice\"\r\n"
              "zed,,,,,,zed is not in the login table,,,,,,zed is not in the login table\r\n");
}

TEST(Gradebook, OneHalfHasItsColumnsOnly)
{
    class_options options;
    // Turning the option off removes the six dns columns from the header and the row. The comma
    // after 0.5000 remains because the empty dhcp_reason is still a column.
    options.dns = false;
    student_result student = graded_student();
    student.dns.reset();
    EXPECT_EQ(gradebook_text({student}, options),
              "login,dhcp_passed,dhcp_failed,dhcp_warned,dhcp_not_judged,dhcp_score,dhcp_reason\r\n"
              "alice,1,1,1,1,0.5000,\r\n");
}

TEST(Gradebook, GradescopeCountsJudgedMustRulesOnly)
{
    // The maximum of 3 is the two judged MUST rules plus one point for the ungraded DNS half,
    // which earns 0. The WARN and the SKIP are listed as failed but weigh 0 of 0, so they cost
    // nothing.
    EXPECT_EQ(gradescope_text(graded_student()),
              "{\"score\": 1, \"max_score\": 3,\n \"tests\": [\n"
              "    {\"name\": \"dhcp-check: offer: op is BOOTREPLY\", \"score\": 1, \"max_score\": 1, "
              "\"status\": \"passed\", \"output\": \"PASS  offer: op is BOOTREPLY\"},\n"
              "    {\"name\": \"dhcp-check: offer: xid is the DISCOVER's\", \"score\": 0, \"max_score\": 1, "
              "\"status\": \"failed\", \"output\": \"FAIL  offer: xid is the DISCOVER's: got 0x2b, expected <0x2a>\"},\n"
              "    {\"name\": \"dhcp-check: nak: answers with a DHCPNAK\", \"score\": 0, \"max_score\": 0, "
              "\"status\": \"failed\", \"output\": \"WARN  nak: answers with a DHCPNAK: got no reply\"},\n"
              "    {\"name\": \"dhcp-check: ack: yiaddr is the offer's\", \"score\": 0, \"max_score\": 0, "
              "\"status\": \"failed\", \"output\": \"SKIP  ack: yiaddr is the offer's: the offer was malformed\"},\n"
              "    {\"name\": \"dns-check: not graded\", \"score\": 0, \"max_score\": 1, \"status\": \"failed\", "
              "\"output\": \"no dns-server in \\\"sub, mitted\\\"/alice\"}\n ]}\n");
}

TEST(Gradebook, JunitHasAFailureASkipAndAnError)
{
    // The five tests are four DHCP rules and one "not graded" case standing for the whole DNS
    // half, which counts as an error and not as a failure. The WARN is neither: its testcase
    // carries only a system-out. The totals on testsuites are the sums of the two suites.
    EXPECT_EQ(junit_text(graded_student()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<testsuites name=\"alice\" tests=\"5\" failures=\"1\" errors=\"1\" skipped=\"1\">\n"
              "  <testsuite name=\"dhcp-check\" tests=\"4\" failures=\"1\" errors=\"0\" skipped=\"1\">\n"
              "    <testcase classname=\"dhcp-check.offer\" name=\"op is BOOTREPLY\"/>\n"
              "    <testcase classname=\"dhcp-check.offer\" name=\"xid is the DISCOVER&#39;s\">\n"
              "      <failure message=\"got 0x2b, expected &lt;0x2a&gt;\">FAIL  offer: xid is the DISCOVER&#39;s: "
              "got 0x2b, expected &lt;0x2a&gt;</failure>\n"
              "    </testcase>\n"
              "    <testcase classname=\"dhcp-check.nak\" name=\"answers with a DHCPNAK\">\n"
              "      <system-out>WARN  nak: answers with a DHCPNAK: got no reply</system-out>\n"
              "    </testcase>\n"
              "    <testcase classname=\"dhcp-check.ack\" name=\"yiaddr is the offer&#39;s\">\n"
              "      <skipped message=\"the offer was malformed\"/>\n"
              "    </testcase>\n"
              "  </testsuite>\n"
              "  <testsuite name=\"dns-check\" tests=\"1\" failures=\"0\" errors=\"1\" skipped=\"0\">\n"
              "    <testcase classname=\"dns-check\" name=\"not graded\">\n"
              "      <error message=\"no dns-server in &quot;sub, mitted&quot;/alice\"/>\n"
              "    </testcase>\n"
              "  </testsuite>\n"
              "</testsuites>\n");
}

TEST(Gradebook, LogSaysWhereItWasCut)
{
    bounded_text log;
    // A limit of 4 bytes makes the cut testable with short texts. The first append keeps "abcd"
    // and drops 2 bytes; the second finds the log full and drops 2 more, hence the 4 in the
    // notice.
    log.most = 4;
    append_bounded(log, "abcdef", 6);
    append_bounded(log, "gh", 2);
    EXPECT_EQ(log_text(log), "abcd\n--- server.log cut at 1 MiB: 4 more bytes were not kept ---\n");
    // Under the default limit nothing is dropped, so the text comes back without a notice.
    bounded_text whole;
    append_bounded(whole, "line\n", 5);
    EXPECT_EQ(log_text(whole), "line\n");
}

} // namespace
