// dhcp-check's command line: what each option sets, -h, and the one line
// that refuses a command line, with what the user typed shown escaped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "gtest_helpers.h"

namespace {

struct parsed {
    bool accepted = false;
    check_options options;
    test_helpers::captured_output shown;
};

// Runs the command line `words` (after the program name).
parsed parse(std::vector<std::string> words)
{
    words.insert(words.begin(), "dhcp-check");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    parsed got;
    got.shown = test_helpers::capture_output(
        [&] { got.accepted = get_check_args(static_cast<int>(words.size()), argv.data(), got.options); });
    return got;
}

struct accepted_case {
    const char* label;
    std::vector<std::string> words;
    bool dump;
    bool tap;
    int wait_seconds;
    bool help;
};

class AcceptedArgs : public testing::TestWithParam<accepted_case> {};

TEST_P(AcceptedArgs, SetWhatTheyName)
{
    const accepted_case& c = GetParam();
    const parsed got = parse(c.words);
    ASSERT_TRUE(got.accepted);
    EXPECT_EQ(got.options.dump, c.dump);
    EXPECT_EQ(got.options.tap, c.tap);
    EXPECT_EQ(got.options.wait_seconds, c.wait_seconds);
    EXPECT_EQ(got.options.help, c.help);
    EXPECT_EQ(got.shown.out, "");
    EXPECT_EQ(got.shown.err, "");
}

// clang-format off
const accepted_case accepted_cases[] = {
    {"Defaults", {}, false, false, 1, false},
    {"EveryOption", {"-d", "-t", "-w", "60"}, true, true, 60, false},
    {"Grouped", {"-dtw5"}, true, true, 5, false},
    {"Help", {"-h"}, false, false, 1, true},
    // -h ends the reading: what follows it is never looked at.
    {"HelpBeforeAFault", {"-h", "-w", "0", "-q", "operand"}, false, false, 1, true},
    {"HelpAfterOptions", {"-t", "-h"}, false, true, 1, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CommandLine, AcceptedArgs, testing::ValuesIn(accepted_cases), test_helpers::label_name{});

struct refused_case {
    const char* label;
    std::vector<std::string> words;
    std::string err; // the whole of standard error
};

class RefusedArgs : public testing::TestWithParam<refused_case> {};

TEST_P(RefusedArgs, SayWhyInOneEscapedLine)
{
    const parsed got = parse(GetParam().words);
    EXPECT_FALSE(got.accepted);
    EXPECT_EQ(got.shown.err, GetParam().err);
    EXPECT_EQ(got.shown.out, "");
}

const std::string WAIT = "dhcp-check: -w needs a whole number of seconds from 1 to 60, not ";
const std::string sixty_four(64, 'w');

// clang-format off
const refused_case refused_cases[] = {
    {"WaitZero", {"-w", "0"}, WAIT + "'0'\n"},
    {"WaitTooLong", {"-w", "61"}, WAIT + "'61'\n"},
    {"WaitWithAUnit", {"-w", "5s"}, WAIT + "'5s'\n"},
    {"WaitMissing", {"-w"}, "dhcp-check: -w needs a value\n"},
    {"Unknown", {"-x"}, "dhcp-check: unknown option -x\n"},
    {"Operand", {"now"}, "dhcp-check: takes no operands, but was given 'now'\n"},
    // What the user typed is shown with every byte that is not printable
    // ASCII written \DDD, and cut at 64 bytes before that.
    {"WaitInColour", {"-w", "\x1b[31mred"}, WAIT + "'\\027[31mred'\n"},
    {"WaitWithABell", {"-w", "5\a"}, WAIT + "'5\\007'\n"},
    {"WaitOfUTF8", {"-w", "\xc2\xbd"}, WAIT + "'\\194\\189'\n"},
    {"WaitOf64Bytes", {"-w", sixty_four}, WAIT + "'" + sixty_four + "'\n"},
    {"WaitCutAt64Bytes", {"-w", sixty_four + "\x1b[2J"}, WAIT + "'" + sixty_four + "'\n"},
    {"UnknownEscape", {"-\x1b"}, "dhcp-check: unknown option -\\027\n"},
    {"UnknownDeleteAfterAFlag", {"-d\x7f"}, "dhcp-check: unknown option -\\127\n"},
    {"OperandWithATitleSequence", {"\x1b]0;x\a"}, "dhcp-check: takes no operands, but was given '\\027]0;x\\007'\n"},
    {"OperandCutAt64Bytes", {sixty_four + "\r"}, "dhcp-check: takes no operands, but was given '" + sixty_four + "'\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CommandLine, RefusedArgs, testing::ValuesIn(refused_cases), test_helpers::label_name{});

// -h asks for the usage on standard output; a refused command line gets it
// on standard error, after its reason.
TEST(CheckUsage, GoesToTheStreamAsked)
{
    const auto to_out = test_helpers::capture_output([] { check_usage(stdout); });
    const auto to_err = test_helpers::capture_output([] { check_usage(stderr); });
    EXPECT_EQ(to_out.err, "");
    EXPECT_EQ(to_err.out, "");
    EXPECT_EQ(to_out.out, to_err.err);
    EXPECT_TRUE(to_out.out.starts_with(
        "dhcp-check, grades the DHCP server on your port against RFC 2131, rule by rule\n"
        "Usage: dhcp-check [-d] [-r] [-t] [-w SECONDS]\n"))
        << to_out.out;
}

// -r leaves out the course's rules; without it they are graded.
TEST(CommandLine, RfcOnlyIsAskedFor)
{
    EXPECT_FALSE(parse({}).options.rfc_only);
    const parsed alone = parse({"-r"});
    ASSERT_TRUE(alone.accepted);
    EXPECT_TRUE(alone.options.rfc_only);
    const parsed grouped = parse({"-rtw2"});
    ASSERT_TRUE(grouped.accepted);
    EXPECT_TRUE(grouped.options.rfc_only && grouped.options.tap);
    EXPECT_EQ(grouped.options.wait_seconds, 2);
}

} // namespace
