// read_count: a whole number from 1 to the most an option takes, digits only,
// both edges of the range inclusive.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "gtest_helpers.h"
#include "options.h"

namespace {

struct count_case {
    const char* label;
    const char* text;
    long most;
    bool accepted;
    long value = 0; // where accepted
};

std::ostream& operator<<(std::ostream& os, const count_case& c) { return os << c.label; }

class ReadCount : public testing::TestWithParam<count_case> {};

TEST_P(ReadCount, TakesDigitsFromOneToTheMost)
{
    const count_case& c = GetParam();
    long value = -7;
    EXPECT_EQ(read_count(c.text, c.most, value), c.accepted) << "'" << c.text << "'";
    if (c.accepted) {
        EXPECT_EQ(value, c.value);
    }
}

// clang-format off
const count_case count_cases[] = {
    {"One", "1", 86400, true, 1},
    {"TheMost", "86400", 86400, true, 86400},
    {"OnePastTheMost", "86401", 86400, false},
    {"Zero", "0", 86400, false},
    {"LeadingZeros", "007", 86400, true, 7},
    {"LongMax", "9223372036854775807", LONG_MAX, true, LONG_MAX},
    {"PastLongMax", "9223372036854775808", LONG_MAX, false},
    // strtol would take each of these; a count is digits alone.
    {"Plus", "+5", 86400, false},
    {"Minus", "-5", 86400, false},
    {"LeadingBlank", " 5", 86400, false},
    {"LeadingTab", "\t5", 86400, false},
    {"TrailingText", "5s", 86400, false},
    {"TrailingBlank", "5 ", 86400, false},
    {"Empty", "", 86400, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Counts, ReadCount, testing::ValuesIn(count_cases), test_helpers::label_name{});

} // namespace
