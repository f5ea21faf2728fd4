// The lenient reply reader: a table of replies as raw bytes, each with its
// verdict and, for a malformed one, the fault in words; then what a reply
// that passes is read as.
#include <gtest/gtest.h>

#include "checker_support.h"
#include "message_walk.h"
#include "reply_reader.h"

using namespace checker_test;

namespace {

// Hands read_reply raw datagrams and checks what comes back: the returned verdict, the fault text
// of a refused reply, and the fields and option codes of the reply_view it fills. The table rows
// drive one parameterized test; the tests after it build a reply from a fixed_part and a string of
// options, then look at the view. read_reply takes the datagram's length apart from the bytes, so
// that a datagram larger than the receive buffer can be told from one that just fits. The view is
// examined only after a successful read.
struct reader_case {
    const char* label;
    bytes received;
    bool well_formed;
    // Compared only when well_formed is false, so the empty string in the good rows is a filler
    // and makes no claim about what read_reply leaves in fault.
    const char* fault; // for a malformed reply
};

// The vector is taken by value, so resize cuts a copy and the caller's bytes stay whole. A count
// above the size would append zeros instead of cutting.
bytes first_bytes(bytes all, std::size_t count)
{
    all.resize(count);
    return all;
}

fixed_part with_file(const bytes& file)
{
    fixed_part f;
    f.file = file;
    return f;
}

fixed_part with_sname(const bytes& sname)
{
    fixed_part f;
    f.sname = sname;
    return f;
}

// Options are written as code, length, value: 35 01 02 is option 53, one byte long, value 2
// (DHCPOFFER). In EndHidesWhatFollows the bytes 35 02 after ff would be a cut-off option if they
// were read, so passing shows that reading stops at End. In RunsPastTheEnd, 0c 0a claims ten bytes
// for option 12 while 6e616d65 leaves four; its neighbour leaves one, which also pins the singular
// "byte". The overloaded file is 127 Pads and a code in the last of its 128 bytes, so the length
// byte would lie outside the field.
const reader_case reader_cases[] = {
    {"Offer", reply_with(OFFER_OPTIONS), true, ""},
    {"PadAnywhere", reply_with(hex("00 350102 00 00 3604c0000201 00 330400000e10 ff 00")), true, ""},
    {"NoEndTheDatagramEnds", reply_with(hex("350102 3604c0000201 330400000e10")), true, ""},
    {"EndHidesWhatFollows", reply_with(hex("350102 3604c0000201 ff 3502")), true, ""},
    {"SubnetMaskAndRouter", reply_with(hex("350102 0104ffffff00 0304c00002fe 3604c0000201 ff")), true, ""},
    {"ExactlyTheCookieNoOptions", reply_with({}), true, ""},

    {"Short", first_bytes(reply_with(OFFER_OPTIONS), 238), false, "shorter than 240 bytes: got 238"},
    {"Empty", {}, false, "shorter than 240 bytes: got 0"},
    {"BadCookie", cat({fixed_bytes({}), hex("63538263"), OFFER_OPTIONS}), false,
     "magic cookie: got 0x63538263, expected 0x63825363"},
    {"TypeOfLengthTwo", reply_with(hex("35020201 ff")), false, "option 53 has length 2, expected 1"},
    {"LeaseOfLengthThree", reply_with(hex("350102 3303000e10 ff")), false, "option 51 has length 3, expected 4"},
    {"ServerIdOfLengthFive", reply_with(hex("350102 3605c000020100 ff")), false, "option 54 has length 5, expected 4"},
    {"RunsPastTheEnd", reply_with(hex("350102 0c0a6e616d65")), false,
     "option 12 in options runs past the end (length 10, 4 bytes left)"},
    {"RunsPastTheEndByOne", reply_with(hex("350102 0c0a6e")), false,
     "option 12 in options runs past the end (length 10, 1 byte left)"},
    {"NoLengthByte", reply_with(hex("350102 0c")), false, "option 12 in options has no length byte"},
    {"OverloadOfLengthTwo", reply_with(hex("34020100 350102 ff")), false, "option 52 has length 2, expected 1"},
    {"OverloadOfValueFour", reply_with(hex("340104 350102 ff")), false,
     "option 52 has the value 4, expected 1, 2 or 3"},
    {"OverloadOfValueZero", reply_with(hex("340100 350102 ff")), false,
     "option 52 has the value 0, expected 1, 2 or 3"},
    {"OverloadedFileRunsPastTheField", reply_with(hex("340101 ff"), with_file(cat({bytes(127, 0), hex("0c")}))),
     false, "option 12 in file has no length byte"},
};

// The parameterized suite runs as Replies/ReplyReader, so the plain TESTs below, which share the
// name but not this fixture, form a separate suite.
class ReplyReader : public testing::TestWithParam<reader_case> {};

TEST_P(ReplyReader, GivesTheVerdictAndTheFault)
{
    const reader_case& c = GetParam();
    reply_view reply;
    std::string fault;
    // The length passed is the size of the bytes, so no row here can trip the check for a datagram
    // longer than the buffer.
    EXPECT_EQ(read_reply(c.received, c.received.size(), reply, fault), c.well_formed);
    if (!c.well_formed) {
        EXPECT_EQ(fault, c.fault);
    }
}

// The last argument generates the test names, which GoogleTest requires to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Replies, ReplyReader, testing::ValuesIn(reader_cases), test_helpers::label_name{});

TEST(ReplyReader, ReadsTheFixedPartAndTheOptionsItKnows)
{
    fixed_part f;
    f.giaddr = hex("c00002fe");
    const bytes received = reply_with(hex("350105 00 3204c0000265 3604c0000201 330400000e10 0104ffffff00 ff"), f);
    reply_view reply;
    std::string fault;
    ASSERT_TRUE(read_reply(received, received.size(), reply, fault)) << fault;
    EXPECT_EQ(reply.length, received.size());
    EXPECT_EQ(reply.header.xid, 0x2a0001u);
    EXPECT_EQ(dotted_address(reply.header.yiaddr), "192.0.2.100");
    EXPECT_EQ(dotted_address(reply.header.giaddr), "192.0.2.254");
    EXPECT_EQ(reply.message_type, DHCPACK);
    // An ASSERT, because the optionals are dereferenced next and an empty one must end the test
    // here.
    ASSERT_TRUE(reply.server_id && reply.requested_address && reply.lease);
    EXPECT_EQ(dotted_address(*reply.server_id), "192.0.2.1");
    EXPECT_EQ(dotted_address(*reply.requested_address), "192.0.2.101");
    EXPECT_EQ(*reply.lease, 3600u);
    // Pad and End are not options; every other code is listed in order.
    EXPECT_EQ(reply.codes, (std::vector<std::uint8_t>{53, 50, 54, 51, 1}));
}

TEST(ReplyReader, OverloadReadsFileThenSnameAsOptions)
{
    // RFC 2132 section 9.3: with 52 = 3 the options go on in `file`, then
    // in `sname`; End closes each field.
    const fixed_part f = [] {
        // The End in file closes that field only; sname is still read, otherwise option 51 would
        // be missing from the codes.
        fixed_part parts = with_file(hex("3604c0000201 ff"));
        parts.sname = hex("330400000e10 ff");
        return parts;
    }();
    const bytes received = reply_with(hex("350102 340103 ff"), f);
    reply_view reply;
    std::string fault;
    ASSERT_TRUE(read_reply(received, received.size(), reply, fault)) << fault;
    // In the message sname lies before file, yet 54 from file is expected ahead of 51 from sname.
    // Option 52 is itself listed, after 53, as it came.
    EXPECT_EQ(reply.codes, (std::vector<std::uint8_t>{53, 52, 54, 51}));
    EXPECT_TRUE(reply.server_id && reply.lease);
}

TEST(ReplyReader, WithoutOverloadFileAndSnameAreNotOptions)
{
    fixed_part f = with_file(hex("3604c0000201 ff"));
    f.sname = hex("330400000e10 ff");
    const bytes received = reply_with(hex("350102 ff"), f);
    reply_view reply;
    std::string fault;
    ASSERT_TRUE(read_reply(received, received.size(), reply, fault)) << fault;
    // The two fields hold well-formed options, so either value being set would mean the reader
    // went into them without an option 52.
    EXPECT_FALSE(reply.server_id || reply.lease);
}

TEST(ReplyReader, OverloadOfSnameAloneLeavesFileUnread)
{
    const fixed_part f = [] {
        fixed_part parts = with_sname(hex("3604c0000201 ff"));
        // The same bytes give a fault in the table's OverloadedFileRunsPastTheField row, where 52
        // is 1; here 52 is 2 and the read must succeed.
        parts.file = cat({bytes(127, 0), hex("0c")}); // would be malformed if it were read
        return parts;
    }();
    const bytes received = reply_with(hex("350102 340102 ff"), f);
    reply_view reply;
    std::string fault;
    EXPECT_TRUE(read_reply(received, received.size(), reply, fault)) << fault;
    EXPECT_TRUE(reply.server_id);
}

TEST(ReplyReader, OverloadOfFileAloneLeavesSnameUnread)
{
    const fixed_part f = [] {
        fixed_part parts = with_file(hex("3604c0000201 ff"));
        // 63 Pads and a lone code fill the 64 bytes of sname, the counterpart of the file case
        // above.
        parts.sname = cat({bytes(63, 0), hex("0c")}); // would be malformed if it were read
        return parts;
    }();
    const bytes received = reply_with(hex("350102 340101 ff"), f);
    reply_view reply;
    std::string fault;
    EXPECT_TRUE(read_reply(received, received.size(), reply, fault)) << fault;
    EXPECT_TRUE(reply.server_id);
}

TEST(ReplyReader, ListsTheOptionsInTheOrderTheMessageWalkReadsThem)
{
    // Options, then file, then sname (52 = 3), Pad and End between them.
    fixed_part f = with_file(hex("00 3604c0000201 ff"));
    f.sname = hex("330400000e10 0c0161 ff");
    const bytes received = reply_with(hex("350102 340103 00 ff"), f);
    reply_view reply;
    std::string fault;
    ASSERT_TRUE(read_reply(received, received.size(), reply, fault)) << fault;
    std::vector<std::uint8_t> walked;
    // fields is a data member of the returned object, so the range-for keeps that temporary alive
    // for the whole loop.
    for (const dhcp_field& field : walk_dhcp_message(received).fields)
        if (field.kind == dhcp_field_kind::option_value)
            walked.push_back(field.code);
    // Agreement alone would not catch two readers sharing the same wrong order, so the list is
    // also compared with literal codes.
    EXPECT_EQ(reply.codes, walked);
    EXPECT_EQ(reply.codes, (std::vector<std::uint8_t>{53, 52, 54, 51, 12}));
}

TEST(ReplyReader, RefusesADatagramLongerThanTheBuffer)
{
    bytes received = reply_with(OFFER_OPTIONS);
    // The zeros that fill the datagram up to 1500 bytes read as Pad, so the size is the only thing
    // unusual about it. Exactly the buffer's length must still be accepted.
    received.resize(REPLY_BUFFER_LENGTH, 0);
    reply_view reply;
    std::string fault;
    EXPECT_TRUE(read_reply(received, received.size(), reply, fault)) << fault;
    // The receive took the buffer's bytes; the datagram was one byte longer.
    EXPECT_FALSE(read_reply(received, REPLY_BUFFER_LENGTH + 1, reply, fault));
    EXPECT_EQ(fault, "1501 bytes, more than the 1500 bytes read");
}

} // namespace
