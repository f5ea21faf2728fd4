// The field walk over a DNS message: every field of a reply named, valued
// and given its section, in wire order; names label by label and pointers
// with where they point; rdata by its type's fields; and where a damaged
// message stops reading, with why. For any bytes, every byte lies in
// exactly one field or in the unread rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "field_cover.h"
#include "gtest_helpers.h"
#include "message_fields.h"

namespace {

using test_helpers::bytes;
using test_helpers::cat;
using test_helpers::hex;

//   0 header: xid 0x1000, flags 85 80, qdcount 1, ancount 1
//  12 question host.stu. A IN
//  30 answer 1: c0 0c, A, IN, TTL 300, 10.0.0.1        46 bytes in all
const bytes A_REPLY = hex("1000 8580 0001 0001 0000 0000"
                          "0468 6f73 7403 7374 7500 0001 0001"
                          "c00c 0001 0001 0000 012c 0004 0a00 0001");

struct listed_field {
    std::size_t offset;
    std::size_t length;
    std::string name;
    std::string value;
    std::string rfc;
};

std::vector<listed_field> listed(const dns_fields& walk)
{
    std::vector<listed_field> out;
    for (const dns_field& f : walk.fields)
        out.push_back({f.offset, f.length, f.name, f.value, f.rfc});
    return out;
}

void expect_fields(const dns_fields& walk, const std::vector<listed_field>& expected)
{
    const auto got = listed(walk);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE("field " + std::to_string(i) + ", " + expected[i].name);
        EXPECT_EQ(got[i].offset, expected[i].offset);
        EXPECT_EQ(got[i].length, expected[i].length);
        EXPECT_EQ(got[i].name, expected[i].name);
        EXPECT_EQ(got[i].value, expected[i].value);
        EXPECT_EQ(got[i].rfc, expected[i].rfc);
    }
}

TEST(DnsFields, NameEveryFieldOfAReplyInWireOrder)
{
    const dns_fields walk = walk_dns_fields(A_REPLY);
    EXPECT_FALSE(walk.stop.has_value());
    expect_fields(walk, {
                            {0, 2, "id", "0x1000", "RFC 1035 4.1.1"},
                            {2, 2, "flags", "0x8580 (QR AA RD RA)", "RFC 1035 4.1.1"},
                            {4, 2, "qdcount", "1", "RFC 1035 4.1.1"},
                            {6, 2, "ancount", "1", "RFC 1035 4.1.1"},
                            {8, 2, "nscount", "0", "RFC 1035 4.1.1"},
                            {10, 2, "arcount", "0", "RFC 1035 4.1.1"},
                            {12, 5, "question name label 1", "length 4: host", "RFC 1035 4.1.2"},
                            {17, 4, "question name label 2", "length 3: stu", "RFC 1035 4.1.2"},
                            {21, 1, "question name label 3", "0: the root, which ends the name", "RFC 1035 4.1.2"},
                            {22, 2, "question type", "A (1)", "RFC 1035 4.1.2"},
                            {24, 2, "question class", "1 (IN)", "RFC 1035 4.1.2"},
                            {26, 2, "answer 1 name pointer", "c0 0c: pointer to offset 12, host.stu.",
                             "RFC 1035 4.1.4"},
                            {28, 2, "answer 1 type", "A (1)", "RFC 1035 4.1.3"},
                            {30, 2, "answer 1 class", "1 (IN)", "RFC 1035 4.1.3"},
                            {32, 4, "answer 1 ttl", "300 seconds", "RFC 1035 4.1.3"},
                            {36, 2, "answer 1 rdlength", "4 bytes", "RFC 1035 4.1.3"},
                            {38, 4, "answer 1 rdata address", "10.0.0.1", "RFC 1035 3.4.1"},
                        });
    const dns_field& pointer = walk.fields[11];
    EXPECT_EQ(pointer.kind, dns_field_kind::pointer);
    ASSERT_TRUE(pointer.target.has_value());
    EXPECT_EQ(*pointer.target, 12u);
    EXPECT_EQ(pointer.stands_for, hex("0468 6f73 7403 7374 7500"));
    EXPECT_EQ(walk.fields[14].kind, dns_field_kind::ttl);
    EXPECT_EQ(walk.fields[14].number, 300u);
    EXPECT_EQ(walk.fields[14].part, dns_part::answer);
    // What a grader's line names for a difference in each.
    EXPECT_EQ(walk.fields[2].item, "qdcount");
    EXPECT_EQ(walk.fields[7].item, "question");
    EXPECT_EQ(walk.fields[9].item, "question");
    EXPECT_EQ(walk.fields[11].item, "answer 1 name");
    EXPECT_EQ(walk.fields[14].item, "answer 1 ttl");
    EXPECT_EQ(walk.fields[16].item, "answer 1 rdata");
}

// An MX answer whose exchange is labels and a pointer, and an SOA in the
// authority section whose two names point back and whose times are seconds.
//   0 header: qdcount 1, ancount 1, nscount 1
//  12 question stu. MX IN (name 12 to 17)
//  21 answer 1: c0 0c MX IN 60, rdlength 7: preference 10, "mx" c0 0c
//  40 authority 1: c0 0c SOA IN 60, rdlength 27: "ns" c0 0c, c0 0c,
//     serial 7, refresh 3600, retry 600, expire 86400, minimum 1
const bytes MX_SOA_REPLY = hex("1000 8180 0001 0001 0001 0000"
                               "0373 7475 00 000f 0001"
                               "c00c 000f 0001 0000 003c 0007 000a 026d 78c0 0c"
                               "c00c 0006 0001 0000 003c 001b 026e 73c0 0cc0 0c"
                               "0000 0007 0000 0e10 0000 0258 0001 5180 0000 0001");

TEST(DnsFields, NameTheFieldsOfRdataByTheRowOfItsType)
{
    const dns_fields walk = walk_dns_fields(MX_SOA_REPLY);
    EXPECT_FALSE(walk.stop.has_value()) << walk.stop->reason;
    EXPECT_EQ(field_cover_fault(MX_SOA_REPLY, walk), "");
    std::vector<listed_field> rdata;
    for (const listed_field& f : listed(walk))
        if (f.name.find(" rdata") != std::string::npos)
            rdata.push_back(f);
    const std::vector<listed_field> expected{
        {33, 2, "answer 1 rdata preference", "10", "RFC 1035 3.3.9"},
        {35, 3, "answer 1 rdata exchange name label 1", "length 2: mx", "RFC 1035 3.3.9"},
        {38, 2, "answer 1 rdata exchange name pointer", "c0 0c: pointer to offset 12, stu.", "RFC 1035 4.1.4"},
        {52, 3, "authority 1 rdata primary name label 1", "length 2: ns", "RFC 1035 3.3.13"},
        {55, 2, "authority 1 rdata primary name pointer", "c0 0c: pointer to offset 12, stu.", "RFC 1035 4.1.4"},
        {57, 2, "authority 1 rdata mailbox name pointer", "c0 0c: pointer to offset 12, stu.", "RFC 1035 4.1.4"},
        {59, 4, "authority 1 rdata serial", "7", "RFC 1035 3.3.13"},
        {63, 4, "authority 1 rdata refresh", "3600 seconds", "RFC 1035 3.3.13"},
        {67, 4, "authority 1 rdata retry", "600 seconds", "RFC 1035 3.3.13"},
        {71, 4, "authority 1 rdata expire", "86400 seconds", "RFC 1035 3.3.13"},
        {75, 4, "authority 1 rdata minimum", "1 second", "RFC 1035 3.3.13"},
    };
    ASSERT_EQ(rdata.size(), expected.size());
    for (std::size_t i = 0; i < rdata.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(rdata[i].offset, expected[i].offset);
        EXPECT_EQ(rdata[i].length, expected[i].length);
        EXPECT_EQ(rdata[i].name, expected[i].name);
        EXPECT_EQ(rdata[i].value, expected[i].value);
        EXPECT_EQ(rdata[i].rfc, expected[i].rfc);
    }
}

// Where a message stops reading: the fields before it, then the stop with
// its offset, why, and the field that could not be read.
struct stop_case {
    const char* label;
    bytes message;
    std::size_t fields;      // read before the stop
    std::size_t offset;      // the stop's
    std::string reason;
    std::string what;
};

class WhereTheWalkStops : public testing::TestWithParam<stop_case> {};

TEST_P(WhereTheWalkStops, AfterTheFieldsThatRead)
{
    const stop_case& c = GetParam();
    const dns_fields walk = walk_dns_fields(c.message);
    EXPECT_EQ(field_cover_fault(c.message, walk), "");
    EXPECT_EQ(walk.fields.size(), c.fields);
    ASSERT_TRUE(walk.stop.has_value());
    EXPECT_EQ(walk.stop->offset, c.offset);
    EXPECT_EQ(walk.stop->reason, c.reason);
    EXPECT_EQ(walk.stop->what, c.what);
}

const bytes HEADER_1_1 = hex("1000 8180 0001 0001 0000 0000");
const bytes QUESTION = hex("0468 6f73 7403 7374 7500 0001 0001");

INSTANTIATE_TEST_SUITE_P(
    Damage, WhereTheWalkStops,
    testing::Values(
        stop_case{"ShorterThanAHeader", hex("1000 8180 00"), 2, 4, "the message ends at byte 5", "qdcount"},
        stop_case{"InsideTheSecondLabel", cat({HEADER_1_1, hex("0468 6f73 7403 7374")}), 7, 17,
                  "the message ends at byte 20, inside a label", "question name"},
        stop_case{"BeforeTheClass", cat({HEADER_1_1, hex("0468 6f73 7403 7374 7500 0001")}), 10, 24,
                  "the message ends at byte 24", "question class"},
        stop_case{"PointerPastTheMessage", cat({HEADER_1_1, QUESTION, hex("0161 c0ff")}), 12, 28,
                  "a pointer to offset 255, past the message", "answer 1 name"},
        stop_case{"PointerToItself", cat({HEADER_1_1, QUESTION, hex("c01a")}), 11, 26,
                  "pointers that go round a loop", "answer 1 name"},
        stop_case{"LabelTypeUndefined", cat({HEADER_1_1, QUESTION, hex("4161")}), 11, 26,
                  "a length byte of 65 at offset 26, neither a label nor a pointer", "answer 1 name"},
        stop_case{"RdataPastTheMessage", cat({HEADER_1_1, QUESTION, hex("c00c 0001 0001 0000 012c 0004 0a00")}),
                  16, 38, "4 bytes from byte 38, but the message ends at byte 40", "answer 1 rdata"},
        stop_case{"BytesAfterTheLastRecord", cat({HEADER_1_1, QUESTION, hex("c00c 0001 0001 0000 012c 0004 0a00 0001"),
                                                  hex("ffff")}),
                  17, 42, "2 bytes follow the entries that the counts announce", ""}),
    test_helpers::label_name{});

// Rdata that does not read as its type is one field with why, and the walk
// goes on to the next record, which its rdlength places.
TEST(DnsFields, GoOnPastRdataThatDoesNotReadAsItsType)
{
    // answer 1: NS, rdlength 3, "02 6e 73" (a name with no end in the
    // rdata); answer 2: A with rdlength 0.
    const bytes reply = cat({hex("1000 8180 0001 0002 0000 0000"), QUESTION,
                             hex("c00c 0002 0001 0000 0e10 0003 026e 73"), hex("c00c 0001 0001 0000 0e10 0000")});
    const dns_fields walk = walk_dns_fields(reply);
    EXPECT_EQ(field_cover_fault(reply, walk), "");
    EXPECT_FALSE(walk.stop.has_value());
    std::vector<const dns_field*> unread;
    for (const dns_field& f : walk.fields)
        if (!f.fault.empty())
            unread.push_back(&f);
    ASSERT_EQ(unread.size(), 2u);
    EXPECT_EQ(unread[0]->name, "answer 1 rdata");
    EXPECT_EQ(unread[0]->offset, 38u);
    EXPECT_EQ(unread[0]->length, 3u);
    EXPECT_EQ(unread[0]->value, "\\# 3 02 6e 73");
    EXPECT_EQ(unread[0]->fault, "the name server: the rdata ends at byte 41, inside a name");
    EXPECT_EQ(unread[1]->name, "answer 2 rdata");
    EXPECT_EQ(unread[1]->length, 0u);
    EXPECT_EQ(unread[1]->fault, "the address: the rdata ends at byte 53");
}

// The rdata of each known type names the section that defines it, the
// rdata of an unknown type the record's section; its first field shown by
// its kind.
struct rdata_rfc_case {
    const char* label;
    const char* type;  // the type code, in hex
    const char* rdata; // rdlength and rdata, in hex
    std::string value; // the first field's value
    std::string rfc;
};

class RdataSection : public testing::TestWithParam<rdata_rfc_case> {};

TEST_P(RdataSection, IsTheTypesOwn)
{
    const rdata_rfc_case& c = GetParam();
    const bytes reply = cat({hex("1000 8180 0001 0001 0000 0000"), QUESTION, hex("c00c"), hex(c.type),
                             hex("0001 0000 0e10"), hex(c.rdata)});
    const dns_fields walk = walk_dns_fields(reply);
    EXPECT_EQ(field_cover_fault(reply, walk), "");
    const auto first = std::find_if(walk.fields.begin(), walk.fields.end(),
                                    [](const dns_field& f) { return f.name.starts_with("answer 1 rdata"); });
    ASSERT_NE(first, walk.fields.end());
    EXPECT_EQ(first->value, c.value);
    EXPECT_EQ(first->rfc, c.rfc);
    EXPECT_EQ(first->fault, "");
}

INSTANTIATE_TEST_SUITE_P(
    EveryType, RdataSection,
    testing::Values(rdata_rfc_case{"A", "0001", "0004 0a00 0001", "10.0.0.1", "RFC 1035 3.4.1"},
                    rdata_rfc_case{"NS", "0002", "0004 026e 7300", "length 2: ns", "RFC 1035 3.3.11"},
                    rdata_rfc_case{"CNAME", "0005", "0004 026e 7300", "length 2: ns", "RFC 1035 3.3.1"},
                    rdata_rfc_case{"SOA", "0006", "0016 0000 0000 0007 0000 0e10 0000 0258 0001 5180 0000 0001",
                                   "0: the root, which ends the name", "RFC 1035 3.3.13"},
                    rdata_rfc_case{"PTR", "000c", "0004 026e 7300", "length 2: ns", "RFC 1035 3.3.12"},
                    rdata_rfc_case{"MX", "000f", "0003 000a 00", "10", "RFC 1035 3.3.9"},
                    rdata_rfc_case{"AAAA", "001c", "0010 2001 0db8 0000 0000 0000 0000 0000 0001", "2001:db8::1",
                                   "RFC 3596 2.2"},
                    rdata_rfc_case{"Unknown", "0063", "0002 abcd", "\\# 2 ab cd", "RFC 1035 4.1.3"}),
    test_helpers::label_name{});

// An unknown type's rdata is one field in the generic form; a label holding
// a dot or an unprintable byte is shown so that it reads as one label.
TEST(DnsFields, ShowUnknownRdataGenericallyAndLabelsUnambiguously)
{
    const bytes reply = cat({hex("1000 8180 0001 0001 0000 0000"), hex("0361 2e01 00 0063 0001"),
                             hex("c00c 0063 0001 0000 0001 0002 abcd")});
    const dns_fields walk = walk_dns_fields(reply);
    EXPECT_EQ(field_cover_fault(reply, walk), "");
    EXPECT_EQ(walk.fields[6].value, "length 3: a\\046\\001");
    EXPECT_EQ(walk.fields[8].value, "99");
    EXPECT_EQ(walk.fields.back().name, "answer 1 rdata");
    EXPECT_EQ(walk.fields.back().value, "\\# 2 ab cd");
    EXPECT_EQ(walk.fields.back().fault, "");
}

// Every cut of a reply, and every reply with one byte changed to each of a
// few telling values, is covered field by field up to its stop.
TEST(DnsFields, CoverEveryByteOfCutAndDamagedReplies)
{
    for (const bytes& reply : {A_REPLY, MX_SOA_REPLY}) {
        for (std::size_t length = 0; length <= reply.size(); ++length) {
            const std::span<const std::uint8_t> cut(reply.data(), length);
            ASSERT_EQ(field_cover_fault(cut, walk_dns_fields(cut)), "") << "cut at " << length;
        }
        for (std::size_t at = 0; at < reply.size(); ++at) {
            for (const std::uint8_t value : {0x00, 0x01, 0x3f, 0x40, 0xc0, 0xff}) {
                bytes damaged = reply;
                damaged[at] = value;
                ASSERT_EQ(field_cover_fault(damaged, walk_dns_fields(damaged)), "")
                    << "byte " << at << " set to " << unsigned{value};
            }
        }
    }
}

} // namespace
