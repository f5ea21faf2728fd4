// dhcp-check's command line: what each option sets, -h, and the one line
// that refuses a command line, with what the user typed shown escaped.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "gtest_helpers.h"

namespace {

// Runs the command-line parser in-process on tables of words and checks what it decides, fills in
// and prints. A case passes through parse, which builds an argv, calls get_check_args under output
// capture and hands back the verdict, the options and both streams together. Accepted rows are
// compared field by field with the options, refused rows by the exact text on standard error. Each
// call starts from default options, but the calls share one process, so get_check_args must begin
// afresh each time. The usage text is tested apart, through check_usage.
struct parsed {
    bool accepted = false;
    check_options options;
    test_helpers::captured_output shown;
};

// Runs the command line `words` (after the program name).
parsed parse(std::vector<std::string> words)
{
    // The vector was taken by value, so this insertion leaves the case tables alone. It must come
    // before the pointers are gathered, since it moves the strings.
    words.insert(words.begin(), "dhcp-check");
    std::vector<char*> argv;
    // By reference, because argv must point into the strings of words, which outlive the call; a
    // copy would leave dangling pointers. data() gives writable, null-terminated text, as main's
    // argv has.
    for (std::string& word : words)
        argv.push_back(word.data());
    // As in main, argv[argc] is null and argc does not count it: for the words {"-w"}, argc is 2
    // and argv[2] is null, which is where a missing value shows.
    argv.push_back(nullptr);
    parsed got;
    // The lambda writes the verdict and the options straight into got; only the captured text
    // comes back as the result.
    got.shown = test_helpers::capture_output(
        [&] { got.accepted = get_check_args(static_cast<int>(words.size()), argv.data(), got.options); });
    return got;
}

// One accepted command line and the five settings it must leave. The waits are typed in seconds
// but expected in milliseconds, reply wait first whatever the order typed: {"-s", "1.5", "-w",
// "2.25"} gives 2250, then 1500.
struct accepted_case {
    // Googletest needs parameterized test names to be unique within a suite and made of letters,
    // digits and underscores, so labels keep to that.
    const char* label;
    std::vector<std::string> words;
    bool dump;
    bool tap;
    int reply_wait_ms;
    int silence_wait_ms;
    bool help;
};

class AcceptedArgs : public testing::TestWithParam<accepted_case> {};

// Every row checks all five fields, so an option that also disturbs a setting it does not name
// fails here too.
TEST_P(AcceptedArgs, SetWhatTheyName)
{
    const accepted_case& c = GetParam();
    const parsed got = parse(c.words);
    // Stops the case here, since the options of a refused command line mean nothing.
    ASSERT_TRUE(got.accepted);
    EXPECT_EQ(got.options.dump, c.dump);
    EXPECT_EQ(got.options.tap, c.tap);
    EXPECT_EQ(got.options.reply_wait_ms, c.reply_wait_ms);
    EXPECT_EQ(got.options.silence_wait_ms, c.silence_wait_ms);
    EXPECT_EQ(got.options.help, c.help);
    // Holds for the -h rows too: the parser only sets help, and printing the usage is left to its
    // caller.
    EXPECT_EQ(got.shown.out, "");
    EXPECT_EQ(got.shown.err, "");
}

// clang-format off
const accepted_case accepted_cases[] = {
    {"Defaults", {}, false, false, 4000, 1000, false},
    {"EveryOption", {"-d", "-t", "-w", "60", "-s", "60"}, true, true, 60000, 60000, false},
    {"Grouped", {"-dtw5"}, true, true, 5000, 1000, false},
    // The waits take fractions, down to 0.05 s, as milliseconds.
    {"Fractions", {"-w", "0.3", "-s", "0.05"}, false, false, 300, 50, false},
    {"FractionOfOneSecond", {"-s", "1.5", "-w", "2.25"}, false, false, 2250, 1500, false},
    {"PointFirstOrLast", {"-w", ".5", "-s", "2."}, false, false, 500, 2000, false},
    {"LeadingZeros", {"-w", "060.000", "-s", "0.050"}, false, false, 60000, 50, false},
    {"Help", {"-h"}, false, false, 4000, 1000, true},
    // -h ends the reading: what follows it is never looked at.
    {"HelpBeforeAFault", {"-h", "-w", "0", "-q", "operand"}, false, false, 4000, 1000, true},
    {"HelpAfterOptions", {"-t", "-h"}, false, true, 4000, 1000, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CommandLine, AcceptedArgs, testing::ValuesIn(accepted_cases), test_helpers::label_name{});

// The options that choose what is graded, what is printed and where the
// JSON goes.
struct chosen_case {
    const char* label;
    std::vector<std::string> words;
    // An empty optional means the option was not given, so a default filled in by the parser would
    // fail the row.
    std::optional<std::string> login;
    // The highest port accepted, 65535, is also the largest value this type holds; 65536 must be
    // refused before it is narrowed, or it would wrap to 0.
    std::optional<std::uint16_t> port;
    std::optional<std::string> json_file;
    bool brief;
    bool list_rules;
};

class ChosenArgs : public testing::TestWithParam<chosen_case> {};

TEST_P(ChosenArgs, SetWhatTheyName)
{
    const chosen_case& c = GetParam();
    const parsed got = parse(c.words);
    // On failure the parser's own reason for refusing is printed with the assertion.
    ASSERT_TRUE(got.accepted) << got.shown.err;
    EXPECT_EQ(got.options.login, c.login);
    EXPECT_EQ(got.options.port, c.port);
    EXPECT_EQ(got.options.json_file, c.json_file);
    EXPECT_EQ(got.options.brief, c.brief);
    EXPECT_EQ(got.options.list_rules, c.list_rules);
    EXPECT_EQ(got.shown.err, "");
}

// clang-format off
const chosen_case chosen_cases[] = {
    {"None", {}, std::nullopt, std::nullopt, std::nullopt, false, false},
    {"Login", {"-u", "stu05"}, "stu05", std::nullopt, std::nullopt, false, false},
    // The table decides whether a name has a port, not the command line.
    {"LoginNotInTheTable", {"-u", "nobody at all"}, "nobody at all", std::nullopt, std::nullopt, false, false},
    {"LowestPort", {"-p", "1024"}, std::nullopt, 1024, std::nullopt, false, false},
    {"HighestPort", {"-p", "65535"}, std::nullopt, 65535, std::nullopt, false, false},
    {"JsonAndBrief", {"-q", "-j", "out.json"}, std::nullopt, std::nullopt, "out.json", true, false},
    {"Grouped", {"-qp4005"}, std::nullopt, 4005, std::nullopt, true, false},
    {"JsonWithTap", {"-t", "-j", "-"}, std::nullopt, std::nullopt, "-", false, false},
    {"ListRules", {"-l"}, std::nullopt, std::nullopt, std::nullopt, false, true},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(CommandLine, ChosenArgs, testing::ValuesIn(chosen_cases), test_helpers::label_name{});

struct refused_case {
    const char* label;
    std::vector<std::string> words;
    std::string err; // the whole of standard error
};

class RefusedArgs : public testing::TestWithParam<refused_case> {};

// The whole text is compared, so a second line would fail, the usage included: get_check_args
// prints the reason alone. The escapes are decimal, not octal: byte 0x1b shows as \027 and 0xc2 as
// \194.
TEST_P(RefusedArgs, SayWhyInOneEscapedLine)
{
    const parsed got = parse(GetParam().words);
    EXPECT_FALSE(got.accepted);
    EXPECT_EQ(got.shown.err, GetParam().err);
    EXPECT_EQ(got.shown.out, "");
}

// These prefixes stop before the opening quote; each row adds the quoted value and the newline.
// They must stay above refused_cases, because objects in one source file are initialized in order
// and the table copies their text.
const std::string WAIT = "dhcp-check: -w needs a number of seconds from 0.05 to 60, not ";
const std::string SILENCE = "dhcp-check: -s needs a number of seconds from 0.05 to 60, not ";
const std::string PORT = "dhcp-check: -p needs a port from 1024 to 65535, not ";
// Parentheses matter: braces would make a two-character string from the values 64 and 'w'. At
// exactly 64 bytes nothing is cut, so an escape sequence appended to it must vanish whole, leaving
// no \027 behind.
const std::string sixty_four(64, 'w');

// clang-format off
const refused_case refused_cases[] = {
    {"WaitZero", {"-w", "0"}, WAIT + "'0'\n"},
    {"WaitTooLong", {"-w", "61"}, WAIT + "'61'\n"},
    {"WaitWithAUnit", {"-w", "5s"}, WAIT + "'5s'\n"},
    {"WaitBelowTheLeast", {"-w", "0.049"}, WAIT + "'0.049'\n"},
    {"WaitJustAboveSixty", {"-w", "60.001"}, WAIT + "'60.001'\n"},
    {"WaitSigned", {"-w", "+5"}, WAIT + "'+5'\n"},
    {"WaitWithAnExponent", {"-w", "1e1"}, WAIT + "'1e1'\n"},
    {"WaitInHex", {"-w", "0x10"}, WAIT + "'0x10'\n"},
    {"WaitNotANumber", {"-w", "nan"}, WAIT + "'nan'\n"},
    {"WaitTwoPoints", {"-w", "1.2.3"}, WAIT + "'1.2.3'\n"},
    {"WaitPointAlone", {"-w", "."}, WAIT + "'.'\n"},
    {"WaitEmpty", {"-w", ""}, WAIT + "''\n"},
    {"WaitBlankFirst", {"-w", " 1"}, WAIT + "' 1'\n"},
    {"WaitMissing", {"-w"}, "dhcp-check: -w needs a value\n"},
    {"SilenceZero", {"-s", "0"}, SILENCE + "'0'\n"},
    {"SilenceNegative", {"-s", "-1"}, SILENCE + "'-1'\n"},
    {"SilenceTooLong", {"-s", "61"}, SILENCE + "'61'\n"},
    {"SilenceWithAComma", {"-s", "0,5"}, SILENCE + "'0,5'\n"},
    {"SilenceMissing", {"-s"}, "dhcp-check: -s needs a value\n"},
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
    {"PortPrivileged", {"-p", "1023"}, PORT + "'1023'\n"},
    {"PortZero", {"-p", "0"}, PORT + "'0'\n"},
    {"PortTooHigh", {"-p", "65536"}, PORT + "'65536'\n"},
    {"PortNotANumber", {"-p", "http"}, PORT + "'http'\n"},
    {"PortSigned", {"-p", "+4005"}, PORT + "'+4005'\n"},
    {"PortInColour", {"-p", "\x1b[31m4005"}, PORT + "'\\027[31m4005'\n"},
    {"PortMissing", {"-p"}, "dhcp-check: -p needs a value\n"},
    {"LoginEmpty", {"-u", ""}, "dhcp-check: -u needs a login name, not ''\n"},
    {"LoginMissing", {"-u"}, "dhcp-check: -u needs a value\n"},
    {"JsonEmpty", {"-j", ""}, "dhcp-check: -j needs a file name, not ''\n"},
    {"PageEmpty", {"-H", ""}, "dhcp-check: -H needs a file name, not ''\n"},
    {"PageMissing", {"-H"}, "dhcp-check: -H needs a value\n"},
    {"LoginAndPort", {"-u", "stu05", "-p", "4005"},
     "dhcp-check: -u and -p each name the server to grade: give one of them\n"},
    {"BriefAndTap", {"-t", "-q"}, "dhcp-check: -q and -t do not go together: TAP numbers every rule\n"},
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
    // With both texts equal, the checks below on one stream's text hold for the other.
    EXPECT_EQ(to_out.out, to_err.err);
    // Only the opening lines are pinned; the option descriptions after them can change without
    // touching this test.
    EXPECT_TRUE(to_out.out.starts_with(
        "dhcp-check, grades the DHCP server on your port against RFC 2131, rule by rule\n"
        "Usage: dhcp-check [-d] [-r] [-q | -t] [-w SECONDS] [-s SECONDS]\n"
        "                  [-u LOGIN | -p PORT] [-j FILE] [-H FILE]\n"
        "       dhcp-check [-r] -l\n"))
        << to_out.out;
    // Every line fits a terminal of 80 columns.
    for (std::size_t begin = 0, end; (end = to_out.out.find('\n', begin)) != std::string::npos; begin = end + 1)
        EXPECT_LE(end - begin, 80u) << to_out.out.substr(begin, end - begin);
}

// -H names the page's file, beside -j's or alone.
TEST(CommandLine, PageIsAskedFor)
{
    EXPECT_FALSE(parse({}).options.page_file);
    const parsed both = parse({"-j", "run.json", "-H", "run.html"});
    ASSERT_TRUE(both.accepted) << both.shown.err;
    // Comparing the optional itself is enough, as an empty one never equals a string.
    EXPECT_EQ(both.options.page_file, "run.html");
    EXPECT_EQ(both.options.json_file, "run.json");
    // In a group, the first option that takes a value consumes the rest of the word: -t is a flag,
    // then -H takes "-" as its file name.
    const parsed grouped = parse({"-tH-"});
    ASSERT_TRUE(grouped.accepted) << grouped.shown.err;
    EXPECT_TRUE(grouped.options.tap);
    EXPECT_EQ(grouped.options.page_file, "-");
}

// -r leaves out the course's rules; without it they are graded.
TEST(CommandLine, RfcOnlyIsAskedFor)
{
    EXPECT_FALSE(parse({}).options.rfc_only);
    const parsed alone = parse({"-r"});
    ASSERT_TRUE(alone.accepted);
    EXPECT_TRUE(alone.options.rfc_only);
    // Read as -r, -t and -w with the value "2", hence 2000 ms below.
    const parsed grouped = parse({"-rtw2"});
    ASSERT_TRUE(grouped.accepted);
    EXPECT_TRUE(grouped.options.rfc_only && grouped.options.tap);
    EXPECT_EQ(grouped.options.reply_wait_ms, 2000);
    // -r is recorded beside -l rather than refused, in line with the usage's second form.
    const parsed listed = parse({"-rl"});
    ASSERT_TRUE(listed.accepted);
    EXPECT_TRUE(listed.options.rfc_only && listed.options.list_rules);
}

} // namespace
