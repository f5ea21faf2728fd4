// Cases that the mutation sample found untried: a count of nothing in the
// plural, the colon of a kernel table's address where the word count puts
// it, the JSON's causes only where the count line gives them, and a -j file
// replaced with its own permission bits, execute bits included.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bound_ports.h"
#include "json_report.h"
#include "report.h"
#include "report_file.h"

namespace {

TEST(MutationSurvivors, NothingIsCountedInThePlural)
{
    // An empty datagram is "got 0 bytes".
    EXPECT_EQ(count_text(0, "byte", "bytes"), "0 bytes");
    EXPECT_EQ(count_text(1, "byte", "bytes"), "1 byte");
    EXPECT_EQ(count_text(2, "byte", "bytes"), "2 bytes");
}

TEST(MutationSurvivors, AnAddressOfOtherWordsIsNoSocket)
{
    const std::string heading = "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                "timeout inode ref pointer drops\n";
    const std::string rest = " 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 9 2 0 0\n";
    // An IPv6 line (four words) read as the IPv4 table, and a word of nine
    // digits: neither is 127.0.0.1 or any address.
    EXPECT_TRUE(read_socket_table(heading + "  0: 0000000000000000FFFF00000100007F:0FA0" + rest, false).empty());
    EXPECT_TRUE(read_socket_table(heading + "  0: 00100007F:0FA0" + rest, false).empty());
    EXPECT_EQ(read_socket_table(heading + "  0: 0100007F:0FA0" + rest, false).size(), 1u);
}

TEST(MutationSurvivors, JsonGivesCausesOnlyWhereRulesWentUnjudged)
{
    grading_run run;
    run.program = "dhcp-check";
    run.server = "DHCP server";
    run.address = "127.0.0.1";
    run.port = 4005;
    report out;
    out.quiet = true;
    record_verdict(out, verdict{outcome::pass, "offer", "op is BOOTREPLY (RFC 2131 4.3.1)", "", rule_level::must});
    add_cause(out, "the first offer gave no server identifier");
    EXPECT_NE(json_report_text(run, out, 0).find("\"not_judged_because\": []"), std::string::npos);

    record_verdict(out, verdict{outcome::skip, "ack", "yiaddr is A (RFC 2131 4.3.1)",
                                "not sent: the first offer gave no server identifier", rule_level::must});
    EXPECT_NE(json_report_text(run, out, 0)
                  .find("\"not_judged_because\": [\"the first offer gave no server identifier\"]"),
              std::string::npos);
}

TEST(MutationSurvivors, ReplacedReportKeepsEveryPermissionBit)
{
    char folder[] = "/tmp/report_mode_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/report.json";
    std::FILE* old = std::fopen(path.c_str(), "w");
    ASSERT_NE(old, nullptr);
    std::fclose(old);
    ASSERT_EQ(chmod(path.c_str(), 0751), 0);

    std::string fault;
    auto file = open_report_file(path, fault);
    ASSERT_TRUE(file.has_value()) << fault;
    ASSERT_TRUE(commit_report_file(*file, "{}\n", fault)) << fault;
    struct stat status {};
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0751u);
    unlink(path.c_str());
    rmdir(folder);
}

} // namespace
