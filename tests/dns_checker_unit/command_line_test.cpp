// dns-check's command line: what each option sets, MAPPINGS and the command
// after "--", and the one line that refuses a command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"
#include "gtest_helpers.h"

namespace {

// A field of options that no word sets keeps its default through the call, which is how the tests
// see the defaults.
struct parsed {
    bool accepted = false;
    dns_check_options options;
    test_helpers::captured_output shown;
};

parsed parse(std::vector<std::string> words)
{
    // Goes in before the pointers are taken, because inserting moves the strings and may
    // reallocate the vector, which would leave earlier data() pointers stale.
    words.insert(words.begin(), "dns-check");
    std::vector<char*> argv;
    // By reference, so that each pointer leads into words itself; a copy would be gone after its
    // turn of the loop.
    for (std::string& word : words)
        argv.push_back(word.data());
    // The array ends in a null pointer as it does for main; the count passed on is that of words,
    // so the null is not counted.
    argv.push_back(nullptr);
    parsed got;
    got.shown = test_helpers::capture_output(
        [&] { got.accepted = get_dns_check_args(static_cast<int>(words.size()), argv.data(), got.options); });
    // The strings in words end with this function while the tests read the options later, so the
    // options have to own their text and not point into argv.
    return got;
}

TEST(DnsCheckArgs, DefaultsWithoutOptions)
{
    const parsed got = parse({});
    ASSERT_TRUE(got.accepted);
    EXPECT_EQ(got.options.mappings, "mappings.bin");
    EXPECT_EQ(got.options.count, 80u);
    EXPECT_DOUBLE_EQ(got.options.wait_seconds, 2);
    EXPECT_TRUE(got.options.command.empty());
    // These stay unset rather than holding a default value, so "not given" can be told from any
    // value a user gives.
    EXPECT_FALSE(got.options.port || got.options.login || got.options.json_path);
}

// -l lists the rules of the battery for MAPPINGS and its count.
TEST(DnsCheckArgs, ListTheRules)
{
    const parsed got = parse({"-l", "-n", "20", "table.bin"});
    ASSERT_TRUE(got.accepted) << got.shown.err;
    EXPECT_TRUE(got.options.list);
    EXPECT_EQ(got.options.count, 20u);
    EXPECT_EQ(got.options.mappings, "table.bin");
    EXPECT_FALSE(parse({}).options.list);
}

// The words after the first "--" that is no option's value are the server
// command, its own options included; options stand before or after MAPPINGS.
TEST(DnsCheckArgs, CommandAfterTheDoubleDash)
{
    // Only the first -- splits the line: the second one and the -s behind the first belong to the
    // command and are kept as they stand.
    parsed got = parse({"-d", "table.bin", "-n", "5", "--", "quorin", "-s", "5", "--", "x"});
    ASSERT_TRUE(got.accepted) << got.shown.err;
    EXPECT_EQ(got.options.dump, 1);
    EXPECT_EQ(got.options.count, 5u);
    EXPECT_EQ(got.options.mappings, "table.bin");
    EXPECT_EQ(got.options.command, (std::vector<std::string>{"quorin", "-s", "5", "--", "x"}));

    got = parse({"table.bin", "-q", "--", "./server"});
    ASSERT_TRUE(got.accepted) << got.shown.err;
    EXPECT_TRUE(got.options.quiet);
    EXPECT_EQ(got.options.command, std::vector<std::string>{"./server"});

    // "-j --" writes a file named "--"; the command comes after the next.
    got = parse({"-j", "--", "-t", "--", "quorin"});
    ASSERT_TRUE(got.accepted) << got.shown.err;
    EXPECT_EQ(got.options.json_path, "--");
    EXPECT_TRUE(got.options.tap);
    EXPECT_EQ(got.options.command, std::vector<std::string>{"quorin"});

    // Flags can share one word with an option that takes a value if that option comes last: d and
    // t stand alone, and j takes the next word, out.json.
    got = parse({"-dtj", "out.json", "--", "quorin"});
    ASSERT_TRUE(got.accepted) << got.shown.err;
    EXPECT_EQ(got.options.json_path, "out.json");

    // -H takes its value as -j does, and the two go together.
    got = parse({"-H", "--", "-j", "run.json", "--", "quorin"});
    ASSERT_TRUE(got.accepted) << got.shown.err;
    EXPECT_EQ(got.options.page_path, "--");
    EXPECT_EQ(got.options.json_path, "run.json");
    EXPECT_EQ(got.options.command, std::vector<std::string>{"quorin"});
    got = parse({"-qH", "run.html", "table.bin"});
    ASSERT_TRUE(got.accepted) << got.shown.err;
    EXPECT_EQ(got.options.page_path, "run.html");
    EXPECT_EQ(got.options.mappings, "table.bin");
    EXPECT_FALSE(parse({}).options.page_path);
}

// -d shows the failing queries, -d -d (or -dd) every query.
TEST(DnsCheckArgs, DumpIsCounted)
{
    EXPECT_EQ(parse({}).options.dump, 0);
    EXPECT_EQ(parse({"-d"}).options.dump, 1);
    EXPECT_EQ(parse({"-d", "-d"}).options.dump, 2);
    EXPECT_EQ(parse({"-dd", "table.bin"}).options.dump, 2);
}

TEST(DnsCheckArgs, PortLoginAndWait)
{
    parsed got = parse({"-p", "4005", "-w", "0.25"});
    ASSERT_TRUE(got.accepted);
    EXPECT_EQ(got.options.port, 4005);
    EXPECT_DOUBLE_EQ(got.options.wait_seconds, 0.25);
    got = parse({"-u", "stu05"});
    ASSERT_TRUE(got.accepted);
    EXPECT_EQ(got.options.login, "stu05");
    // On its own -x is refused as unknown, but behind -h the line is accepted, so a request for
    // help outweighs a later fault.
    got = parse({"-h", "-x"});
    ASSERT_TRUE(got.accepted);
    EXPECT_TRUE(got.options.help);
}

// The line is held without the leading program name and the closing newline, which the test adds.
struct refused_case {
    const char* label;
    std::vector<std::string> words;
    std::string line;
};

class DnsCheckRefused : public testing::TestWithParam<refused_case> {};

TEST_P(DnsCheckRefused, OneLineSaysWhy)
{
    const refused_case& c = GetParam();
    const parsed got = parse(c.words);
    EXPECT_FALSE(got.accepted);
    // The whole of the error output is compared, so a second line, such as a usage text, would
    // fail as well.
    EXPECT_EQ(got.shown.err, "dns-check: " + c.line + "\n");
    EXPECT_EQ(got.shown.out, "");
}

// The numeric cases fall on both sides of the limits: 0.01 and 61 against 0.05 to 60, 53 and 65536
// against 1024 to 65535. 2s shows that the number must fill the whole word, and -1 that the word
// after -w is its value even with a leading dash. A -- with nothing behind it is refused, though
// leaving it out is accepted. The escape byte 0x1b is 27 and is shown as \027 in decimal, so the
// message does not pass a control sequence on to the terminal.
INSTANTIATE_TEST_SUITE_P(
    Lines, DnsCheckRefused,
    testing::Values(
        refused_case{"UnknownOption", {"-x"}, "unknown option -x"},
        refused_case{"MissingValue", {"-w"}, "-w needs a value"},
        refused_case{"WaitWithUnit", {"-w", "2s"}, "-w needs a number of seconds from 0.05 to 60, not '2s'"},
        refused_case{"WaitTooShort", {"-w", "0.01"}, "-w needs a number of seconds from 0.05 to 60, not '0.01'"},
        refused_case{"WaitTooLong", {"-w", "61"}, "-w needs a number of seconds from 0.05 to 60, not '61'"},
        refused_case{"WaitNegative", {"-w", "-1"}, "-w needs a number of seconds from 0.05 to 60, not '-1'"},
        refused_case{"CountZero", {"-n", "0"}, "-n needs a whole number of queries from 1 to 10000, not '0'"},
        refused_case{"PortPrivileged", {"-p", "53"}, "-p needs a port from 1024 to 65535, not '53'"},
        refused_case{"PortTooHigh", {"-p", "65536"}, "-p needs a port from 1024 to 65535, not '65536'"},
        refused_case{"PortAndLogin", {"-p", "4005", "-u", "stu05"}, "-u and -p each name the server to grade: give one of them"},
        refused_case{"EmptyLogin", {"-u", ""}, "-u needs a login name, not ''"},
        refused_case{"EmptyPage", {"-H", ""}, "-H needs a file name, not ''"},
        refused_case{"TwoOperands", {"a.bin", "b.bin"}, "takes one MAPPINGS operand before --, but was also given 'b.bin'"},
        refused_case{"NoCommand", {"--"}, "-- needs the command of a one-shot server after it"},
        refused_case{"EscapedValue", {"-n", "5\x1b[2J"}, "-n needs a whole number of queries from 1 to 10000, not "
                                                         "'5\\027[2J'"}),
    test_helpers::label_name{});

} // namespace
