// The waits and the port that every grader reads: each value checked whole,
// and the line that refuses it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gtest_helpers.h"
#include "option_values.h"

namespace {

// Checks that the text of a wait becomes whole milliseconds or is refused, that only ports from
// 1024 to 65535 are taken, and that a refusal quotes the bad text with its control bytes escaped.
struct wait_case {
    const char* label;
    const char* text;
    int milliseconds; // -1: refused
};

class Wait : public testing::TestWithParam<wait_case> {};

TEST_P(Wait, IsReadWholeOrRefused)
{
    int milliseconds = -1;
    const bool read = read_wait(GetParam().text, milliseconds);
    EXPECT_EQ(read, GetParam().milliseconds >= 0);
    // What a refusal leaves in the variable is not checked; only an accepted wait has a value to
    // compare.
    if (read) {
        EXPECT_EQ(milliseconds, GetParam().milliseconds);
    }
}

// clang-format off
const wait_case wait_cases[] = {
    {"Whole", "2", 2000},
    {"Fraction", "0.25", 250},
    {"LeadingPoint", ".5", 500},
    {"TrailingPoint", "5.", 5000},
    {"Least", "0.05", 50},
    {"Most", "60", 60000},
    {"RoundedToTheMillisecond", "0.0555", 56},
    {"TooShort", "0.049", -1},
    {"TooLong", "60.001", -1},
    {"Unit", "2s", -1},
    {"Sign", "-1", -1},
    {"Exponent", "1e1", -1},
    {"TwoPoints", "1.2.3", -1},
    {"PointAlone", ".", -1},
    {"Empty", "", -1},
    {"Blank", " 2", -1},
    {"Infinity", "inf", -1},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(OptionValues, Wait, testing::ValuesIn(wait_cases), test_helpers::label_name{});

TEST(OptionValues, PortFrom1024To65535)
{
    std::uint16_t port = 0;
    EXPECT_TRUE(read_graded_port("1024", port));
    EXPECT_EQ(port, 1024);
    EXPECT_TRUE(read_graded_port("65535", port));
    EXPECT_EQ(port, 65535);
    // 65536 would wrap to 0 in 16 bits, and the run of nines is beyond 32 bits, so the range has
    // to be checked before the value is narrowed.
    for (const char* refused : {"1023", "80", "0", "65536", "4005x", "-4005", "", "99999999999999999999"})
        EXPECT_FALSE(read_graded_port(refused, port)) << refused;
}

TEST(OptionValues, RefusalsShowTheValueEscaped)
{
    EXPECT_EQ(describe_wait_refusal('s', "2s"), "-s needs a number of seconds from 0.05 to 60, not '2s'");
    // The escape is a backslash and three decimal digits: 0x1b is 27, hence \027.
    EXPECT_EQ(describe_port_refusal("8\x1b"), "-p needs a port from 1024 to 65535, not '8\\027'");
}

} // namespace
