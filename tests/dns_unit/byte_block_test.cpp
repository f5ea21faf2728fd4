// The hex dump in which quorin shows DNS messages: a two-space indent, bytes
// as lowercase hex pairs in groups of two, sixteen bytes to a line.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "byte_block.h"
#include "test_support.h"

namespace {

using namespace test_support;

// Bytes 0x00, 0x11, 0x22, ... then 0x01, 0x12, 0x23, ... so that every
// position is recognisable and the letters a to f show up on every line.
bytes ramp(std::size_t n)
{
    bytes out(n);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint8_t>((i % 16) * 0x11 + i / 16);
    return out;
}

struct block_case {
    const char* label;
    std::size_t size;
    const char* expected;
};

std::ostream& operator<<(std::ostream& os, const block_case& c) { return os << c.label; }

class ByteBlockTest : public testing::TestWithParam<block_case> {};

TEST_P(ByteBlockTest, WritesExactBlock)
{
    const block_case& c = GetParam();
    const bytes data = ramp(c.size);
    const captured_output got = capture_output([&] { print_byte_block(stderr, data); });
    EXPECT_EQ(got.err, c.expected);
    EXPECT_EQ(got.out, "") << "the dump goes to standard error only";
}

// clang-format off
const block_case block_cases[] = {
    // No bytes: the indent alone, no newline.
    {"Empty", 0, "  "},
    {"OneByte", 1, "  00\n"},
    {"TwoBytes", 2, "  0011\n"},
    // An odd count ends on a group of two digits.
    {"ThreeBytes", 3, "  0011 22\n"},
    // A full line, and no indent after its newline.
    {"SixteenBytes", 16, "  0011 2233 4455 6677 8899 aabb ccdd eeff\n"},
    {"SeventeenBytes", 17,
        "  0011 2233 4455 6677 8899 aabb ccdd eeff\n"
        "  01\n"},
    {"EighteenBytes", 18,
        "  0011 2233 4455 6677 8899 aabb ccdd eeff\n"
        "  0112\n"},
    {"ThirtyTwoBytes", 32,
        "  0011 2233 4455 6677 8899 aabb ccdd eeff\n"
        "  0112 2334 4556 6778 899a abbc cdde ef00\n"},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Sizes, ByteBlockTest, testing::ValuesIn(block_cases), label_name{});

// Only the bytes of the span are shown, not what lies behind them.
TEST(ByteBlockSpanTest, ShowsOnlyTheSpan)
{
    const std::uint8_t buffer[] = {0xde, 0xad, 0xbe, 0xef, 0x01};
    EXPECT_EQ(capture_stderr([&] { print_byte_block(stderr, std::span<const std::uint8_t>(buffer, 3)); }),
              "  dead be\n");
}

} // namespace
