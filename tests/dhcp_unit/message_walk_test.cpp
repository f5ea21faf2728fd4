// The walk of a whole message: the fields of a reply named and shown, where
// a damaged message stops, and, over a table of messages, every byte in
// exactly one field or in the unread rest.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "dhcp_bytes.h"
#include "dhcp_walk_coverage.h"
#include "message_walk.h"

using namespace dhcp_bytes;

namespace {

// Builds a whole message: the fixed part, the right cookie, then the options as given, with no end
// option added. The sname bytes go in right after chaddr, at offset 44. The file bytes are copied
// over the finished fixed part at offset 108, so they may be at most 128 long, or the copy would
// write past the 236 bytes.
bytes message_with(const bytes& options, const bytes& sname = {}, const bytes& file = {})
{
    fixed_part f;
    f.after_chaddr = sname;
    bytes out = fixed_bytes(f);
    std::copy(file.begin(), file.end(), out.begin() + 108);
    return cat({out, COOKIE, options});
}

// Cuts a message short to make a truncated one. The parameter is a copy, so the caller's message
// keeps its length; a count above the size would lengthen the result instead of cutting it.
bytes first_bytes(bytes all, std::size_t count)
{
    all.resize(count);
    return all;
}

// Each field as "OFFSET+LENGTH KIND NAME = VALUE [SECTION]".
std::vector<std::string> lines_of(const dhcp_walk& walk)
{
    // One string per field lets a single comparison check the offsets, kinds, names, values and
    // sections of a walk, and their order too.
    std::vector<std::string> out;
    for (const dhcp_field& f : walk.fields)
        out.push_back(std::to_string(f.offset) + "+" + std::to_string(f.length) + " " + field_kind_name(f.kind) +
                      " " + f.name + " = " + f.value + " [" + f.section + "]");
    return out;
}

TEST(MessageWalk, NamesEveryFieldOfAReply)
{
    // The options start at offset 240, after 236 fixed bytes and 4 of cookie. The type takes 240
    // to 242, the pad 243, the lease time 244 to 249 and the end 250; the two zeros behind it form
    // one field at 251.
    const bytes offer = message_with(hex("350102 00 330400000e10 ff 00 00"));
    const dhcp_walk walk = walk_dhcp_message(offer);
    EXPECT_EQ(walk.stop.kind, walk_stop_kind::none);
    EXPECT_EQ(lines_of(walk), (std::vector<std::string>{
                                  "0+1 fixed op = 2 (BOOTREPLY) [RFC 2131 2]",
                                  "1+1 fixed htype = 1 [RFC 2131 2]",
                                  "2+1 fixed hlen = 6 [RFC 2131 2]",
                                  "3+1 fixed hops = 0 [RFC 2131 2]",
                                  "4+4 fixed xid = 0x0000002a [RFC 2131 2]",
                                  "8+2 fixed secs = 0 seconds [RFC 2131 2]",
                                  "10+2 fixed flags = 0x0000 [RFC 2131 2]",
                                  "12+4 fixed ciaddr = 0.0.0.0 [RFC 2131 2]",
                                  "16+4 fixed yiaddr = 0.0.0.0 [RFC 2131 2]",
                                  "20+4 fixed siaddr = 0.0.0.0 [RFC 2131 2]",
                                  "24+4 fixed giaddr = 0.0.0.0 [RFC 2131 2]",
                                  "28+16 fixed chaddr = 0a1b2c3d4e5f00000000000000000000 [RFC 2131 2]",
                                  "44+64 fixed sname = \"\" [RFC 2131 2]",
                                  "108+128 fixed file = \"\" [RFC 2131 2]",
                                  "236+4 cookie magic cookie = 0x63825363 [RFC 2131 3]",
                                  "240+1 option code option 53 (DHCP message type) code = 53 [RFC 2132 9.6]",
                                  "241+1 option length option 53 (DHCP message type) length = 1 [RFC 2132 9.6]",
                                  "242+1 option value option 53 (DHCP message type) value = 2 (DHCPOFFER) [RFC 2132 9.6]",
                                  "243+1 pad pad = 0 [RFC 2132 3.1]",
                                  "244+1 option code option 51 (IP address lease time) code = 51 [RFC 2132 9.2]",
                                  "245+1 option length option 51 (IP address lease time) length = 4 [RFC 2132 9.2]",
                                  "246+4 option value option 51 (IP address lease time) value = 3600 seconds [RFC 2132 9.2]",
                                  "250+1 end end = 255 [RFC 2132 3.2]",
                                  "251+2 after end after end = 2 bytes [RFC 2132 3.2]",
                              }));
}

TEST(MessageWalk, OverloadedFieldsAreReadAsOptionsInPlaceOfTheirText)
{
    // Option 52 with the value 3 lends both file and sname to options. The third argument is file,
    // so option 54 lies there and option 51 in sname; file is read first although sname has the
    // lower offset. The options field has no end option of its own, and the walk still finishes
    // without a stop.
    const bytes message = message_with(hex("340103"), hex("330400000e10 ff"), hex("3604c0000201 ff"));
    const dhcp_walk walk = walk_dhcp_message(message);
    ASSERT_EQ(walk.stop.kind, walk_stop_kind::none);
    // Only fields inside the 236 fixed bytes are collected, which drops the cookie and the options
    // field. Eleven fields, op to giaddr, come before chaddr, hence the 11 skipped below.
    std::vector<std::string> names;
    for (const dhcp_field& f : walk.fields)
        if (f.offset < 236)
            names.push_back(f.name);
    // op to chaddr, then the options in file and in sname, in the order read.
    EXPECT_EQ(std::vector<std::string>(names.begin() + 11, names.end()),
              (std::vector<std::string>{"chaddr", "option 54 (server identifier) code in file",
                                        "option 54 (server identifier) length in file",
                                        "option 54 (server identifier) value in file", "end in file",
                                        "after end in file", "option 51 (IP address lease time) code in sname",
                                        "option 51 (IP address lease time) length in sname",
                                        "option 51 (IP address lease time) value in sname", "end in sname",
                                        "after end in sname"}));
    // No text field for sname or file stands between chaddr and the cookie. Without overload,
    // indexes 12 and 13 would be those two.
    EXPECT_EQ(walk.fields[11].name, "chaddr");
    EXPECT_EQ(walk.fields[12].name, "magic cookie");
}

TEST(MessageWalk, FileAndSnameAsTextWithoutOverload)
{
    // The sname text ends at its first zero byte. The last byte of file is 0x22, a double quote,
    // which is shown escaped as a backslash and three decimal digits, 034, so that it can't be
    // taken for the closing quote.
    const bytes message = message_with(hex("ff"), hex("73657276657200"), hex("626f6f742f22"));
    const dhcp_walk walk = walk_dhcp_message(message);
    EXPECT_EQ(walk.fields[12].value, "\"server\"");
    EXPECT_EQ(walk.fields[13].value, "\"boot/\\034\"");
}

struct stop_case {
    const char* label;
    bytes message;
    walk_stop_kind kind;
    // Where the field or option that can't be read begins, not where the bytes run out: a message
    // of 30 bytes stops at 28, the start of chaddr.
    std::size_t offset;
    const char* reason;
};

// GoogleTest finds this overload by the argument's type and prints the label for a failing case,
// in place of a dump of the struct's raw bytes.
void PrintTo(const stop_case& c, std::ostream* out)
{
    *out << c.label;
}

// In PastTheEnd, option 12 has its code at 243 and its length, 10, at 244, which leaves the 4
// bytes from 245. In PastTheFile, the 128 bytes of file less a code and a length leave 126, one
// fewer than the 127 claimed, although the message itself goes on after file.
const stop_case stop_cases[] = {
    {"Empty", {}, walk_stop_kind::short_message, 0,
     "the message ends after 0 bytes, inside the fixed part of 236 bytes"},
    {"InsideChaddr", first_bytes(message_with({}), 30), walk_stop_kind::short_message, 28,
     "the message ends after 30 bytes, inside the fixed part of 236 bytes"},
    {"InsideTheCookie", first_bytes(message_with({}), 238), walk_stop_kind::short_message, 236,
     "the message ends after 238 bytes, inside the magic cookie"},
    {"BadCookie", cat({fixed_bytes({}), hex("63538263 350102")}), walk_stop_kind::bad_cookie, 236,
     "the magic cookie is 0x63538263, not 0x63825363: no options follow"},
    {"NoLengthByte", message_with(hex("350102 0c")), walk_stop_kind::no_length, 243,
     "option 12 (host name) in options has no length byte"},
    {"PastTheEnd", message_with(hex("350102 0c0a6e616d65")), walk_stop_kind::past_end, 243,
     "option 12 (host name) in options runs past the end of its field (length 10, 4 bytes left)"},
    {"PastTheFile", message_with(hex("340103"), {}, hex("c87f")), walk_stop_kind::past_end, 108,
     "option 200 in file runs past the end of its field (length 127, 126 bytes left)"},
};

class MessageWalkStops : public testing::TestWithParam<stop_case> {};

TEST_P(MessageWalkStops, WithTheReasonAndTheOffset)
{
    const stop_case& c = GetParam();
    const dhcp_walk walk = walk_dhcp_message(c.message);
    EXPECT_EQ(walk.stop.kind, c.kind);
    EXPECT_EQ(walk.stop.offset, c.offset);
    EXPECT_EQ(walk.stop.reason, c.reason);
    // A walk that breaks off must still account for the whole message, so what it didn't reach has
    // to be listed as unread. An empty string means no fault was found.
    EXPECT_EQ(walk_coverage::coverage_fault(walk, c.message.size()), "");
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageWalkStops, testing::ValuesIn(stop_cases), test_helpers::label_name{});

TEST(MessageWalk, AFieldLentByOverloadAndNotReachedIsUnread)
{
    // Option 52 asks for both fields, then the options field breaks off.
    const bytes message = message_with(hex("340103 0c"));
    const dhcp_walk walk = walk_dhcp_message(message);
    ASSERT_EQ(walk.stop.kind, walk_stop_kind::no_length);
    // The size is asserted first because the lines below index the list. The lent fields stand in
    // the order they would have been read, file at 108 before sname at 44.
    ASSERT_EQ(walk.unread.size(), 2u);
    EXPECT_EQ(walk.unread[0].offset, 108u);
    EXPECT_EQ(walk.unread[1].offset, 44u);
}

// Every byte in exactly one field or in the unread rest, by both sets of
// rules, over messages that end or break off in each field.
TEST(MessageWalk, EveryByteInExactlyOneField)
{
    // Besides plain and truncated messages, these include an option of length zero, overload of
    // file alone, of sname alone and of both, and option bytes behind an end option. With 127 pads
    // and a lone 0c, file ends on a code at offset 235 that has no length byte within the field.
    const bytes messages[] = {
        message_with({}),
        message_with(hex("350102 3604c0000201 330400000e10 ff 00 00 00")),
        message_with(hex("0c00 ff")),
        message_with(hex("340101 ff 00"), hex("3604c0000201 ff"), hex("3604c0000201 ff")),
        message_with(hex("340102"), hex("3604c0000201 ff"), {}),
        message_with(hex("340103"), hex("0c"), hex("3604c0000201 ff")),
        message_with(hex("340103"), {}, cat({bytes(127, 0), hex("0c")})),
        message_with(hex("340103 ff 350102")),
        first_bytes(message_with({}), 236),
        first_bytes(message_with({}), 100),
    };
    // The same bytes are walked under three pairs of the two flags, since the flags change which
    // bytes are read as options. The coverage must hold whichever way the bytes are divided, and a
    // failure prints the size and both flags to identify the case.
    for (const walk_rules rules : {walk_rules{true, true}, walk_rules{false, false}, walk_rules{false, true}})
        for (const bytes& message : messages)
            EXPECT_EQ(walk_coverage::coverage_fault(walk_dhcp_message(message, rules), message.size()), "")
                << message.size() << " bytes, rules " << rules.end_closes_field << rules.follow_overload;
}

} // namespace
