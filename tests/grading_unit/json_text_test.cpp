// JSON strings and numbers: every byte that JSON (RFC 8259 section 7) or
// UTF-8 (RFC 3629) does not let stand is escaped, and nothing else is.
#include <gtest/gtest.h>

#include <string>

#include "gtest_helpers.h"
#include "json_text.h"

namespace {

struct string_case {
    const char* label;
    std::string text;
    std::string json;
};

class JsonString : public testing::TestWithParam<string_case> {};

TEST_P(JsonString, IsEscapedAsJsonAsks)
{
    EXPECT_EQ(json_string(GetParam().text), GetParam().json);
}

// clang-format off
const string_case string_cases[] = {
    {"Plain", "xid is the DISCOVER's", "\"xid is the DISCOVER's\""},
    {"Empty", "", "\"\""},
    {"QuoteAndBackslash", "say \"\\DDD\"", "\"say \\\"\\\\DDD\\\"\""},
    {"ShortEscapes", "a\bb\fc\nd\re\tf", "\"a\\bb\\fc\\nd\\re\\tf\""},
    {"OtherControlBytes", std::string("\x00\x01\x1b\x1f", 4), "\"\\u0000\\u0001\\u001b\\u001f\""},
    {"Delete", "\x7f", "\"\\u007f\""},
    // A slash may stand as itself.
    {"Slash", "a/b", "\"a/b\""},
    {"Utf8Kept", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
    {"StrayContinuation", "a\x80z", "\"a\\ufffdz\""},
    {"Latin1Byte", "caf\xe9", "\"caf\\ufffd\""},
    {"CutSequence", "\xe2\x82", "\"\\ufffd\\ufffd\""},
    {"Overlong", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
    {"OverlongThreeBytes", "\xe0\x80\xaf", "\"\\ufffd\\ufffd\\ufffd\""},
    {"Surrogate", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
    {"AboveU10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
    {"LastCodePoint", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
    // A bad byte costs only itself: the quote after it is still escaped.
    {"BadByteThenQuote", "\xff\"", "\"\\ufffd\\\"\""},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Json, JsonString, testing::ValuesIn(string_cases), test_helpers::label_name{});

TEST(JsonValue, NullWhereThereIsNoText)
{
    EXPECT_EQ(json_string_or_null(std::optional<std::string>{}), "null");
    EXPECT_EQ(json_string_or_null(std::optional<std::string>{"a\"b"}), "\"a\\\"b\"");
    EXPECT_EQ(json_string_or_null(static_cast<const char*>(nullptr)), "null");
    EXPECT_EQ(json_string_or_null("MUST"), "\"MUST\"");
}

TEST(JsonValue, Numbers)
{
    EXPECT_EQ(json_number(0), "0");
    EXPECT_EQ(json_number(65535), "65535");
    EXPECT_EQ(json_seconds(4), "4");
    EXPECT_EQ(json_seconds(0.2), "0.2");
}

} // namespace
