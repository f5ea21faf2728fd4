// Outside text in HTML and XML: the five references, the characters the
// two refuse, and bytes that are not UTF-8, which would make an XML report
// not well formed and an HTML page invalid.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "markup_text.h"

namespace {

constexpr const char* FFFD = "\xEF\xBF\xBD";

struct markup_case {
    const char* label;
    std::string text;
    std::string markup;
};

const markup_case markup_cases[] = {
    {"References", "a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&#39;f"},
    {"ControlBytes", std::string("x\0y\x1bz\x7f", 6), std::string("x") + FFFD + "y" + FFFD + "z" + FFFD},
    {"TabAndLineEndsStay", "tab\tline\n\r", "tab\tline\n\r"},
    {"Utf8Stays", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
    // One U+FFFD a byte that begins no valid sequence.
    {"LoneContinuation", "a\x80" "b", std::string("a") + FFFD + "b"},
    {"Overlong", "\xC0\xAF", std::string(FFFD) + FFFD},
    {"Surrogate", "\xED\xA0\x80", std::string(FFFD) + FFFD + FFFD},
    {"AboveU10FFFF", "\xF4\x90\x80\x80", std::string(FFFD) + FFFD + FFFD + FFFD},
    {"CutShort", "x\xE2\x82", std::string("x") + FFFD + FFFD},
    // C1 controls and noncharacters, refused by both.
    {"C1Control", "\xC2\x85", FFFD},
    {"Noncharacter", "\xEF\xBF\xBE", FFFD},
};

class MarkupText : public testing::TestWithParam<markup_case> {};

TEST_P(MarkupText, EscapesAndReplaces)
{
    EXPECT_EQ(markup_text(GetParam().text), GetParam().markup);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkupText, testing::ValuesIn(markup_cases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(ReadUtf8, GivesLengthAndCodePoint)
{
    std::uint32_t code = 0;
    EXPECT_EQ(read_utf8("\xE2\x82\xAC", 0, code), 3u);
    EXPECT_EQ(code, 0x20ACu);
    EXPECT_EQ(read_utf8("a\xF0\x9F\x98\x80", 1, code), 4u);
    EXPECT_EQ(code, 0x1F600u);
    EXPECT_EQ(read_utf8("\xC3", 0, code), 0u);
}

} // namespace
