// grade-class's command line: the values it passes on, the limits, and the
// refusals, each one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line.h"

namespace {

// Takes the words by value because it adds to them and hands out writable pointers into them;
// those pointers last only until it returns.
bool parse(std::vector<std::string> words, class_options& options)
{
    // The program name goes in before any pointer is taken, since inserting later could move the
    // strings and leave argv dangling.
    words.insert(words.begin(), "grade-class");
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // The closing null is not counted in argc: for one word, argc is 2 and argv holds three
    // pointers.
    argv.push_back(nullptr);
    return get_class_args(static_cast<int>(words.size()), argv.data(), options);
}

TEST(ClassCommandLine, ReadsEveryOption)
{
    class_options options;
    ASSERT_TRUE(parse({"-P", "3", "-o", "out", "-m", "t.bin", "-r", "-w", "0.5", "-s", "0.2", "--dhcp", "--cpu",
                       "5", "--memory", "100", "--processes", "9", "--file-size", "2", "--time", "30", "class.txt"},
                      options));
    EXPECT_EQ(options.jobs, 3);
    EXPECT_EQ(options.results, "out");
    EXPECT_EQ(options.mappings, "t.bin");
    EXPECT_TRUE(options.rfc_only);
    EXPECT_EQ(options.reply_wait, "0.5");
    EXPECT_EQ(options.silence_wait, "0.2");
    // Naming one half switches the other off, although both are on by default.
    EXPECT_TRUE(options.dhcp);
    EXPECT_FALSE(options.dns);
    EXPECT_EQ(options.limits.cpu_seconds, 5);
    EXPECT_EQ(options.limits.memory_mib, 100);
    EXPECT_EQ(options.limits.processes, 9);
    EXPECT_EQ(options.limits.file_size_mib, 2);
    EXPECT_EQ(options.limits.time_seconds, 30);
    EXPECT_EQ(options.class_file, "class.txt");
}

TEST(ClassCommandLine, DefaultsGradeBothHalves)
{
    class_options options;
    ASSERT_TRUE(parse({"class.txt"}, options));
    EXPECT_TRUE(options.dhcp && options.dns);
    // An explicit -P 0 is refused, so 0 here can only mean that -P was not given.
    EXPECT_EQ(options.jobs, 0);
    EXPECT_EQ(options.results, "grades");
    EXPECT_EQ(options.mappings, "mappings.bin");
    // An absent wait stays distinguishable from one given on the command line.
    EXPECT_EQ(options.reply_wait, std::nullopt);
}

// The unnamed namespace keeps this type local to its source file, so another test file can define
// its own refusal_case.
struct refusal_case {
    // The words after the program name; an empty list is a command line with no arguments.
    std::vector<std::string> words;
    const char* line;
};

class ClassCommandLineRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(ClassCommandLineRefusal, IsOneLine)
{
    class_options options;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(parse(GetParam().words, options));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("grade-class: ") + GetParam().line + "\n");
}

// Where an option is at fault, a class file is mostly given too, so the refusal comes from the
// option and not from a missing CLASSFILE. "5s" shows that a number with trailing text is refused
// whole, and a final "-o" has no word left to take as its value.
INSTANTIATE_TEST_SUITE_P(Refusals, ClassCommandLineRefusal, testing::Values(
    refusal_case{{}, "no CLASSFILE given: one student a line, LOGIN FOLDER"},
    refusal_case{{"a", "b"}, "one CLASSFILE only, not also 'b'"},
    refusal_case{{"-P", "0", "c"}, "-P needs a number of students at once from 1 to 4096, not '0'"},
    refusal_case{{"-w", "5s", "c"}, "-w needs a number of seconds from 0.05 to 60, not '5s'"},
    refusal_case{{"--dhcp", "--dns", "c"}, "--dhcp and --dns each grade one half: give one of them, or neither for both"},
    refusal_case{{"--cpu", "0", "c"}, "--cpu needs a whole number from 1 to 86400, not '0'"},
    refusal_case{{"--memory", "lots", "c"}, "--memory needs a whole number from 1 to 134217728, not 'lots'"},
    refusal_case{{"-x", "c"}, "unknown option -x"},
    refusal_case{{"--nope", "c"}, "unknown or incomplete option --nope"},
    refusal_case{{"c", "-o"}, "-o needs a value"}));

} // namespace
