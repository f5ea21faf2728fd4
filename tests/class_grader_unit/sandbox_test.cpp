// The sandbox's command line: what bwrap is asked for, in the order it
// does it, and the script's arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sandbox.h"

namespace {

// Builds the setup the tests share. The two outside folders belong to the host; inside the sandbox
// they appear as /tmp/alice and /tmp/grade-class.
sandbox_setup make_setup()
{
    sandbox_setup setup;
    setup.bwrap = "/usr/bin/bwrap";
    setup.login = "alice";
    setup.port = 4000;
    setup.work_outside = "/tmp/s/alice/dhcp-work";
    setup.report_outside = "/tmp/s/alice/dhcp-report";
    // The grader lies below /srv/course, which lets a later test hide that folder and still expect
    // the grader inside it.
    setup.read_only = {"/srv/course/build/dhcp_checker/dhcp-check"};
    setup.path_variable = "/usr/bin:/bin";
    return setup;
}

// Gives the index of the first place where the wanted words stand side by side, or -1. As -1 is
// below every index, an order check means something only once the earlier words are known to be
// present.
std::ptrdiff_t find_words(const std::vector<std::string>& words, std::vector<std::string> wanted)
{
    const auto at = std::search(words.begin(), words.end(), wanted.begin(), wanted.end());
    return at == words.end() ? -1 : at - words.begin();
}

TEST(Sandbox, AsksForEveryNamespaceAndTheSystemReadOnly)
{
    // The default limits show up among the script's arguments: 60 CPU seconds, 2097152 KiB (2 GiB)
    // of memory, 64 processes, and 131072 blocks of 512 bytes (64 MiB) for a file.
    const std::vector<std::string> words =
        sandbox_command(make_setup(), sandbox_limits{}, server_start::serve, "./dhcp-server", {"dhcp-check", "-u", "alice"});
    EXPECT_EQ(words[0], "/usr/bin/bwrap");
    // Each group is matched as neighbouring words, so an option cannot be parted from its
    // operands. The --size must stand right before its --tmpfs because bwrap applies it to the
    // next one; 2147483648 bytes are 2 GiB.
    for (const std::vector<std::string>& wanted : std::vector<std::vector<std::string>>{
             {"--unshare-all"}, {"--die-with-parent"}, {"--new-session"}, {"--cap-drop", "ALL"},
             {"--ro-bind", "/", "/"}, {"--size", "2147483648", "--tmpfs", "/tmp"}, {"--clearenv"}, {"--setenv", "PORT", "4000"},
             {"--setenv", "LOGNAME", "alice"}, {"--chdir", "/tmp/alice"},
             {"--bind", "/tmp/s/alice/dhcp-work", "/tmp/alice"},
             {"--bind", "/tmp/s/alice/dhcp-report", "/tmp/grade-class"},
             {"--ro-bind", "/srv/course/build/dhcp_checker/dhcp-check", "/srv/course/build/dhcp_checker/dhcp-check"}})
        EXPECT_GE(find_words(words, wanted), 0) << wanted[0];
    // The private /tmp comes before what is bound into it.
    EXPECT_LT(find_words(words, {"--tmpfs", "/tmp"}), find_words(words, {"--bind", "/tmp/s/alice/dhcp-work"}));
    // The script's arguments, then the grader's words, last.
    EXPECT_EQ(std::vector<std::string>(words.end() - 11, words.end()),
              (std::vector<std::string>{"serve", "./dhcp-server", "4000", "/tmp/grade-class/server-output", "60",
                                        "2097152", "64", "131072", "dhcp-check", "-u", "alice"}));
}

TEST(Sandbox, CoversTheResultsReadOnlyAfterTheGradersAreBound)
{
    sandbox_setup setup = make_setup();
    // One folder holds the grader, one is already below the private /tmp, one is the root, and one
    // is an ordinary folder that must simply be covered.
    setup.hidden = {"/srv/course", "/tmp/results", "/", "/usr/share"};
    const std::vector<std::string> words =
        sandbox_command(setup, sandbox_limits{}, server_start::none, "./dns-server", {"dns-check"});
    // bwrap works through its options in order. Covering after the bind would hide the grader, and
    // making the cover read-only before it would leave no way to create the grader's mount point
    // there.
    const auto cover = find_words(words, {"--tmpfs", "/srv/course"});
    const auto grader = find_words(words, {"--ro-bind", "/srv/course/build/dhcp_checker/dhcp-check"});
    const auto read_only = find_words(words, {"--remount-ro", "/srv/course"});
    EXPECT_GE(cover, 0);
    EXPECT_LT(cover, grader);
    EXPECT_LT(grader, read_only);
    // /tmp hides its own already; the root cannot be covered.
    EXPECT_EQ(find_words(words, {"--tmpfs", "/tmp/results"}), -1);
    EXPECT_EQ(find_words(words, {"--tmpfs", "/"}), -1);
    EXPECT_GE(find_words(words, {"--tmpfs", "/usr/share"}), 0);
}

TEST(Sandbox, LimitsGoToTheOneShotServer)
{
    // The four limits differ from each other, so two swapped arguments would show. Memory goes
    // over in KiB (3 MiB is 3072) and file size in 512-byte blocks (1 MiB is 2048).
    sandbox_limits limits;
    limits.cpu_seconds = 7;
    limits.memory_mib = 3;
    limits.processes = 9;
    limits.file_size_mib = 1;
    const std::vector<std::string> words = limited_server_command(make_setup(), limits, "./dns-server");
    // Three words for the shell and seven after them. The script itself, words[2], is not
    // compared; the word behind it becomes $0, so the server's path is $1.
    ASSERT_EQ(words.size(), 10u);
    EXPECT_EQ(words[0], "/bin/sh");
    EXPECT_EQ(words[1], "-c");
    EXPECT_EQ(std::vector<std::string>(words.begin() + 3, words.end()),
              (std::vector<std::string>{"grade-class-server", "./dns-server", "/tmp/grade-class/server-output", "7",
                                        "3072", "9", "2048"}));
}

} // namespace
