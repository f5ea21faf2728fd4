// Cases that the mutation sample found untried, through the gradebook's
// texts and readers: a SHOULD that passes earns no point, a carriage
// return alone is quoted in a CSV field, a login name of 32 characters,
// a grader's own score of every rule passed, a cell with a WARN coloured
// as a WARN and one with a SKIP as a SKIP, and a failure in one half of two.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "class_file.h"
#include "class_page.h"
#include "grader_report.h"
#include "graded_student.h"
#include "gradebook.h"
#include "student_grading.h"

namespace {

using namespace class_test;

TEST(MutationSurvivors, PassedShouldEarnsNoPoint)
{
    const student_result student = student_with_dhcp(
        {rule("offer", "op is BOOTREPLY", "MUST", "PASS"), rule("offer", "hops is 0", "SHOULD", "PASS")});
    EXPECT_EQ(gradescope_text(student),
              "{\"score\": 1, \"max_score\": 1,\n \"tests\": [\n"
              "    {\"name\": \"dhcp-check: offer: op is BOOTREPLY\", \"score\": 1, \"max_score\": 1, "
              "\"status\": \"passed\", \"output\": \"PASS  offer: op is BOOTREPLY\"},\n"
              "    {\"name\": \"dhcp-check: offer: hops is 0\", \"score\": 0, \"max_score\": 0, "
              "\"status\": \"passed\", \"output\": \"PASS  offer: hops is 0\"}\n ]}\n");
}

TEST(MutationSurvivors, CarriageReturnAloneIsQuoted)
{
    class_options options;
    options.dns = false;
    student_result student;
    student.entry.login = "zed";
    student.dhcp = ungraded_half("dhcp", "dhcp-check", "cannot read a\rb");
    EXPECT_EQ(gradebook_text({student}, options),
              "login,dhcp_passed,dhcp_failed,dhcp_warned,dhcp_not_judged,dhcp_score,dhcp_reason\r\n"
              "zed,,,,,,\"cannot read a\rb\"\r\n");
}

TEST(MutationSurvivors, LoginNameOf32CharactersIsOneAnd33IsNot)
{
    char pattern[] = "/tmp/class-survivors.XXXXXX";
    const std::filesystem::path folder = mkdtemp(pattern);
    const std::filesystem::path file = folder / "class.txt";
    std::vector<student_entry> students;
    std::ofstream(file, std::ios::binary) << std::string(32, 'a') << " x\n";
    EXPECT_TRUE(read_class_file(file.string(), students));
    std::ofstream(file, std::ios::binary) << std::string(33, 'a') << " x\n";
    testing::internal::CaptureStderr();
    EXPECT_FALSE(read_class_file(file.string(), students));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("is not a login name"), std::string::npos);
    std::filesystem::remove_all(folder);
}

TEST(MutationSurvivors, OwnScoreOfEveryRulePassedIsTaken)
{
    const std::string json = R"({"program": "dns-check", "run": {"counts": {"rules": 1, "passed": 1, "failed": 0,
        "warned": 0, "not_judged": 0}, "score": {"passed": 9, "judged": 9}},
        "verdicts": [{"label": "a", "verdict": "PASS"}]})";
    half_result half;
    std::string fault;
    ASSERT_TRUE(read_grader_report(json, "", half, fault)) << fault;
    EXPECT_EQ(half.score_passed, 9u);
    EXPECT_EQ(half.score_judged, 9u);
}

TEST(MutationSurvivors, CellsOfAWarnAndOfASkipAreColouredSo)
{
    class_options options;
    options.dns = false;
    const student_result student = student_with_dhcp(
        {rule("nak", "answers with a DHCPNAK", "SHOULD", "WARN"), rule("ack", "xid is the REQUEST's", "MUST", "SKIP")});
    const std::string page = class_page_text({student}, options);
    const std::size_t warn = page.find("<td class=\"warn\"");
    const std::size_t skip = page.find("<td class=\"skip\"");
    ASSERT_NE(warn, std::string::npos) << page;
    ASSERT_NE(skip, std::string::npos) << page;
    EXPECT_LT(warn, skip); // the columns in the order the groups first come
}

TEST(MutationSurvivors, FailureInOneHalfIsAFailure)
{
    student_result student;
    graded_half dhcp;
    dhcp.result.failed = 2;
    graded_half dns;
    student.dhcp = dhcp;
    student.dns = dns;
    EXPECT_TRUE(has_failure(student));
    student.dhcp->result.failed = 0;
    EXPECT_FALSE(has_failure(student));
    student.dns->result.failed = 1;
    EXPECT_TRUE(has_failure(student));
}

} // namespace
