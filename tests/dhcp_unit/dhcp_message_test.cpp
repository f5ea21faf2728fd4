// The DHCP module's building blocks beside the walk: the appender, which
// checks the room first, the cookie, addresses, and the type names in both
// spellings.
#include <gtest/gtest.h>

#include <string>

#include "dhcp_bytes.h"
#include "dhcp_message.h"
#include "message_types.h"

using namespace dhcp_bytes;

namespace {

// One length byte can count at most 255 data bytes, so 256 must be refused before the code or
// length is appended. The aa byte already in the message shows that a refusal leaves earlier
// content as it was.
TEST(AppendOption, RefusesDataNoLengthByteHoldsAndWritesNothing)
{
    bytes message = hex("aa");
    EXPECT_FALSE(append_option(message, 12, bytes(256, 'x')));
    EXPECT_EQ(message, hex("aa"));
    EXPECT_TRUE(append_option(message, 12, bytes(255, 'x')));
    EXPECT_EQ(message.size(), 1u + 2 + 255);
    // Index 0 holds the aa and index 1 the code 12, so the length byte is at index 2.
    EXPECT_EQ(message[2], 255);
}

TEST(AppendOption, KeepsRoomForTheEndThatFollows)
{
    bytes message;
    const std::uint8_t type[] = {DHCPOFFER};
    ASSERT_TRUE(append_cookie(message) && append_option(message, OPTION_MESSAGE_TYPE, type));
    // The address is taken after the type option and compared after the end option; if the append
    // had to reallocate, the data would normally move. The end option goes out as a lone ff,
    // without a length byte.
    const std::uint8_t* before = message.data();
    ASSERT_TRUE(append_option(message, OPTION_END, {}));
    EXPECT_EQ(message.data(), before); // no new memory was needed
    EXPECT_EQ(message, hex("63825363 350102 ff"));
}

TEST(AppendOption, NumbersAreWrittenBigEndian)
{
    bytes message;
    ASSERT_TRUE(append_number_option(message, OPTION_SERVER_ID, 0xc0000201));
    // 3600 is 0x0e10, and the value still fills four bytes, with leading zeros.
    ASSERT_TRUE(append_number_option(message, OPTION_LEASE_TIME, 3600));
    EXPECT_EQ(message, hex("3604c0000201 330400000e10"));
}

TEST(AppendCookie, AnotherValueOnlyWhenAsked)
{
    bytes message;
    ASSERT_TRUE(append_cookie(message));
    ASSERT_TRUE(append_cookie(message, 0x63538263));
    EXPECT_EQ(message, hex("63825363 63538263"));
}

TEST(ReadCookie, MissingBytesReadAsZero)
{
    EXPECT_EQ(read_cookie(hex("63825363 35")), MAGIC_COOKIE);
    // The two bytes present fill the high half of the number, and the missing ones count as zero.
    EXPECT_EQ(read_cookie(hex("6382")), 0x63820000u);
    EXPECT_EQ(read_cookie({}), 0u);
}

TEST(Addresses, BytesNumbersAndText)
{
    EXPECT_EQ(address_bytes(0xc0000201), (ipv4_address{192, 0, 2, 1}));
    EXPECT_EQ(address_number({192, 0, 2, 255}), 0xc00002ffu);
    EXPECT_EQ(dotted_address({255, 255, 255, 255}), "255.255.255.255");
    EXPECT_EQ(dotted_address(address_bytes(0)), "0.0.0.0");
    EXPECT_TRUE(is_zero_address({}));
    EXPECT_FALSE(is_zero_address({0, 0, 0, 1}));
}

struct name_case {
    std::uint8_t type;
    const char* name;
    const char* title; // nullptr: none
};

// The values 0, 9 and 255 lie just outside the named range 1 to 8 and at the top of the byte,
// where a table lookup without a bounds check would read past its end.
const name_case name_cases[] = {
    {0, "type 0", nullptr},
    {1, "DHCPDISCOVER", "DHCP Discover"},
    {2, "DHCPOFFER", "DHCP Offer"},
    {3, "DHCPREQUEST", "DHCP Request"},
    {4, "DHCPDECLINE", "DHCP Decline"},
    {5, "DHCPACK", "DHCP ACK"},
    {6, "DHCPNAK", "DHCP NAK"},
    {7, "DHCPRELEASE", "DHCP Release"},
    {8, "DHCPINFORM", "DHCP Inform"},
    {9, "type 9", nullptr},
    {255, "type 255", nullptr},
};

TEST(MessageTypes, BothSpellingsStayInsideTheirTables)
{
    for (const name_case& c : name_cases) {
        EXPECT_EQ(message_type_name(c.type), c.name) << unsigned{c.type};
        const char* title = message_type_title(c.type);
        // A null title is turned into text first, because a std::string must not be built from a
        // null pointer.
        EXPECT_EQ(title ? std::string(title) : "(none)", c.title ? c.title : "(none)") << unsigned{c.type};
    }
}

} // namespace
