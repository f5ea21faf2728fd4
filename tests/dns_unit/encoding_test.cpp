// Record encoding into wire form (RFC 1035 section 4.1.3) and name compression
// (section 4.1.4): `compress` for one name, `append_rr` for one record at the
// end of a message being built.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "domain.h"
#include "encoding.h"
#include "message.h"
#include "record_table.h"
#include "test_support.h"

namespace {

using namespace test_support;

std::string to_hex(const bytes& data)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i)
            out << ' ';
        static const char digits[] = "0123456789ABCDEF";
        out << digits[data[i] >> 4] << digits[data[i] & 15];
    }
    return out.str();
}

// One stored record from one line of record text, through the mappings
// compiler and loader, so that its rdata is laid out as a loaded table's.
// The record's bytes are kept for the whole test program.
resource_record record_from_text(const std::string& line)
{
    const record_table table = compile_table(line + "\n", "inline.zone");
    EXPECT_EQ(table.entries.size(), 1u) << line;
    if (table.entries.size() != 1)
        return resource_record{};
    const resource_record r = record_at(table, 0);
    return make_record(copy_bytes(r.name), r.type, r.ttl, copy_bytes(r.rdata));
}

// A copy of the record with bytes of its own, to compare the record with
// after it has been used.
resource_record copy_record(const resource_record& r)
{
    return make_record(copy_bytes(r.name), r.type, r.ttl, copy_bytes(r.rdata));
}

bool same_record(const resource_record& a, const resource_record& b)
{
    return std::ranges::equal(a.name, b.name) && a.type == b.type && a.ttl == b.ttl && a.rdlength == b.rdlength &&
           std::ranges::equal(a.rdata, b.rdata);
}

// A message holding a header (xid, flags 0x0100, qdcount 1) and one question
// for the dotted `name`; gives the offset right after QCLASS.
std::size_t put_query(message_buffer& buffer, const std::string& name, std::uint16_t qtype,
                      std::uint16_t xid = 0x1234)
{
    return test_support::put_query(buffer, wire_name(name), qtype, xid);
}

void put_bytes(message_buffer& buffer, std::size_t at, const bytes& data)
{
    ASSERT_LE(at + data.size(), buffer.size());
    std::copy(data.begin(), data.end(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
}

bytes slice(const message_buffer& buffer, std::size_t from, std::size_t to)
{
    return bytes(buffer.begin() + static_cast<std::ptrdiff_t>(from), buffer.begin() + static_cast<std::ptrdiff_t>(to));
}

// No tracing, no record display: only the bytes matter here.
class EncodingTest : public testing::Test {};

// ---------------------------------------------------------------------------
// compress
// ---------------------------------------------------------------------------

struct placed_bytes {
    std::size_t offset;
    std::string hex_bytes; // written there before the search
};

struct compress_case {
    const char* label;
    const char* question;          // question name at offset 12
    std::vector<placed_bytes> put; // further bytes in the message
    std::size_t search_length;
    const char* name;
    const char* expected;
};

void PrintTo(const compress_case& c, std::ostream* os)
{
    *os << c.label;
}

class Compress : public EncodingTest, public ::testing::WithParamInterface<compress_case> {};

TEST_P(Compress, EncodesAgainstMessage)
{
    const compress_case& c = GetParam();
    message_buffer buffer{};
    put_query(buffer, c.question, TYPE_A);
    for (const placed_bytes& p : c.put)
        put_bytes(buffer, p.offset, hex(p.hex_bytes));
    const message_buffer before = buffer;
    const bytes name = wire_name(c.name);
    const std::vector<std::uint8_t> got =
        compress(std::span<const std::uint8_t>(buffer.data(), c.search_length), name);
    EXPECT_EQ(to_hex(got), to_hex(hex(c.expected)));
    EXPECT_EQ(buffer, before) << "compress must not change the message";
}

// example.com. at offset 12 is 07 65 78 61 6D 70 6C 65 03 63 6F 6D 00: its
// suffix com. stands at 20 (0x14). The question takes offsets 12..28.
const char* const EXAMPLE_COM = "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00";

INSTANTIATE_TEST_SUITE_P(
    Names, Compress,
    ::testing::Values(
        compress_case{"whole_name_is_pointer_alone", "example.com.", {}, 29, "example.com.", "C0 0C"},
        compress_case{"leading_label_then_pointer", "example.com.", {}, 29, "www.example.com.",
                      "03 77 77 77 C0 0C"},
        compress_case{"only_last_label_shared", "example.com.", {}, 29, "mail.other.com.",
                      "04 6D 61 69 6C 05 6F 74 68 65 72 C0 14"},
        // A suffix found inside another name counts: com. within example.com.
        compress_case{"suffix_inside_other_name", "example.com.", {}, 29, "com.", "C0 14"},
        compress_case{"found_nowhere_written_whole", "example.com.", {}, 29, "x.org.",
                      "01 78 03 6F 72 67 00"},
        // The root is never searched for, though zero bytes are everywhere.
        compress_case{"root_never_pointer", "example.com.", {}, 29, ".", "00"},
        // Offsets of 256 and more carry their high bits in the first byte.
        compress_case{"offset_300", "x.org.", {{300, EXAMPLE_COM}}, 313, "example.com.", "C1 2C"},
        compress_case{"offset_300_with_label", "x.org.", {{300, EXAMPLE_COM}}, 313, "www.example.com.",
                      "03 77 77 77 C1 2C"},
        // The lowest of several occurrences wins.
        compress_case{"lowest_offset_wins", "x.org.", {{100, EXAMPLE_COM}, {40, EXAMPLE_COM}}, 200,
                      "example.com.", "C0 28"},
        // The longest suffix is tried first, even if a shorter one stands earlier.
        compress_case{"longest_suffix_first", "x.org.", {{30, "01 63 00"}, {60, "01 62 01 63 00"}}, 100,
                      "a.b.c.", "01 61 C0 3C"},
        // At 40 the message holds mail.example.com. only in compressed form
        // (04 mail C0 0C): it is not found, and the search goes on with
        // example.com., found literally in the question.
        compress_case{"only_literal_occurrences", "example.com.", {{40, "04 6D 61 69 6C C0 0C"}}, 60,
                      "a.mail.example.com.", "01 61 04 6D 61 69 6C C0 0C"},
        // A match must lie wholly inside the search length...
        compress_case{"match_cut_by_search_length", "x.org.", {{100, EXAMPLE_COM}}, 112, "example.com.",
                      "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"},
        // ...and ending at its last byte is enough.
        compress_case{"match_ending_at_search_end", "x.org.", {{100, EXAMPLE_COM}}, 113, "example.com.",
                      "C0 64"},
        // Bytes past the search length are not looked at, even the question.
        compress_case{"search_length_excludes_question", "example.com.", {}, 12, "example.com.",
                      "07 65 78 61 6D 70 6C 65 03 63 6F 6D 00"},
        // Any bytes count, not only names that were written as names: here
        // 03 63 6F 6D 00 follows two bytes of other data.
        compress_case{"plain_byte_search", "x.org.", {{50, "FF 7F 03 63 6F 6D 00"}}, 60, "mail.com.",
                      "04 6D 61 69 6C C0 34"},
        // Case counts: EXAMPLE.com. shares only com. with the question.
        compress_case{"case_sensitive", "example.com.", {}, 29, "EXAMPLE.com.",
                      "07 45 58 41 4D 50 4C 45 C0 14"},
        // The header is never searched: its flags and counts change once the
        // records are written. XID 0x1201 and flags 0x0100 put 01 01 00 at
        // offset 1, which would be the name \001. ...
        compress_case{"header_never_searched", "x.org.", {{0, "12 01"}}, 40, "\001.", "01 01 00"},
        // ...so the first occurrence from the question on wins,
        compress_case{"header_skipped_for_later_occurrence", "x.org.", {{0, "12 01"}, {30, "01 01 00"}}, 40,
                      "\001.", "C0 1E"},
        // and a match at offset 12, the first byte searched, still counts.
        compress_case{"question_at_12_searched", "x.org.", {}, 19, "x.org.", "C0 0C"}),
    label_name{});

// ---------------------------------------------------------------------------
// append_rr
// ---------------------------------------------------------------------------

// The worked example: the NS record of example.com. behind the question for
// example.com. NS.
TEST_F(EncodingTest, NsExampleByteForByte)
{
    message_buffer buffer{};
    const std::size_t end = put_query(buffer, "example.com.", TYPE_NS);
    ASSERT_EQ(end, 29u);
    const resource_record ns = record_from_text("example.com. 60 NS ns.example.com.");
    const auto length = append_rr(buffer, end, ns, true);
    ASSERT_TRUE(length.has_value());
    EXPECT_EQ(*length, 46u);
    EXPECT_EQ(to_hex(slice(buffer, 29, 46)), "C0 0C 00 02 00 01 00 00 00 3C 00 05 02 6E 73 C0 0C");
    EXPECT_EQ(slice(buffer, 46, BUFFER_LENGTH), bytes(BUFFER_LENGTH - 46, 0)) << "bytes written past the record";
}

struct append_case {
    const char* label;
    const char* question; // question name, type A
    const char* record;   // one line of record text
    bool compression;
    const char* expected; // the record's bytes right after the question
};

void PrintTo(const append_case& c, std::ostream* os)
{
    *os << c.label;
}

class AppendRecord : public EncodingTest, public ::testing::WithParamInterface<append_case> {};

TEST_P(AppendRecord, WritesWireForm)
{
    const append_case& c = GetParam();
    message_buffer buffer{};
    const std::size_t end = put_query(buffer, c.question, TYPE_A);
    const resource_record record = record_from_text(c.record);
    const resource_record stored = copy_record(record);
    const bytes expected = hex(c.expected);
    const auto length = append_rr(buffer, end, record, c.compression);
    ASSERT_TRUE(length.has_value());
    EXPECT_EQ(*length, end + expected.size());
    EXPECT_EQ(to_hex(slice(buffer, end, end + expected.size())), to_hex(expected));
    EXPECT_TRUE(same_record(record, stored)) << "the stored record was changed";
}

// Offsets in the expectations: the question name starts at 12, so with
// question stu. (03 73 74 75 00) the name stu. is at 0x0C; with question
// x.org. (7 bytes) the message before the record is 23 bytes long.
INSTANTIATE_TEST_SUITE_P(
    Types, AppendRecord,
    ::testing::Values(
        // A and AAAA: RDATA copied as stored; TYPE, CLASS 1, TTL big-endian.
        append_case{"A_copied", "stu.", "stu. 16909060 A 10.20.30.40", true,
                    "C0 0C 00 01 00 01 01 02 03 04 00 04 0A 14 1E 28"},
        append_case{"AAAA_copied", "stu.", "stu. 300 AAAA 2001:db8::1", true,
                    "C0 0C 00 1C 00 01 00 00 01 2C 00 10 20 01 0D B8 00 00 00 00 00 00 00 00 00 00 00 01"},
        // An A record of 127.0.0.1 is copied like any other.
        append_case{"A_loopback_copied", "stu.", "stu. 300 A 127.0.0.1", true,
                    "C0 0C 00 01 00 01 00 00 01 2C 00 04 7F 00 00 01"},
        // RDLENGTH is the size of the name as written, not the stored one.
        append_case{"NS_compressed", "stu.", "stu. 60 NS ns.stu.", true,
                    "C0 0C 00 02 00 01 00 00 00 3C 00 05 02 6E 73 C0 0C"},
        append_case{"PTR_compressed", "stu.", "r.stu. 60 PTR host.stu.", true,
                    "01 72 C0 0C 00 0C 00 01 00 00 00 3C 00 07 04 68 6F 73 74 C0 0C"},
        // An owner written whole (at 23); its target is a suffix of it and
        // points into it: zone.test. at 23 + 6 = 29 (0x1D).
        append_case{"CNAME_target_points_into_owner", "x.org.", "alias.zone.test. 60 CNAME zone.test.", true,
                    "05 61 6C 69 61 73 04 7A 6F 6E 65 04 74 65 73 74 00 00 05 00 01 00 00 00 3C 00 02 C0 1D"},
        // When the same bytes stand earlier, the earlier occurrence wins.
        append_case{"CNAME_target_earlier_occurrence", "zone.test.", "alias.zone.test. 60 CNAME zone.test.",
                    true, "05 61 6C 69 61 73 C0 0C 00 05 00 01 00 00 00 3C 00 02 C0 0C"},
        // MX: preference big-endian (258 = 01 02), then the exchange.
        append_case{"MX_preference_big_endian", "stu.", "stu. 60 MX 258 mail.stu.", true,
                    "C0 0C 00 0F 00 01 00 00 00 3C 00 09 01 02 04 6D 61 69 6C C0 0C"},
        // SOA: both names compressed, then serial, refresh, retry, expire,
        // minimum, each big-endian (serial 16909060 = 01 02 03 04).
        append_case{"SOA_compressed_numbers_big_endian", "stu.",
                    "stu. 300 SOA ns.stu. admin.stu. 16909060 3600 600 86400 300", true,
                    "C0 0C 00 06 00 01 00 00 01 2C 00 21"
                    " 02 6E 73 C0 0C 05 61 64 6D 69 6E C0 0C"
                    " 01 02 03 04 00 00 0E 10 00 00 02 58 00 01 51 80 00 00 01 2C"},
        // The mailbox is compressed against the message before RDLENGTH only,
        // so it never points into its own record's primary name, which here
        // holds other.net. literally.
        append_case{"SOA_mailbox_not_into_own_primary", "x.org.",
                    "zone.test. 60 SOA ns.other.net. admin.other.net. 1 2 3 4 5", true,
                    "04 7A 6F 6E 65 04 74 65 73 74 00 00 06 00 01 00 00 00 3C 00 33"
                    " 02 6E 73 05 6F 74 68 65 72 03 6E 65 74 00"
                    " 05 61 64 6D 69 6E 05 6F 74 68 65 72 03 6E 65 74 00"
                    " 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05"},
        // But the mailbox may point into this record's own owner name.
        append_case{"SOA_names_point_into_own_owner", "x.org.",
                    "zone.test. 60 SOA ns.zone.test. admin.zone.test. 1 2 3 4 5", true,
                    "04 7A 6F 6E 65 04 74 65 73 74 00 00 06 00 01 00 00 00 3C 00 21"
                    " 02 6E 73 C0 17 05 61 64 6D 69 6E C0 17"
                    " 00 00 00 01 00 00 00 02 00 00 00 03 00 00 00 04 00 00 00 05"},
        // Compression off: every name whole, even where the message holds it.
        append_case{"uncompressed_NS", "stu.", "stu. 60 NS ns.stu.", false,
                    "03 73 74 75 00 00 02 00 01 00 00 00 3C 00 08 02 6E 73 03 73 74 75 00"},
        append_case{"uncompressed_MX", "stu.", "stu. 60 MX 258 mail.stu.", false,
                    "03 73 74 75 00 00 0F 00 01 00 00 00 3C 00 0C 01 02 04 6D 61 69 6C 03 73 74 75 00"},
        append_case{"uncompressed_SOA", "stu.", "stu. 300 SOA ns.stu. admin.stu. 16909060 3600 600 86400 300",
                    false,
                    "03 73 74 75 00 00 06 00 01 00 00 01 2C 00 27"
                    " 02 6E 73 03 73 74 75 00 05 61 64 6D 69 6E 03 73 74 75 00"
                    " 01 02 03 04 00 00 0E 10 00 00 02 58 00 01 51 80 00 00 01 2C"},
        // The root as owner is one zero byte, never a pointer.
        append_case{"root_owner_whole", "stu.", ". 60 NS a.root-servers.net.", true,
                    "00 00 02 00 01 00 00 00 3C 00 14 01 61 0C 72 6F 6F 74 2D 73 65 72 76 65 72 73 03 6E 65 74 00"}),
    label_name{});

// The same MX record twice in one message: the same preference bytes both
// times, and the stored record keeps its own layout.
TEST_F(EncodingTest, MxAppendedTwiceKeepsPreference)
{
    message_buffer buffer{};
    const std::size_t end = put_query(buffer, "stu.", TYPE_MX);
    const resource_record mx = record_from_text("stu. 60 MX 258 mail.stu.");
    const resource_record stored = copy_record(mx);
    const auto first = append_rr(buffer, end, mx, true);
    ASSERT_TRUE(first.has_value());
    const auto second = append_rr(buffer, *first, mx, true);
    ASSERT_TRUE(second.has_value());
    // The owner points at the question; the exchange's mail.stu. stands only
    // in compressed form in the first record, so it is compressed the same.
    const bytes expected = hex("C0 0C 00 0F 00 01 00 00 00 3C 00 09 01 02 04 6D 61 69 6C C0 0C");
    EXPECT_EQ(to_hex(slice(buffer, end, *first)), to_hex(expected));
    EXPECT_EQ(to_hex(slice(buffer, *first, *second)), to_hex(expected));
    EXPECT_TRUE(same_record(mx, stored));
}

// With compression off a record's bytes do not depend on where it goes.
TEST_F(EncodingTest, UncompressedRecordSameEverywhere)
{
    message_buffer buffer{};
    const std::size_t end = put_query(buffer, "alias.stu.", TYPE_CNAME);
    const resource_record cname = record_from_text("alias.stu. 300 CNAME host.stu.");
    const auto first = append_rr(buffer, end, cname, false);
    ASSERT_TRUE(first.has_value());
    const auto second = append_rr(buffer, *first, cname, false);
    ASSERT_TRUE(second.has_value());
    const bytes whole = hex("05 61 6C 69 61 73 03 73 74 75 00 00 05 00 01 00 00 01 2C 00 0A"
                            " 04 68 6F 73 74 03 73 74 75 00");
    EXPECT_EQ(to_hex(slice(buffer, end, *first)), to_hex(whole));
    EXPECT_EQ(to_hex(slice(buffer, *first, *second)), to_hex(whole));
}

// Later records point at the literal names of earlier ones, and RDATA names
// point into the owner written just before them.
TEST_F(EncodingTest, LaterRecordsPointIntoEarlierOnes)
{
    message_buffer buffer{};
    const std::size_t end = put_query(buffer, "x.org.", TYPE_A); // 23 bytes
    const resource_record first = record_from_text("host.zone.test. 60 A 10.0.0.1");
    const resource_record second = record_from_text("www.zone.test. 60 CNAME host.zone.test.");
    const auto after_first = append_rr(buffer, end, first, true);
    ASSERT_TRUE(after_first.has_value());
    const auto after_second = append_rr(buffer, *after_first, second, true);
    ASSERT_TRUE(after_second.has_value());
    // host.zone.test. whole at 23; zone.test. at 28 (0x1C); the CNAME target
    // is the first owner, whole, at 23 (0x17).
    EXPECT_EQ(*after_first, 23u + 16 + 14);
    EXPECT_EQ(to_hex(slice(buffer, *after_first, *after_second)),
              "03 77 77 77 C0 1C 00 05 00 01 00 00 00 3C 00 02 C0 17");
}

// A record that does not fit in the 512 bytes is not written at all.
struct room_case {
    const char* label;
    const char* record;
    bool compression;
    std::size_t buflen;
    std::optional<std::size_t> expected; // absent: does not fit
};

void PrintTo(const room_case& c, std::ostream* os)
{
    *os << c.label;
}

class AppendRoom : public EncodingTest, public ::testing::WithParamInterface<room_case> {};

TEST_P(AppendRoom, FitsOrLeavesBufferUnchanged)
{
    const room_case& c = GetParam();
    message_buffer buffer{};
    const std::size_t end = put_query(buffer, "example.com.", TYPE_A); // example.com. at 12
    ASSERT_LE(end, c.buflen);
    // Something recognisable between the question and buflen, and behind it.
    for (std::size_t i = end; i < BUFFER_LENGTH; ++i)
        buffer[i] = 0xEE;
    const message_buffer before = buffer;
    const resource_record record = record_from_text(c.record);
    const auto got = append_rr(buffer, c.buflen, record, c.compression);
    EXPECT_EQ(got, c.expected);
    if (!c.expected)
        EXPECT_EQ(buffer, before) << "a record that does not fit must leave the buffer unchanged";
    else
        EXPECT_EQ(slice(buffer, 0, c.buflen), slice(before, 0, c.buflen)) << "bytes before buflen changed";
}

INSTANTIATE_TEST_SUITE_P(
    Boundary, AppendRoom,
    ::testing::Values(
        // Owner compressed to C0 0C: 2 + 10 + 4 = 16 bytes.
        room_case{"compressed_exactly_fits", "example.com. 60 A 10.0.0.1", true, 496, 512},
        room_case{"compressed_one_byte_short", "example.com. 60 A 10.0.0.1", true, 497, std::nullopt},
        // The room is judged on the size as written: whole it takes 27 bytes.
        room_case{"uncompressed_exactly_fits", "example.com. 60 A 10.0.0.1", false, 485, 512},
        room_case{"uncompressed_one_byte_short", "example.com. 60 A 10.0.0.1", false, 486, std::nullopt},
        room_case{"full_message", "example.com. 60 A 10.0.0.1", true, 512, std::nullopt},
        // Owner and fixed fields would fit, RDATA would not: nothing at all.
        // This SOA takes 2 + 10 + (5 + 8 + 20) = 45 bytes compressed.
        room_case{"SOA_rdata_does_not_fit",
                  "example.com. 60 SOA ns.example.com. admin.example.com. 1 2 3 4 5", true, 495, std::nullopt},
        room_case{"SOA_exactly_fits", "example.com. 60 SOA ns.example.com. admin.example.com. 1 2 3 4 5",
                  true, 467, 512},
        room_case{"MX_rdata_does_not_fit", "example.com. 60 MX 5 mail.example.com.", true, 496, std::nullopt},
        room_case{"AAAA_does_not_fit", "example.com. 60 AAAA ::1", true, 485, std::nullopt},
        room_case{"AAAA_exactly_fits", "example.com. 60 AAAA ::1", true, 484, 512}),
    label_name{});

// The SOA of the room cases takes 45 bytes where room is plenty (the 0xEE
// fill there holds no name to point at), so those cases sit exactly at the
// limit.
TEST_F(EncodingTest, SoaCompressedSizeForRoomCases)
{
    message_buffer buffer{};
    const std::size_t end = put_query(buffer, "example.com.", TYPE_A);
    const resource_record soa = record_from_text("example.com. 60 SOA ns.example.com. admin.example.com. 1 2 3 4 5");
    const auto got = append_rr(buffer, end, soa, true);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, end + 45);
}

} // namespace
