// The comparison of a reply with its reference: the first difference named
// by field (header fields, flag bits by name, counts, the question, a record
// by section, position and field), readable values, the little-endian note,
// a difference in name compression alone with the offsets of both messages,
// and replies cut short.
#include <gtest/gtest.h>

#include <string>

#include "compare.h"
#include "gtest_helpers.h"
#include "message_walk.h"

namespace {

using test_helpers::bytes;
using test_helpers::cat;
using test_helpers::hex;

//   0 header: xid 0x1000, flags 81 80, qdcount 1, ancount 2
//  12 question host.stu. A IN (name 12 to 21)
//  26 answer 1: C0 0C, A, IN, TTL 300, 10.0.0.1
//  42 answer 2: C0 0C, A, IN, TTL 300, 10.0.0.2      58 bytes in all
const bytes HEADER = hex("1000 8180 0001 0002 0000 0000");
const bytes QUESTION = hex("0468 6f73 7403 7374 7500 0001 0001");
const bytes ANSWER_1 = hex("c00c 0001 0001 0000 012c 0004 0a00 0001");
const bytes ANSWER_2 = hex("c00c 0001 0001 0000 012c 0004 0a00 0002");
const bytes REFERENCE = cat({HEADER, QUESTION, ANSWER_1, ANSWER_2});

// The reference with the bytes at `offset` replaced.
bytes patched(std::size_t offset, const bytes& replacement, bytes message = REFERENCE)
{
    std::copy(replacement.begin(), replacement.end(), message.begin() + static_cast<std::ptrdiff_t>(offset));
    return message;
}

bytes cut(std::size_t length)
{
    return bytes(REFERENCE.begin(), REFERENCE.begin() + static_cast<std::ptrdiff_t>(length));
}

struct difference_case {
    const char* label;
    bytes got;
    bytes expected;
    std::string line; // describe_difference of the finding
};

class FirstDifference : public testing::TestWithParam<difference_case> {};

TEST_P(FirstDifference, IsNamedByItsField)
{
    const difference_case& c = GetParam();
    const auto found = compare_reply(c.got, c.expected);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(describe_difference(*found), c.line);
}

// An MX answer: the exchange compressed to the question's name, at 40.
const bytes MX_HEADER = hex("1000 8180 0001 0001 0000 0000");
const bytes MX_QUESTION = hex("0468 6f73 7403 7374 7500 000f 0001");
const bytes MX_REFERENCE = cat({MX_HEADER, MX_QUESTION, hex("c00c 000f 0001 0000 012c 0004 000a c00c")});

INSTANTIATE_TEST_SUITE_P(
    Header, FirstDifference,
    testing::Values(
        difference_case{"IdSwapped", patched(0, hex("0010")), REFERENCE,
                        "id: got 0x0010, expected 0x1000 (the bytes of 0x1000 in little-endian order)"},
        difference_case{"IdOther", patched(0, hex("1234")), REFERENCE, "id: got 0x1234, expected 0x1000"},
        difference_case{"FlagsAA", patched(2, hex("8580")), REFERENCE,
                        "flags AA: got 0x8580 (QR AA RD RA), expected 0x8180 (QR RD RA)"},
        difference_case{"FlagsAAAndRcode", patched(2, hex("8582")), REFERENCE,
                        "flags AA, rcode: got 0x8582 (QR AA RD RA rcode 2), expected 0x8180 (QR RD RA)"},
        difference_case{"FlagsTC", patched(2, hex("8380")), REFERENCE,
                        "flags TC: got 0x8380 (QR TC RD RA), expected 0x8180 (QR RD RA)"},
        difference_case{"FlagsQRAndRD", patched(2, hex("0080")), REFERENCE,
                        "flags QR, RD: got 0x0080 (RA), expected 0x8180 (QR RD RA)"},
        difference_case{"FlagsOpcode", patched(2, hex("8980")), REFERENCE,
                        "flags opcode: got 0x8980 (QR opcode 1 RD RA), expected 0x8180 (QR RD RA)"},
        difference_case{"FlagsZ", patched(2, hex("81d0")), REFERENCE,
                        "flags Z: got 0x81d0 (QR RD RA Z 5), expected 0x8180 (QR RD RA)"},
        difference_case{"FlagsAll", hex("0000 0000 0000 0000 0000 0000"), hex("0000 ffff 0000 0000 0000 0000"),
                        "flags QR, opcode, AA, TC, RD, RA, Z, rcode: got 0x0000, expected 0xffff (QR opcode 15 AA "
                        "TC RD RA Z 7 rcode 15)"},
        difference_case{"ErrorReplyExpected", REFERENCE, hex("1000 8181 0000 0000 0000 0000"),
                        "flags rcode: got 0x8180 (QR RD RA), expected 0x8181 (QR RD RA rcode 1)"},
        difference_case{"Qdcount", patched(4, hex("0000")), REFERENCE, "qdcount: got 0, expected 1"},
        difference_case{"AncountSwapped", patched(6, hex("0200")), REFERENCE,
                        "ancount: got 512, expected 2 (the bytes of 2 in little-endian order)"},
        difference_case{"Nscount", patched(8, hex("0001")), REFERENCE, "nscount: got 1, expected 0"},
        difference_case{"Arcount", patched(10, hex("0001")), REFERENCE, "arcount: got 1, expected 0"}),
    test_helpers::label_name{});

INSTANTIATE_TEST_SUITE_P(
    Records, FirstDifference,
    testing::Values(
        difference_case{"QuestionType", patched(23, hex("1c")), REFERENCE,
                        "question: got host.stu. AAAA IN, expected host.stu. A IN"},
        difference_case{"QuestionName", patched(13, hex("48")), REFERENCE,
                        "question: got Host.stu. A IN, expected host.stu. A IN"},
        // A zero byte inside a label is shown, not dropped.
        difference_case{"QuestionNameZeroByte", patched(13, hex("00")), REFERENCE,
                        "question: got \\000ost.stu. A IN, expected host.stu. A IN"},
        difference_case{"AnswerName", patched(27, hex("11")), REFERENCE, "answer 1 name: got stu., expected host.stu."},
        difference_case{"AnswerType", patched(28, hex("001c")), REFERENCE,
                        "answer 1 type: got AAAA (28), expected A (1)"},
        difference_case{"AnswerClass", patched(30, hex("0003")), REFERENCE, "answer 1 class: got 3, expected 1 (IN)"},
        difference_case{"AnswerTtlLittleEndian", patched(32, hex("2c01 0000")), REFERENCE,
                        "answer 1 ttl: got 738263040, expected 300 (the bytes of 300 in little-endian order)"},
        difference_case{"SecondAnswerTtl", patched(48, hex("0000 0e10")), REFERENCE,
                        "answer 2 ttl: got 3600, expected 300"},
        difference_case{"AnswerRdlength", cat({HEADER, QUESTION, hex("c00c 0001 0001 0000 012c 0005 0a00 0001 00"),
                                               ANSWER_2}),
                        REFERENCE,
                        "answer 1 rdlength: got 5, expected 4 (the rdata of 5 bytes does not read as A: 1 byte after "
                        "the last field of A)"},
        difference_case{"SecondAnswerRdata", patched(57, hex("03")), REFERENCE,
                        "answer 2 rdata: got 10.0.0.3, expected 10.0.0.2"},
        difference_case{"MxPreferenceLittleEndian", patched(38, hex("0a00"), MX_REFERENCE), MX_REFERENCE,
                        "answer 1 rdata: got 2560 host.stu., expected 10 host.stu. (the preference: the bytes of 10 "
                        "in little-endian order)"},
        difference_case{"MxExchange", patched(41, hex("11"), MX_REFERENCE), MX_REFERENCE,
                        "answer 1 rdata: got 10 stu., expected 10 host.stu."},
        // An exchange whose label holds a zero byte reads in a message but
        // is no name of the type's fields: the rdata, names expanded, in the
        // generic form.
        difference_case{"MxExchangeZeroByte",
                        cat({MX_HEADER, MX_QUESTION, hex("c00c 000f 0001 0000 012c 0007 000a 0268 00c0 0c")}),
                        MX_REFERENCE,
                        "answer 1 rdata: got \\# 15 00 0a 02 68 00 04 68 6f 73 74 03 73 74 75 00, expected 10 "
                        "host.stu."},
        difference_case{"MxRdlengthPastItsName", patched(37, hex("05"), cat({MX_REFERENCE, hex("00")})),
                        MX_REFERENCE,
                        "answer 1 rdlength: got 5, expected 4 (the rdata of 5 bytes does not read as MX: 1 byte "
                        "after the last field of MX)"},
        difference_case{"TrailingBytes", cat({REFERENCE, hex("0000")}), REFERENCE,
                        "length: got 60 bytes, expected 58 bytes (2 bytes after the last record)"}),
    test_helpers::label_name{});

// An NS answer: the name server ns.stu. written as "ns" and a pointer to the
// question's stu. at 12; 38 bytes in all, the rdata from 33.
const bytes NS_REFERENCE = cat({hex("1000 8180 0001 0001 0000 0000 0373 7475 0000 0200 01"),
                                hex("c00c 0002 0001 0000 0e10 0005 026e 73c0 0c")});

// Where the rdata of the reply does not read, the line names the rdata and
// what in it does not read, or the rdlength that leaves it unreadable, the
// same kind of line for a type with names as for an address; got and
// expected never read the same.
INSTANTIATE_TEST_SUITE_P(
    UnreadableRdata, FirstDifference,
    testing::Values(
        difference_case{"NsPointerOffByOne", patched(37, hex("0d"), NS_REFERENCE), NS_REFERENCE,
                        "answer 1 rdata: got 5 bytes that do not read as NS, expected ns.stu. (the name server: a "
                        "length byte of 115 at offset 13, neither a label nor a pointer)"},
        difference_case{"NsPointerPastTheRdata", patched(37, hex("26"), cat({NS_REFERENCE, hex("00")})),
                        NS_REFERENCE,
                        "answer 1 rdata: got 5 bytes that do not read as NS, expected ns.stu. (the name server: a "
                        "pointer to offset 38, past the rdata)"},
        difference_case{"NsRdlengthPastTheMessage", patched(31, hex("8005"), NS_REFERENCE), NS_REFERENCE,
                        "answer 1 rdlength: got 32773, expected 5 (32773 bytes from byte 33, but the message ends at "
                        "byte 38)"},
        difference_case{"ARdlengthPastTheMessage", patched(36, hex("8004")), REFERENCE,
                        "answer 1 rdlength: got 32772, expected 4 (32772 bytes from byte 38, but the message ends at "
                        "byte 58)"},
        difference_case{"NsRdlengthSwapped", patched(31, hex("0500"), NS_REFERENCE), NS_REFERENCE,
                        "answer 1 rdlength: got 1280, expected 5 (the bytes of 5 in little-endian order)"},
        // A dot or a zero byte inside a label is shown escaped: one label
        // "host.stu" is not the two labels of host.stu.
        difference_case{"DotInsideALabel",
                        cat({HEADER, QUESTION, hex("0868 6f73 742e 7374 7500 0001 0001 0000 012c 0004 0a00 0001"),
                             ANSWER_2}),
                        REFERENCE, "answer 1 name: got host\\046stu., expected host.stu."},
        difference_case{"ZeroByteInsideALabel",
                        cat({HEADER, QUESTION,
                             hex("0468 6f00 7403 7374 7500 0001 0001 0000 012c 0004 0a00 0001"), ANSWER_2}),
                        REFERENCE, "answer 1 name: got ho\\000t.stu., expected host.stu."}),
    test_helpers::label_name{});

// Replies cut short: the field where the reply ends is named, with what it
// should have held.
INSTANTIATE_TEST_SUITE_P(
    Truncated, FirstDifference,
    testing::Values(
        difference_case{"ShorterThanHeader", cut(5), REFERENCE,
                        "not a DNS message: got 5 bytes, expected a message of 58 bytes (a DNS message begins with a "
                        "header of 12 bytes)"},
        difference_case{"NoByteAtAll", bytes{}, REFERENCE,
                        "not a DNS message: got 0 bytes, expected a message of 58 bytes (a DNS message begins with a "
                        "header of 12 bytes)"},
        difference_case{"HeaderAlone", cut(12), REFERENCE,
                        "question: got nothing (the message ends at byte 12, inside a name), expected host.stu. A IN"},
        difference_case{"InsideQuestionLabel", cut(20), REFERENCE,
                        "question: got nothing (the message ends at byte 20, inside a label), expected host.stu. A IN"},
        difference_case{"InsidePointer", cut(27), REFERENCE,
                        "answer 1 name: got nothing (the message ends at byte 27, inside a pointer), expected "
                        "host.stu."},
        difference_case{"BeforeClass", cut(30), REFERENCE,
                        "answer 1 class: got nothing (the message ends at byte 30), expected 1 (IN)"},
        difference_case{"InsideTtl", cut(34), REFERENCE,
                        "answer 1 ttl: got nothing (the message ends at byte 34), expected 300"},
        difference_case{"BetweenRecords", cut(42), REFERENCE,
                        "answer 2 name: got nothing (the message ends at byte 42, inside a name), expected host.stu."},
        difference_case{"InsideRdata", cut(56), REFERENCE,
                        "answer 2 rdata: got nothing (4 bytes from byte 54, but the message ends at byte 56), "
                        "expected 10.0.0.2"},
        difference_case{"PointerLoop", patched(27, hex("1a")), REFERENCE,
                        "answer 1 name: got nothing (pointers that go round a loop), expected host.stu."},
        difference_case{"PointerPastTheEnd", patched(27, hex("ff")), REFERENCE,
                        "answer 1 name: got nothing (a pointer to offset 255, past the message), expected host.stu."}),
    test_helpers::label_name{});

// The same records with names written otherwise: the line says where each
// message writes the name, with both offsets.
INSTANTIATE_TEST_SUITE_P(
    Compression, FirstDifference,
    testing::Values(
        difference_case{"OwnerWrittenWhole",
                        cat({HEADER, QUESTION, hex("0468 6f73 7403 7374 7500 0001 0001 0000 012c 0004 0a00 0001"),
                             ANSWER_2}),
                        REFERENCE,
                        "same records, other name compression: answer 1 name writes host.stu. whole at offset 26, "
                        "the reference points to offset 12"},
        difference_case{"OwnerPointedToWhereTheReferenceWritesIt", REFERENCE,
                        cat({HEADER, QUESTION, hex("0468 6f73 7403 7374 7500 0001 0001 0000 012c 0004 0a00 0001"),
                             ANSWER_2}),
                        "same records, other name compression: answer 1 name points to offset 12, the reference "
                        "writes it whole at offset 26"},
        difference_case{"LabelsThenPointer",
                        cat({HEADER, QUESTION, hex("0468 6f73 74c0 1100 0100 0100 0001 2c00 040a 0000 01"),
                             ANSWER_2}),
                        REFERENCE,
                        "same records, other name compression: answer 1 name writes host. at offset 26 and points "
                        "to offset 17, the reference points to offset 12"},
        difference_case{"SecondRecordPointsElsewhere",
                        cat({HEADER, QUESTION, hex("0468 6f73 7403 7374 7500 0001 0001 0000 012c 0004 0a00 0001"),
                             hex("c01a 0001 0001 0000 012c 0004 0a00 0002")}),
                        cat({HEADER, QUESTION, hex("0468 6f73 7403 7374 7500 0001 0001 0000 012c 0004 0a00 0001"),
                             ANSWER_2}),
                        "same records, other name compression: answer 2 name points to offset 26, the reference "
                        "points to offset 12"},
        difference_case{"RdataNameWhole",
                        cat({MX_HEADER, MX_QUESTION,
                             hex("c00c 000f 0001 0000 012c 000c 000a 0468 6f73 7403 7374 7500")}),
                        MX_REFERENCE,
                        "same records, other name compression: answer 1 rdata writes host.stu. whole at offset 40, "
                        "the reference points to offset 12"}),
    test_helpers::label_name{});

TEST(CompareReply, SameBytesHaveNoDifference)
{
    EXPECT_FALSE(compare_reply(REFERENCE, REFERENCE).has_value());
}

// A finding without values is its words alone; values and a note are shown
// as the verdict line gives them.
TEST(CompareReply, DescriptionShowsValuesAndNote)
{
    EXPECT_EQ(describe_difference({"answer 1 ttl", "1006632960", "60", "the bytes of 60 in little-endian order"}),
              "answer 1 ttl: got 1006632960, expected 60 (the bytes of 60 in little-endian order)");
    EXPECT_EQ(describe_difference({"same records, other name compression: x", {}, {}, {}}),
              "same records, other name compression: x");
}

// A count of one byte is "1 byte" where the walk says why it stopped.
TEST(MessageWalk, OneByteIsOneByte)
{
    const bytes one_byte_rdata = patched(52, hex("0001"), cut(54));
    const walked_message walked = walk_message(one_byte_rdata);
    ASSERT_TRUE(walked.stop);
    EXPECT_EQ(walked.stop->fault, "1 byte from byte 54, but the message ends at byte 54");
}

} // namespace
