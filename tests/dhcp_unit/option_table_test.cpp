// The option table: the rows the readers take lengths and names from, and
// the text of a value by its kind.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dhcp.h"
#include "dhcp_bytes.h"
#include "option_table.h"

using namespace dhcp_bytes;

namespace {

// Lookup is compared by address, so find_option must hand back the very row the loop is on, not an
// equal copy. As one code gives one pointer, two rows sharing a code would fail here too.
TEST(OptionTable, FindsEachRowByItsCode)
{
    for (const option_row& row : option_rows()) {
        ASSERT_EQ(find_option(row.code), &row) << unsigned{row.code};
        EXPECT_LE(row.min_length, row.max_length) << row.name;
        // The remainder divides by the row's unit, so every row needs a unit other than zero, even
        // one whose length is fixed.
        EXPECT_EQ(row.min_length % row.unit, 0) << row.name;
        EXPECT_TRUE(std::string(row.section).starts_with("RFC 2132 ")) << row.name;
    }
    // A code with no row gives a null pointer, so a caller must test the result before reading
    // through it.
    EXPECT_EQ(find_option(2), nullptr);
    EXPECT_EQ(find_option(200), nullptr);
}

// The fixed lengths that the client, the responder and dhcp-check refuse
// any other length of (RFC 2132 sections 9.1 to 9.7).
TEST(OptionTable, FixedLengthsOfTheOptionsTheReadersCheck)
{
    EXPECT_EQ(fixed_length(OPTION_REQUESTED_ADDRESS), 4u);
    EXPECT_EQ(fixed_length(OPTION_LEASE_TIME), 4u);
    EXPECT_EQ(fixed_length(OPTION_OVERLOAD), 1u);
    EXPECT_EQ(fixed_length(OPTION_MESSAGE_TYPE), 1u);
    EXPECT_EQ(fixed_length(OPTION_SERVER_ID), 4u);
    EXPECT_EQ(fixed_length(OPTION_MAXIMUM_SIZE), 2u);
    // Zero is the answer both for a row whose length can vary and for a code with no row, so a
    // caller cannot tell the two apart by this value.
    EXPECT_EQ(fixed_length(OPTION_PARAMETER_LIST), 0u);
    EXPECT_EQ(fixed_length(200), 0u);
}

struct length_case {
    std::uint8_t code;
    std::size_t length;
    bool allowed;
};

TEST(OptionTable, AllowsTheLengthsOfItsBounds)
{
    // The router cases show two rules at work: 6 is above the minimum but no multiple of 4, while
    // 252 is 63 times 4 and 255 leaves a remainder of 3.
    const length_case cases[] = {
        {OPTION_ROUTER, 4, true},          {OPTION_ROUTER, 8, true},       {OPTION_ROUTER, 6, false},
        {OPTION_ROUTER, 0, false},         {OPTION_ROUTER, 252, true},     {OPTION_ROUTER, 255, false},
        {OPTION_CLIENT_ID, 1, false},      {OPTION_CLIENT_ID, 2, true},    {OPTION_HOST_NAME, 0, false},
        {OPTION_HOST_NAME, 255, true},     {OPTION_SERVER_ID, 5, false},   {OPTION_MESSAGE_TYPE, 1, true},
    };
    // The lookup is dereferenced unchecked, so a new case may only use a code that has a row.
    for (const length_case& c : cases)
        EXPECT_EQ(allows_length(*find_option(c.code), c.length), c.allowed)
            << unsigned{c.code} << " of length " << c.length;
}

struct text_case {
    std::uint8_t code;
    bytes data;
    const char* text;
};

TEST(OptionTable, ShowsEachValueByItsKind)
{
    // Numbers are read high byte first: 0e10 is 14 * 256 + 16 = 3600. In message text the quote
    // (byte 34) and the newline (byte 10) become a backslash and three decimal digits, which keeps
    // them apart from the enclosing quotes.
    const text_case cases[] = {
        {OPTION_LEASE_TIME, hex("00000e10"), "3600 seconds"},
        {OPTION_SERVER_ID, hex("c0000201"), "192.0.2.1"},
        {OPTION_ROUTER, hex("c0000201 c00002fe"), "192.0.2.1, 192.0.2.254"},
        {OPTION_MESSAGE_TYPE, hex("02"), "2 (DHCPOFFER)"},
        {OPTION_MESSAGE_TYPE, hex("09"), "9 (type 9)"},
        {OPTION_OVERLOAD, hex("03"), "3 (file and sname)"},
        {OPTION_OVERLOAD, hex("07"), "7"},
        {OPTION_MAXIMUM_SIZE, hex("05dc"), "1500 bytes"},
        {OPTION_PARAMETER_LIST, hex("010306"), "1, 3, 6"},
        {OPTION_MESSAGE, hex("6e6f22 0a"), "\"no\\034\\010\""},
        {OPTION_CLIENT_ID, hex("01 0a1b2c"), "010a1b2c"},
        // A length the row does not allow, or an option it does not hold:
        // the bytes.
        {OPTION_SERVER_ID, hex("c00002"), "c00002"},
        {200, hex("abcd"), "abcd"},
    };
    for (const text_case& c : cases)
        EXPECT_EQ(option_value_text(c.code, c.data), c.text) << unsigned{c.code};
}

TEST(OptionTable, TitlesNameTheOptionsItHolds)
{
    EXPECT_EQ(option_title(OPTION_LEASE_TIME), "option 51 (IP address lease time)");
    EXPECT_EQ(option_title(200), "option 200");
}

} // namespace
