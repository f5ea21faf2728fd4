// The JSON reader: values with their escapes resolved, and each kind of
// fault refused with the byte where it stands.
#include <gtest/gtest.h>

#include <string>

#include "json_value.h"

namespace {

TEST(JsonValue, ReadsNestedValuesAndResolvesEscapes)
{
    std::string fault;
    // The raw string hands the escapes to the reader unresolved, and the spaces around the object
    // show that outer white space is accepted.
    const auto value = read_json(
        R"( {"a": [1, -2.5e1, true, false, null], "s": "q\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00", "o": {}} )", fault);
    ASSERT_TRUE(value) << fault;
    ASSERT_EQ(value->type, json_value::kind::object);
    const json_value* array = find_member(*value, "a");
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(array->items.size(), 5u);
    EXPECT_EQ(array->items[0].number, 1);
    EXPECT_EQ(array->items[1].number, -25);
    EXPECT_TRUE(array->items[2].boolean);
    // The kind is checked as well as a value, because false must be told apart from the null that
    // follows it.
    EXPECT_EQ(array->items[3].type, json_value::kind::boolean);
    EXPECT_EQ(array->items[4].type, json_value::kind::null);
    EXPECT_EQ(member_text(*value, "s"), std::string("q\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80"));
    EXPECT_EQ(find_member(*value, "o")->type, json_value::kind::object);
    EXPECT_EQ(find_member(*value, "missing"), nullptr);
    EXPECT_EQ(member_count(*array, "x"), std::nullopt); // not an object
}

TEST(JsonValue, CountsAreWholeNumbersFromZero)
{
    std::string fault;
    const auto value = read_json(R"({"n": 145, "f": 1.5, "m": -1, "s": "3", "z": 0})", fault);
    ASSERT_TRUE(value);
    EXPECT_EQ(member_count(*value, "n"), 145u);
    // Zero is a count of its own and must not be confused with nullopt, which the fraction, the
    // negative number and the quoted "3" give.
    EXPECT_EQ(member_count(*value, "z"), 0u);
    EXPECT_EQ(member_count(*value, "f"), std::nullopt);
    EXPECT_EQ(member_count(*value, "m"), std::nullopt);
    EXPECT_EQ(member_count(*value, "s"), std::nullopt);
}

struct fault_case {
    const char* text;
    const char* fault;
};

class JsonFault : public testing::TestWithParam<fault_case> {};

// The fault is compared whole, so both the byte and the wording are fixed by the cases below.
TEST_P(JsonFault, IsRefusedAtItsByte)
{
    std::string fault;
    EXPECT_FALSE(read_json(GetParam().text, fault));
    EXPECT_EQ(fault, GetParam().fault);
}

// Bytes are counted from 0, and a text that ends too soon is reported at its length: "[1" fails at
// byte 2. White space is skipped first, so in {"a" 1} the missing colon is reported at the 1, byte
// 5. A bad control byte or escape letter has already been read, so the position is one past it:
// the tab at byte 2 gives byte 3. In "01" the number ends after the 0, and the 1 is left over.
INSTANTIATE_TEST_SUITE_P(Faults, JsonFault, testing::Values(
    fault_case{"", "byte 0: expected a value"},
    fault_case{"  ", "byte 2: expected a value"},
    fault_case{"{\"a\" 1}", "byte 5: expected ':'"},
    fault_case{"{\"a\": 1,}", "byte 8: expected a member name"},
    fault_case{"[1 2]", "byte 3: expected ',' or ']'"},
    fault_case{"[1", "byte 2: expected ',' or ']'"},
    fault_case{"\"open", "byte 5: a string is not closed"},
    fault_case{"\"a\tb\"", "byte 3: a control byte inside a string"},
    fault_case{"\"\\x\"", "byte 3: an unknown escape in a string"},
    fault_case{"\"\\u12\"", "byte 5: a \\u escape needs four hex digits"},
    fault_case{"\"\\ud800\"", "byte 7: expected \\u"},
    fault_case{"\"\\udc00\"", "byte 7: a surrogate without its pair"},
    fault_case{"01", "byte 1: more after the value"},
    fault_case{"-", "byte 1: expected a value"},
    fault_case{"1.", "byte 2: expected digits after '.'"},
    fault_case{"1e+", "byte 3: expected digits in an exponent"},
    fault_case{"nul", "byte 3: expected null"},
    fault_case{"{} {}", "byte 3: more after the value"}));

TEST(JsonValue, NestingIsBoundedAt64Levels)
{
    std::string fault;
    // 64 open brackets are the deepest text accepted. With 65, the bracket that goes too deep is
    // the last one, at byte 64 counted from 0.
    EXPECT_TRUE(read_json(std::string(64, '[') + std::string(64, ']'), fault)) << fault;
    EXPECT_FALSE(read_json(std::string(65, '[') + std::string(65, ']'), fault));
    EXPECT_EQ(fault, "byte 64: nested deeper than 64 levels");
}

} // namespace
