// Response assembly: header flags and counts, the answer, authority and
// additional sections behind the echoed question, the XID 1 and XID 2 test
// cases, and a response that would not fit in 512 bytes.
//
// Every response is read back with a small decoder of its own (RFC 1035
// section 4.1, pointers followed) and its records are compared with the
// stored records they must come from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "domain.h"
#include "lookup.h"
#include "message.h"
#include "record_table.h"
#include "response.h"
#include "test_support.h"

namespace {

using namespace test_support;

// ---------------------------------------------------------------------------
// A decoder for what the builder writes.
// ---------------------------------------------------------------------------

struct wire_record {
    std::size_t offset = 0;
    bytes owner;            // binary format, expanded
    bool owner_compressed = false;
    std::uint16_t type = 0;
    std::uint16_t rclass = 0;
    std::uint32_t ttl = 0;
    bytes rdata;            // names expanded, numbers as on the wire
    bool rdata_compressed = false;
};

struct wire_message {
    dns_header header;
    std::vector<wire_record> answer, authority, additional;
    std::string error; // empty when the message reads cleanly
};

std::uint16_t get16(const message_buffer& m, std::size_t at)
{
    return static_cast<std::uint16_t>(m[at] << 8 | m[at + 1]);
}

// Reads a possibly compressed name at `pos` of the first `length` bytes.
// Every pointer must lead to an earlier byte that is itself inside the
// message; a decoder that meets anything else has found a fault.
bool read_name(const message_buffer& m, std::size_t length, std::size_t& pos, bytes& out, bool& compressed,
               std::string& error)
{
    out.clear();
    std::size_t at = pos;
    bool jumped = false;
    for (int steps = 0; steps < 300; ++steps) {
        if (at >= length) {
            error = "name runs past the message at " + std::to_string(at);
            return false;
        }
        const std::uint8_t b = m[at];
        if ((b & 0xC0) == 0xC0) {
            if (at + 1 >= length) {
                error = "pointer cut at " + std::to_string(at);
                return false;
            }
            const std::size_t target = static_cast<std::size_t>((b & 0x3F) << 8 | m[at + 1]);
            if (target >= at) {
                error = "pointer at " + std::to_string(at) + " leads forward to " + std::to_string(target);
                return false;
            }
            if (!jumped)
                pos = at + 2;
            jumped = true;
            compressed = true;
            at = target;
            continue;
        }
        if (b & 0xC0) {
            error = "bad label byte at " + std::to_string(at);
            return false;
        }
        if (at + 1 + b > length) {
            error = "label runs past the message at " + std::to_string(at);
            return false;
        }
        out.insert(out.end(), m.begin() + static_cast<std::ptrdiff_t>(at),
                   m.begin() + static_cast<std::ptrdiff_t>(at + 1 + b));
        if (b == 0) {
            if (!jumped)
                pos = at + 1;
            return true;
        }
        at += 1 + b;
    }
    error = "pointer loop";
    return false;
}

bool read_record(const message_buffer& m, std::size_t length, std::size_t& pos, wire_record& rr, std::string& error)
{
    rr.offset = pos;
    if (!read_name(m, length, pos, rr.owner, rr.owner_compressed, error))
        return false;
    if (pos + 10 > length) {
        error = "fixed fields cut at " + std::to_string(pos);
        return false;
    }
    rr.type = get16(m, pos);
    rr.rclass = get16(m, pos + 2);
    rr.ttl = static_cast<std::uint32_t>(get16(m, pos + 4)) << 16 | get16(m, pos + 6);
    const std::size_t rdlength = get16(m, pos + 8);
    pos += 10;
    const std::size_t rdata_end = pos + rdlength;
    if (rdata_end > length) {
        error = "RDATA runs past the message at " + std::to_string(pos);
        return false;
    }
    auto name_field = [&](std::size_t& at) {
        bytes name;
        if (!read_name(m, rdata_end, at, name, rr.rdata_compressed, error))
            return false;
        rr.rdata.insert(rr.rdata.end(), name.begin(), name.end());
        return true;
    };
    std::size_t at = pos;
    switch (rr.type) {
    case TYPE_NS:
    case TYPE_CNAME:
    case TYPE_PTR:
        if (!name_field(at))
            return false;
        break;
    case TYPE_MX:
        if (at + 2 > rdata_end) {
            error = "MX RDATA too short";
            return false;
        }
        rr.rdata.insert(rr.rdata.end(), m.begin() + static_cast<std::ptrdiff_t>(at),
                        m.begin() + static_cast<std::ptrdiff_t>(at + 2));
        at += 2;
        if (!name_field(at))
            return false;
        break;
    case TYPE_SOA:
        if (!name_field(at) || !name_field(at))
            return false;
        if (at + 20 != rdata_end) {
            error = "SOA numbers do not fill the RDATA";
            return false;
        }
        rr.rdata.insert(rr.rdata.end(), m.begin() + static_cast<std::ptrdiff_t>(at),
                        m.begin() + static_cast<std::ptrdiff_t>(at + 20));
        at += 20;
        break;
    default:
        rr.rdata.assign(m.begin() + static_cast<std::ptrdiff_t>(at),
                        m.begin() + static_cast<std::ptrdiff_t>(rdata_end));
        at = rdata_end;
    }
    if (at != rdata_end) {
        error = "RDLENGTH does not match the RDATA at " + std::to_string(pos);
        return false;
    }
    pos = rdata_end;
    return true;
}

wire_message decode(const message_buffer& m, std::size_t length, std::size_t question_end)
{
    wire_message msg;
    if (length > BUFFER_LENGTH || length < question_end) {
        msg.error = "length " + std::to_string(length) + " out of range";
        return msg;
    }
    msg.header = read_header(m);
    std::size_t pos = question_end;
    auto section = [&](std::uint16_t count, std::vector<wire_record>& out) {
        for (std::uint16_t i = 0; i < count && msg.error.empty(); ++i) {
            wire_record rr;
            if (read_record(m, length, pos, rr, msg.error))
                out.push_back(rr);
        }
    };
    section(msg.header.ancount, msg.answer);
    section(msg.header.nscount, msg.authority);
    section(msg.header.arcount, msg.additional);
    if (msg.error.empty() && pos != length)
        msg.error = "records end at " + std::to_string(pos) + ", message at " + std::to_string(length);
    return msg;
}

// What a stored record looks like once decoded: its rdata with the MX
// preference and the SOA numbers turned from the file's little-endian order
// into network order.
bytes expected_rdata(const resource_record& r)
{
    bytes out = copy_bytes(r.rdata);
    if (r.type == TYPE_MX && out.size() >= 2)
        std::swap(out[0], out[1]);
    if (r.type == TYPE_SOA && out.size() >= 20)
        for (std::size_t at = out.size() - 20; at < out.size(); at += 4) {
            std::swap(out[at], out[at + 3]);
            std::swap(out[at + 1], out[at + 2]);
        }
    return out;
}

std::string describe(const record_table& table, const record_entry* r)
{
    for (std::size_t i = 0; i < table.entries.size(); ++i)
        if (&table.entries[i] == r)
            return "record " + std::to_string(i + 1) + " (" +
                   rebuild_domain(get_record(table, *r).name).value_or("?") + " " + qtype(r->type) + ")";
    return "a record outside the table";
}

void expect_section(const record_table& table, const std::vector<wire_record>& got, const record_list& want,
                    const char* section)
{
    ASSERT_EQ(got.size(), want.size()) << section << " section";
    for (std::size_t i = 0; i < want.size(); ++i) {
        const std::string where = std::string(section) + " " + std::to_string(i + 1) + ", " + describe(table, want[i]);
        ASSERT_NE(describe(table, want[i]), "a record outside the table") << where;
        const resource_record r = get_record(table, *want[i]);
        const wire_record& w = got[i];
        EXPECT_EQ(w.owner, copy_bytes(r.name)) << where;
        EXPECT_EQ(w.type, r.type) << where;
        EXPECT_EQ(w.rclass, CLASS_IN) << where;
        EXPECT_EQ(w.ttl, r.ttl) << where;
        EXPECT_EQ(w.rdata, expected_rdata(r)) << where;
    }
}

record_list pick(const record_table& table, const std::vector<int>& positions)
{
    record_list out;
    for (int p : positions)
        out.push_back(&table.entries.at(static_cast<std::size_t>(p - 1)));
    return out;
}

// The lookup result that hands over the records at these positions of
// `table`, section by section.
lookup_result picked(const record_table& table, const std::vector<int>& answers, const std::vector<int>& authority,
                     const std::vector<int>& additional, std::uint8_t name_found)
{
    lookup_result result;
    result.records = &table;
    result.answers = pick(table, answers);
    result.authority = pick(table, authority);
    result.additional = pick(table, additional);
    result.name_found = name_found;
    return result;
}

// The same for one case of a table below.
template <class Case>
lookup_result picked(const record_table& table, const Case& c)
{
    return picked(table, c.answers, c.authority, c.additional, c.name_found);
}

// The header holds `flags` and the counts of `result`, and each section holds
// exactly the records of `result`, in order.
void expect_sections(const record_table& table, const wire_message& msg, const lookup_result& result,
                     std::uint16_t flags)
{
    EXPECT_EQ(msg.header.flags, flags) << std::hex << "got 0x" << msg.header.flags;
    EXPECT_EQ(msg.header.ancount, result.answers.size());
    EXPECT_EQ(msg.header.nscount, result.authority.size());
    EXPECT_EQ(msg.header.arcount, result.additional.size());
    expect_section(table, msg.answer, result.answers, "answer");
    expect_section(table, msg.authority, result.authority, "authority");
    expect_section(table, msg.additional, result.additional, "additional");
}

record_list first_n(const record_list& list, std::size_t n)
{
    return record_list(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(std::min(n, list.size())));
}

constexpr const char* NOTE_XID1 = "NOTE: XID=1 is a special case for testing purposes\n\n";
constexpr const char* NOTE_XID2 =
    "NOTE: XID=2 is a special case for testing purposes\nNames in resource records will not be compressed\n\n";

class ResponseTest : public testing::Test {
public:
    struct built {
        message_buffer buffer{};
        std::size_t question_end = 0;
        std::size_t length = 0;
        wire_message msg;
        std::string err;
    };

    // Builds the response for the question `name` `qtype` with `xid` from a
    // ready lookup result, capturing standard error.
    static built respond(const bytes& name, std::uint16_t qtype, std::uint16_t xid, const lookup_result& result,
                         const narration& out = narration{stderr})
    {
        built b;
        b.question_end = put_query(b.buffer, name, qtype, xid);
        const message_buffer query = b.buffer;
        ::testing::internal::CaptureStderr();
        b.length = build_response(b.buffer, b.question_end, qtype, result, out);
        b.err = ::testing::internal::GetCapturedStderr();
        b.msg = decode(b.buffer, b.length, b.question_end);
        // The question is echoed as it came, with qdcount 1 and the xid.
        EXPECT_TRUE(std::equal(query.begin() + HEADER_LENGTH,
                               query.begin() + static_cast<std::ptrdiff_t>(b.question_end),
                               b.buffer.begin() + HEADER_LENGTH))
            << "the question was changed";
        EXPECT_EQ(b.msg.header.xid, xid);
        EXPECT_EQ(b.msg.header.qdcount, 1);
        return b;
    }
};

// ---------------------------------------------------------------------------
// Flags and counts, on tests/fixtures/answers_flags.zone:
//   1 stu. SOA   2 host.stu. A 10.0.0.1   3 lo.stu. A 127.0.0.1
//   4 lo8.stu. A 127.5.5.5   5 v6.stu. AAAA ::1   6 v6x.stu. AAAA 7f00::1
//   7 1.1.0.127.in-addr.arpa. PTR   8 1.0.0.127.in-addr.arpa. PTR
//   9 1.1.0.127.in-addr.arpa. A 10.0.0.9   10 alias.stu. CNAME host.stu.
//   11 mail.stu. MX 10 host.stu.   12 r.stu. PTR host.stu.
// ---------------------------------------------------------------------------

struct flags_case {
    const char* label;
    const char* qname;
    std::uint16_t qtype;
    std::vector<int> answers, authority, additional;
    std::uint8_t name_found;
    std::uint16_t flags;
    const char* err; // everything on standard error, tracing off
};

void PrintTo(const flags_case& c, std::ostream* os)
{
    *os << c.label;
}

class ResponseFlags : public ResponseTest, public ::testing::WithParamInterface<flags_case> {};

TEST_P(ResponseFlags, FlagsCountsAndSections)
{
    const flags_case& c = GetParam();
    const record_table table = load_fixture("answers_flags.zone");
    ASSERT_EQ(table.entries.size(), 12u);
    const lookup_result result = picked(table, c);
    for (std::uint16_t xid : {std::uint16_t{0}, std::uint16_t{0xBEEF}}) {
        SCOPED_TRACE("xid " + std::to_string(xid));
        const built b = respond(wire_name(c.qname), c.qtype, xid, result);
        ASSERT_EQ(b.msg.error, "");
        expect_sections(table, b.msg, result, c.flags);
        EXPECT_EQ(b.err, c.err);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FlagTable, ResponseFlags,
    ::testing::Values(
        flags_case{"answer_not_loopback", "host.stu.", TYPE_A, {2}, {}, {}, 1, 0x8180, ""},
        flags_case{"answer_loopback_A", "lo.stu.", TYPE_A, {3}, {}, {}, 1, 0x8580, ""},
        // One loopback answer among others is enough.
        flags_case{"one_of_answers_loopback", "host.stu.", TYPE_A, {2, 3}, {}, {}, 1, 0x8580, ""},
        // Any address whose first byte is 127.
        flags_case{"answer_127_network", "lo8.stu.", TYPE_A, {4}, {}, {}, 1, 0x8580, ""},
        // The IPv6 loopback is no reason for AA, nor an AAAA beginning 7f.
        flags_case{"answer_AAAA_loopback", "v6.stu.", TYPE_AAAA, {5}, {}, {}, 1, 0x8180, ""},
        flags_case{"answer_AAAA_first_byte_127", "v6x.stu.", TYPE_AAAA, {6}, {}, {}, 1, 0x8180, ""},
        flags_case{"answer_PTR_loopback_name", "1.1.0.127.in-addr.arpa.", TYPE_PTR, {7}, {}, {}, 1, 0x8580, ""},
        flags_case{"answer_PTR_other_loopback_name", "1.0.0.127.in-addr.arpa.", TYPE_PTR, {8}, {}, {}, 1, 0x8180,
                   ""},
        // The loopback reverse name as owner sets AA whatever the type.
        flags_case{"answer_A_owned_by_loopback_name", "1.1.0.127.in-addr.arpa.", TYPE_A, {9}, {}, {}, 1, 0x8580,
                   ""},
        // Nothing in any section.
        flags_case{"nothing_name_absent", "nothing.stu.", TYPE_A, {}, {}, {}, 0, 0x8582, "No records found\n\n"},
        flags_case{"nothing_name_present", "host.stu.", TYPE_MX, {}, {}, {}, 1, 0x8180, "No records found\n\n"},
        flags_case{"nothing_PTR", "nothing.stu.", TYPE_PTR, {}, {}, {}, 1, 0x8183, "No records found\n\n"},
        // RCODE 3 wins over 2 for a PTR query; AA stays from the empty case.
        flags_case{"nothing_PTR_name_absent", "nothing.stu.", TYPE_PTR, {}, {}, {}, 0, 0x8583,
                   "No records found\n\n"},
        // No answers, but other sections.
        flags_case{"PTR_authority_only", "x.stu.", TYPE_PTR, {}, {1}, {}, 1, 0x8183, ""},
        flags_case{"PTR_additional_only", "alias.stu.", TYPE_PTR, {}, {}, {10}, 1, 0x8183, ""},
        flags_case{"AAAA_authority_only_name_absent", "x.stu.", TYPE_AAAA, {}, {1}, {}, 0, 0x8180, ""},
        // Unanswered AAAA with an alias: CNAME answer, SOA authority.
        flags_case{"AAAA_alias_and_authority", "alias.stu.", TYPE_AAAA, {10}, {1}, {}, 1, 0x8180, ""},
        flags_case{"CNAME_with_additional", "alias.stu.", TYPE_CNAME, {10}, {}, {2}, 1, 0x8180, ""},
        flags_case{"MX_answer", "mail.stu.", TYPE_MX, {11}, {}, {}, 1, 0x8180, ""},
        // A PTR answer leaves RCODE 0; all three sections in RFC order.
        flags_case{"PTR_three_sections", "r.stu.", TYPE_PTR, {12}, {1}, {10}, 1, 0x8180, ""}),
    label_name{});

// The compressed sections: the answer's owner is the question name (C0 0C);
// the SOA's stu. and the CNAME's alias.stu. point at the question's stu.
TEST_F(ResponseTest, SectionsCompressedAgainstMessage)
{
    const record_table table = load_fixture("answers_flags.zone");
    const lookup_result result = picked(table, {12}, {1}, {10}, 1);
    const built b = respond(wire_name("r.stu."), TYPE_PTR, 7, result);
    ASSERT_EQ(b.msg.error, "");
    ASSERT_EQ(b.msg.answer.size(), 1u);
    ASSERT_EQ(b.msg.authority.size(), 1u);
    ASSERT_EQ(b.msg.additional.size(), 1u);
    // r.stu. is the question name: the answer's owner is C0 0C.
    EXPECT_EQ(b.buffer[b.msg.answer[0].offset], 0xC0);
    EXPECT_EQ(b.buffer[b.msg.answer[0].offset + 1], 0x0C);
    // The answer section comes first, then authority, then additional.
    EXPECT_LT(b.msg.answer[0].offset, b.msg.authority[0].offset);
    EXPECT_LT(b.msg.authority[0].offset, b.msg.additional[0].offset);
    EXPECT_TRUE(b.msg.authority[0].owner_compressed);
    EXPECT_TRUE(b.msg.additional[0].owner_compressed);
}

// Section labels appear only with tracing on or in no-server mode, each
// before its section, in section order.
TEST_F(ResponseTest, SectionLabelsInNoServerMode)
{
    const record_table table = load_fixture("answers_flags.zone");
    const lookup_result result = picked(table, {12}, {1}, {10}, 1);
    const built b = respond(wire_name("r.stu."), TYPE_PTR, 7, result, narration{.stream = stderr, .no_server = true});
    const auto answers = b.err.find("Answers (uncompressed):\n");
    const auto authority = b.err.find("Authority:\n");
    const auto additional = b.err.find("Additional:\n");
    ASSERT_NE(answers, std::string::npos) << b.err;
    ASSERT_NE(authority, std::string::npos) << b.err;
    ASSERT_NE(additional, std::string::npos) << b.err;
    EXPECT_LT(answers, authority);
    EXPECT_LT(authority, additional);
    EXPECT_EQ(b.err.find("No records found"), std::string::npos);
    EXPECT_EQ(b.err.find("NOTE:"), std::string::npos);
}

// ---------------------------------------------------------------------------
// XID 1: one built-in root server address, whatever the lookup found.
// ---------------------------------------------------------------------------

struct dummy_entry {
    bytes name;
    bytes address;
    std::uint32_t ttl;
};

const std::vector<dummy_entry>& dummy_entries()
{
    static const std::vector<dummy_entry> entries = {
        {wire_name("a.root-servers.net."), {198, 41, 0, 4}, 10},
        {wire_name("k.root-servers.net."), {193, 0, 14, 129}, 36000},
    };
    return entries;
}

// The record must be one of the two entries, name, address and TTL together.
void expect_dummy_record(const wire_record& rr)
{
    EXPECT_FALSE(rr.owner_compressed) << "the dummy record is written whole";
    EXPECT_EQ(rr.type, TYPE_A);
    EXPECT_EQ(rr.rclass, CLASS_IN);
    const bool known = std::any_of(dummy_entries().begin(), dummy_entries().end(), [&](const dummy_entry& e) {
        return rr.owner == e.name && rr.rdata == e.address && rr.ttl == e.ttl;
    });
    EXPECT_TRUE(known) << "not one of the built-in entries: " << rebuild_domain(rr.owner).value_or("?") << " TTL "
                       << rr.ttl << " RDATA of " << rr.rdata.size() << " bytes";
}

struct dummy_case {
    const char* label;
    const char* qname;
    std::uint16_t qtype;
    std::vector<int> answers, authority, additional;
    std::uint8_t name_found;
};

void PrintTo(const dummy_case& c, std::ostream* os)
{
    *os << c.label;
}

class ResponseDummy : public ResponseTest, public ::testing::WithParamInterface<dummy_case> {};

TEST_P(ResponseDummy, OneRootServerRecordWhateverTheLookup)
{
    const dummy_case& c = GetParam();
    const record_table table = load_fixture("answers_flags.zone");
    const built b = respond(wire_name(c.qname), c.qtype, 1, picked(table, c));
    ASSERT_EQ(b.msg.error, "");
    EXPECT_EQ(b.msg.header.flags, 0x8180) << std::hex << "got 0x" << b.msg.header.flags;
    EXPECT_EQ(b.msg.header.ancount, 1);
    EXPECT_EQ(b.msg.header.nscount, 0);
    EXPECT_EQ(b.msg.header.arcount, 0);
    ASSERT_EQ(b.msg.answer.size(), 1u);
    // The record follows the question directly: name + 10 + 4 bytes.
    EXPECT_EQ(b.msg.answer[0].offset, b.question_end);
    EXPECT_EQ(b.length, b.question_end + b.msg.answer[0].owner.size() + 14);
    expect_dummy_record(b.msg.answer[0]);
    EXPECT_EQ(b.err, NOTE_XID1);
}

INSTANTIATE_TEST_SUITE_P(
    Xid1, ResponseDummy,
    ::testing::Values(
        // A loopback answer: still no AA.
        dummy_case{"loopback_answer_ignored", "lo.stu.", TYPE_A, {3}, {}, {}, 1},
        // Nothing found, name absent: no "No records found", no RCODE 2.
        dummy_case{"nothing_found_ignored", "nothing.stu.", TYPE_A, {}, {}, {}, 0},
        // An unanswered PTR query: no RCODE 3, no authority.
        dummy_case{"ptr_query_ignored", "x.stu.", TYPE_PTR, {}, {1}, {10}, 1},
        dummy_case{"all_sections_ignored", "r.stu.", TYPE_PTR, {12}, {1}, {10}, 1}),
    label_name{});

// build_dummy by itself: the same record shape, flags exactly 81 80.
TEST_F(ResponseTest, BuildDummyDirect)
{
    message_buffer buffer{};
    const std::size_t end = put_query(buffer, wire_name("host.stu."), TYPE_AAAA, 1);
    const std::size_t length = build_dummy(buffer, end);
    const wire_message msg = decode(buffer, length, end);
    ASSERT_EQ(msg.error, "");
    EXPECT_EQ(msg.header.flags, 0x8180);
    EXPECT_EQ(msg.header.qdcount, 1);
    ASSERT_EQ(msg.answer.size(), 1u);
    expect_dummy_record(msg.answer[0]);
    EXPECT_EQ(length, end + 20 + 14) << "both root server names take 20 bytes";
}

// The entry the caller chose is the one the XID 1 answer names, through
// build_response as through build_dummy.
TEST_F(ResponseTest, DummyIsTheEntryChosen)
{
    ASSERT_EQ(dummy_entries().size(), DUMMY_ENTRY_COUNT);
    for (std::size_t entry = 0; entry < DUMMY_ENTRY_COUNT; ++entry) {
        message_buffer buffer{};
        const std::size_t end = put_query(buffer, wire_name("host.stu."), TYPE_A, 1);
        const std::size_t length = build_response(buffer, end, TYPE_A, lookup_result{}, {}, entry);
        const wire_message msg = decode(buffer, length, end);
        ASSERT_EQ(msg.error, "");
        ASSERT_EQ(msg.answer.size(), 1u);
        EXPECT_EQ(msg.answer[0].owner, dummy_entries()[entry].name) << "entry " << entry;
        EXPECT_EQ(msg.answer[0].rdata, dummy_entries()[entry].address) << "entry " << entry;

        message_buffer direct{};
        put_query(direct, wire_name("host.stu."), TYPE_A, 1);
        EXPECT_EQ(build_dummy(direct, end, {}, entry), length);
        EXPECT_EQ(direct, buffer) << "entry " << entry;
    }
}

// A binary name of `size` bytes, terminator included, of labels of up to 63.
bytes long_name(std::size_t size)
{
    bytes out;
    char letter = 'a';
    while (out.size() + 1 < size) {
        const std::size_t left = size - 1 - out.size(); // bytes of labels still to place
        std::size_t label = std::min<std::size_t>(63, left - 1);
        if (left - (label + 1) == 1) // never leave room for a one-byte label only
            label -= 1;
        out.push_back(static_cast<std::uint8_t>(label));
        out.insert(out.end(), label, static_cast<std::uint8_t>(letter));
        letter = letter == 'z' ? 'a' : static_cast<char>(letter + 1);
    }
    out.push_back(0);
    return out;
}

// XID 1 near the end of the message: the record needs 34 bytes behind the
// question. With exactly that room it fills the message; with one byte less
// the response is the header and question, ancount 0, TC set.
TEST_F(ResponseTest, DummyRoomAtEndOfMessage)
{
    struct room_case {
        std::size_t name_size;
        bool fits;
    };
    for (const room_case c : {room_case{462, true}, room_case{463, false}, room_case{480, false}}) {
        SCOPED_TRACE("question name of " + std::to_string(c.name_size) + " bytes");
        const bytes name = long_name(c.name_size);
        ASSERT_EQ(name.size(), c.name_size);
        ASSERT_EQ(terminated_name(name).size(), c.name_size);
        const built b = respond(name, TYPE_A, 1, lookup_result{});
        ASSERT_EQ(b.msg.error, "");
        if (c.fits) {
            EXPECT_EQ(b.length, BUFFER_LENGTH);
            EXPECT_EQ(b.msg.header.flags, 0x8180);
            ASSERT_EQ(b.msg.header.ancount, 1);
            expect_dummy_record(b.msg.answer[0]);
        } else {
            EXPECT_EQ(b.length, b.question_end);
            EXPECT_EQ(b.msg.header.flags, 0x8180 | FLAG_TC) << std::hex << "got 0x" << b.msg.header.flags;
            EXPECT_EQ(b.msg.header.ancount, 0);
            EXPECT_TRUE(std::all_of(b.buffer.begin() + static_cast<std::ptrdiff_t>(b.question_end), b.buffer.end(),
                                    [](std::uint8_t x) { return x == 0; }))
                << "bytes written behind the question";
        }
        EXPECT_EQ(b.msg.header.nscount, 0);
        EXPECT_EQ(b.msg.header.arcount, 0);
    }
}

// ---------------------------------------------------------------------------
// build_a_record
// ---------------------------------------------------------------------------

struct a_record_case {
    const char* label;
    const char* name;
    std::uint16_t rdlength;
    const char* address;
    std::uint32_t ttl;
    bytes rdata;
};

void PrintTo(const a_record_case& c, std::ostream* os)
{
    *os << c.label;
}

class BuildARecord : public ResponseTest, public ::testing::WithParamInterface<a_record_case> {};

TEST_P(BuildARecord, WritesWholeOrNothing)
{
    const a_record_case& c = GetParam();
    const bytes name = wire_name(c.name);
    const std::size_t size = name.size() + 10 + c.rdlength;
    const std::uint16_t type = c.rdlength == 4 ? TYPE_A : TYPE_AAAA;
    bytes expected = name;
    const std::uint8_t fixed[] = {static_cast<std::uint8_t>(type >> 8), static_cast<std::uint8_t>(type), 0, 1,
                                  static_cast<std::uint8_t>(c.ttl >> 24), static_cast<std::uint8_t>(c.ttl >> 16),
                                  static_cast<std::uint8_t>(c.ttl >> 8), static_cast<std::uint8_t>(c.ttl),
                                  static_cast<std::uint8_t>(c.rdlength >> 8), static_cast<std::uint8_t>(c.rdlength)};
    expected.insert(expected.end(), std::begin(fixed), std::end(fixed));
    expected.insert(expected.end(), c.rdata.begin(), c.rdata.end());
    ASSERT_EQ(expected.size(), size);

    // Exactly enough room, and more: the record, nothing behind it.
    for (std::size_t room : {size, size + 7}) {
        bytes place(room, 0xEE);
        const int written = build_a_record(place, name, type, CLASS_IN, c.ttl, c.rdlength, c.address);
        EXPECT_EQ(written, static_cast<int>(size)) << "room " << room;
        EXPECT_EQ(bytes(place.begin(), place.begin() + static_cast<std::ptrdiff_t>(size)), expected) << "room " << room;
        EXPECT_TRUE(std::all_of(place.begin() + static_cast<std::ptrdiff_t>(size), place.end(),
                                [](std::uint8_t x) { return x == 0xEE; }))
            << "room " << room;
    }
    // One byte short, and none: -1, nothing written.
    for (std::size_t room : {size - 1, std::size_t{0}}) {
        bytes place(room, 0xEE);
        EXPECT_EQ(build_a_record(place, name, type, CLASS_IN, c.ttl, c.rdlength, c.address), -1) << "room " << room;
        EXPECT_TRUE(std::all_of(place.begin(), place.end(), [](std::uint8_t x) { return x == 0xEE; }))
            << "room " << room;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Records, BuildARecord,
    ::testing::Values(a_record_case{"ipv4", "a.root-servers.net.", 4, "198.41.0.4", 10, {198, 41, 0, 4}},
                      a_record_case{"ipv4_long_ttl", "k.root-servers.net.", 4, "193.0.14.129", 36000,
                                    {193, 0, 14, 129}},
                      a_record_case{"ipv6", "v6.stu.", 16, "2001:db8::1", 16909060,
                                    {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}),
    label_name{});

TEST_F(ResponseTest, BuildARecordRefusesBadAddressText)
{
    const bytes name = wire_name("x.stu.");
    for (const auto& [rdlength, text] :
         {std::pair<std::uint16_t, const char*>{4, "not an address"}, {4, "::1"}, {16, "10.0.0.300"}}) {
        bytes place(64, 0xEE);
        EXPECT_EQ(build_a_record(place, name, rdlength == 4 ? TYPE_A : TYPE_AAAA, CLASS_IN, 60, rdlength, text), -1)
            << text;
        EXPECT_TRUE(std::all_of(place.begin(), place.end(), [](std::uint8_t x) { return x == 0xEE; })) << text;
    }
}

// ---------------------------------------------------------------------------
// XID 2: the answers written whole, the other sections compressed.
// ---------------------------------------------------------------------------

TEST_F(ResponseTest, Xid2AnswersWholeOthersPointIntoThem)
{
    const record_table table = load_fixture("answers_flags.zone");
    // Answer alias.stu. CNAME host.stu., authority stu. SOA, additional
    // host.stu. A 10.0.0.1.
    const lookup_result result = picked(table, {10}, {1}, {2}, 1);
    const built b = respond(wire_name("alias.stu."), TYPE_CNAME, 2, result);
    ASSERT_EQ(b.msg.error, "");
    expect_sections(table, b.msg, result, 0x8180); // one record in each section
    // The question alias.stu. takes 12..22, QTYPE and QCLASS end at 27.
    ASSERT_EQ(b.question_end, 27u);
    EXPECT_FALSE(b.msg.answer[0].owner_compressed) << "the answer's owner equals the question, yet is whole";
    EXPECT_FALSE(b.msg.answer[0].rdata_compressed) << "the answer's target shares stu. with the question";
    // The answer's owner is 11 bytes at 27, its RDATA host.stu. at 27+11+10.
    const std::size_t target = 27 + 11 + 10;
    const std::size_t additional = b.msg.additional[0].offset;
    EXPECT_EQ(b.buffer[additional], 0xC0 | (target >> 8));
    EXPECT_EQ(b.buffer[additional + 1], target & 0xFF) << "the additional owner should point at the answer's RDATA";
    EXPECT_TRUE(b.msg.authority[0].owner_compressed);
    EXPECT_EQ(b.err, NOTE_XID2);
}

// The cases of XID 2 take the shape of the flag table's.
class ResponseXid2 : public ResponseTest, public ::testing::WithParamInterface<flags_case> {};

TEST_P(ResponseXid2, FlagsAndSections)
{
    const flags_case& c = GetParam();
    const record_table table = load_fixture("answers_flags.zone");
    const lookup_result result = picked(table, c);
    const built b = respond(wire_name(c.qname), c.qtype, 2, result);
    ASSERT_EQ(b.msg.error, "");
    expect_sections(table, b.msg, result, c.flags);
    for (const wire_record& rr : b.msg.answer) {
        EXPECT_FALSE(rr.owner_compressed) << "answer at " << rr.offset;
        EXPECT_FALSE(rr.rdata_compressed) << "answer at " << rr.offset;
    }
    EXPECT_EQ(b.err, c.err);
}

INSTANTIATE_TEST_SUITE_P(
    Xid2, ResponseXid2,
    ::testing::Values(
        // No AA, not even for loopback answers.
        flags_case{"loopback_A_no_AA", "lo.stu.", TYPE_A, {3, 2}, {}, {}, 1, 0x8180, NOTE_XID2},
        flags_case{"loopback_PTR_no_AA", "1.1.0.127.in-addr.arpa.", TYPE_PTR, {7}, {}, {}, 1, 0x8180,
                   NOTE_XID2},
        flags_case{"MX_whole", "mail.stu.", TYPE_MX, {11}, {}, {}, 1, 0x8180, NOTE_XID2},
        flags_case{"PTR_with_sections", "r.stu.", TYPE_PTR, {12}, {1}, {10}, 1, 0x8180, NOTE_XID2},
        // Without answers XID 2 is an ordinary query: no NOTE, usual flags.
        flags_case{"no_answers_authority", "x.stu.", TYPE_AAAA, {}, {1}, {}, 0, 0x8180, ""},
        flags_case{"no_answers_ptr", "x.stu.", TYPE_PTR, {}, {1}, {}, 1, 0x8183, ""},
        flags_case{"nothing_name_absent", "nothing.stu.", TYPE_A, {}, {}, {}, 0, 0x8582, "No records found\n\n"},
        flags_case{"nothing_name_present", "host.stu.", TYPE_MX, {}, {}, {}, 1, 0x8180, "No records found\n\n"}),
    label_name{});

// XID 2 without answers compresses its other records as usual.
TEST_F(ResponseTest, Xid2WithoutAnswersCompresses)
{
    const record_table table = load_fixture("answers_flags.zone");
    lookup_result result;
    result.records = &table;
    result.authority = pick(table, {1});
    const built b = respond(wire_name("x.stu."), TYPE_AAAA, 2, result);
    ASSERT_EQ(b.msg.error, "");
    ASSERT_EQ(b.msg.authority.size(), 1u);
    EXPECT_TRUE(b.msg.authority[0].owner_compressed);
}

// ---------------------------------------------------------------------------
// Responses that would pass 512 bytes: records left out whole from the first
// one that does not fit, TC set, counts of what the message holds.
// ---------------------------------------------------------------------------

// One SOA for stu., then `count` A records owned by `owner`, TTLs 1000 + i so
// that the order shows; the A record `loopback_at` (counted from 1) holds
// 127.0.0.1, the others 10.0.1.i.
record_table a_records(const std::string& owner, int count, int loopback_at = 0)
{
    std::string text = "stu. 300 SOA ns.stu. admin.stu. 1 3600 600 86400 300\n";
    for (int i = 1; i <= count; ++i)
        text += owner + " " + std::to_string(1000 + i) + " A " +
                (i == loopback_at ? std::string("127.0.0.1") : "10.0.1." + std::to_string(i)) + "\n";
    return compile_table(text, "generated.zone");
}

struct overflow_expectation {
    std::size_t answers, authority, additional, length;
    bool truncated;
    std::uint16_t flags = 0x8180; // all but TC
};

void expect_overflow(const record_table& table, const ResponseTest::built& b, const lookup_result& result,
                     const overflow_expectation& want)
{
    ASSERT_EQ(b.msg.error, "");
    EXPECT_LE(b.length, BUFFER_LENGTH);
    EXPECT_EQ(b.length, want.length);
    EXPECT_EQ(b.msg.header.ancount, want.answers);
    EXPECT_EQ(b.msg.header.nscount, want.authority);
    EXPECT_EQ(b.msg.header.arcount, want.additional);
    EXPECT_EQ((b.msg.header.flags & FLAG_TC) != 0, want.truncated) << std::hex << "flags 0x" << b.msg.header.flags;
    // Only TC may differ from the flags of a response that fits.
    EXPECT_EQ(b.msg.header.flags & ~FLAG_TC, want.flags) << std::hex << "flags 0x" << b.msg.header.flags;
    expect_section(table, b.msg.answer, first_n(result.answers, want.answers), "answer");
    expect_section(table, b.msg.authority, first_n(result.authority, want.authority), "authority");
    expect_section(table, b.msg.additional, first_n(result.additional, want.additional), "additional");
    // Nothing was written behind the response: the query's buffer was zero.
    EXPECT_TRUE(std::all_of(b.buffer.begin() + static_cast<std::ptrdiff_t>(b.length), b.buffer.end(),
                            [](std::uint8_t x) { return x == 0; }))
        << "bytes written behind the response";
}

// A name found, every record of `table` after the first (the SOA of
// a_records) an answer.
lookup_result every_record_answers(const record_table& table)
{
    lookup_result result;
    result.records = &table;
    for (std::size_t i = 1; i < table.entries.size(); ++i)
        result.answers.push_back(&table.entries[i]);
    result.name_found = 1;
    return result;
}

// The question abcdefghij.stu. takes 16 bytes, so header and question end at
// 32, and every A answer, owner C0 0C, takes 16: 30 of them end exactly at 512.
TEST_F(ResponseTest, OverflowBoundaryOfAnswers)
{
    struct boundary {
        int records;
        overflow_expectation want;
    };
    for (const boundary& c : {boundary{29, {29, 0, 0, 496, false}}, boundary{30, {30, 0, 0, 512, false}},
                              boundary{31, {30, 0, 0, 512, true}}, boundary{40, {30, 0, 0, 512, true}}}) {
        SCOPED_TRACE(std::to_string(c.records) + " answers");
        const record_table table = a_records("abcdefghij.stu.", c.records);
        const lookup_result result = every_record_answers(table);
        const built b = respond(wire_name("abcdefghij.stu."), TYPE_A, 0, result);
        ASSERT_EQ(b.question_end, 32u);
        expect_overflow(table, b, result, c.want);
    }
}

// AA comes from the answers that the message holds: a loopback answer among
// those left out sets no AA, the last one that fits does. Same sizes as above.
TEST_F(ResponseTest, OverflowLoopbackAnswerSetsAAOnlyWhenHeld)
{
    struct loopback_case {
        int records;
        int loopback_at;
        overflow_expectation want;
    };
    for (const loopback_case& c : {loopback_case{31, 31, {30, 0, 0, 512, true}},
                                   loopback_case{40, 36, {30, 0, 0, 512, true}},
                                   loopback_case{31, 30, {30, 0, 0, 512, true, 0x8580}}}) {
        SCOPED_TRACE("loopback answer " + std::to_string(c.loopback_at) + " of " + std::to_string(c.records));
        const record_table table = a_records("abcdefghij.stu.", c.records, c.loopback_at);
        const lookup_result result = every_record_answers(table);
        const built b = respond(wire_name("abcdefghij.stu."), TYPE_A, 0, result);
        expect_overflow(table, b, result, c.want);
    }
}

// A record that does not fit ends the message: the smaller ones after it, in
// its own section and in later ones, are left out too. The question
// overflow.stu. ends at 30; answers of 16 bytes; the SOA takes 45.
TEST_F(ResponseTest, OverflowLeavesOutEverythingAfterFirstMisfit)
{
    const record_table table = a_records("overflow.stu.", 40);
    const record_entry* soa = &table.entries[0];
    struct misfit_case {
        const char* label;
        int a_answers;        // A records first in the answers
        bool soa_as_answer;   // then the SOA, then two more A records
        bool soa_as_authority;
        int a_additional;
        overflow_expectation want;
    };
    const misfit_case cases[] = {
        // 28 answers end at 478: 34 bytes left, too few for the SOA (45),
        // enough for the A records after it.
        {"misfit_within_answers", 28, true, false, 0, {28, 0, 0, 478, true}},
        // 29 answers end at 494: 18 left; the SOA authority does not fit, the
        // additional A record (16) would.
        {"misfit_in_authority", 29, false, true, 3, {29, 0, 0, 494, true}},
        // 27 answers end at 462: the SOA fits (507), no additional does.
        {"misfit_in_additional", 27, false, true, 3, {27, 1, 0, 507, true}},
        // 26 answers end at 446, SOA at 491, one additional at 507.
        {"part_of_additional", 26, false, true, 3, {26, 1, 1, 507, true}},
        // Everything fits: no TC.
        {"all_fit", 10, false, true, 3, {10, 1, 3, 30 + 160 + 45 + 48, false}},
    };
    for (const misfit_case& c : cases) {
        SCOPED_TRACE(c.label);
        lookup_result result;
        result.records = &table;
        for (int i = 0; i < c.a_answers; ++i)
            result.answers.push_back(&table.entries[static_cast<std::size_t>(1 + i)]);
        if (c.soa_as_answer) {
            result.answers.push_back(soa);
            result.answers.push_back(&table.entries[38]);
            result.answers.push_back(&table.entries[39]);
        }
        if (c.soa_as_authority)
            result.authority.push_back(soa);
        for (int i = 0; i < c.a_additional; ++i)
            result.additional.push_back(&table.entries[static_cast<std::size_t>(37 + i)]);
        result.name_found = 1;
        const built b = respond(wire_name("overflow.stu."), TYPE_A, 0, result);
        ASSERT_EQ(b.question_end, 30u);
        expect_overflow(table, b, result, c.want);
    }
}

// XID 2 writes its answers whole, 28 bytes each for overflow.stu.: 17 fit
// behind the 30 bytes of header and question. The SOA after them is left out.
TEST_F(ResponseTest, OverflowXid2)
{
    const record_table table = a_records("overflow.stu.", 40);
    lookup_result result;
    result.records = &table;
    for (std::size_t i = 1; i < table.entries.size(); ++i)
        result.answers.push_back(&table.entries[i]);
    result.authority.push_back(&table.entries[0]);
    result.name_found = 1;
    const built b = respond(wire_name("overflow.stu."), TYPE_A, 2, result);
    expect_overflow(table, b, result, {17, 0, 0, 30 + 17 * 28, true});
    for (const wire_record& rr : b.msg.answer)
        EXPECT_FALSE(rr.owner_compressed) << "answer at " << rr.offset;
    EXPECT_NE(b.err.find(NOTE_XID2), std::string::npos) << b.err;
}

// XID 2 whose answers all fit, 16 of them ending at 478, but whose SOA (45
// bytes, compressed) does not.
TEST_F(ResponseTest, OverflowXid2AuthorityLeftOut)
{
    const record_table table = a_records("overflow.stu.", 40);
    lookup_result result;
    result.records = &table;
    for (std::size_t i = 1; i <= 16; ++i)
        result.answers.push_back(&table.entries[i]);
    result.authority.push_back(&table.entries[0]);
    result.name_found = 1;
    const built b = respond(wire_name("overflow.stu."), TYPE_A, 2, result);
    expect_overflow(table, b, result, {16, 0, 0, 30 + 16 * 28, true});
}

// The whole path from the lookup on: the forty A records of
// tests/fixtures/answers_overflow.zone.
TEST_F(ResponseTest, OverflowFromLookup)
{
    const record_table table = load_fixture("answers_overflow.zone");
    const bytes name = wire_name("overflow.stu.");
    const lookup_result result = lookup(table, name, TYPE_A, 1);
    ASSERT_EQ(result.answers.size(), 40u);
    const built b = respond(name, TYPE_A, 0, result);
    expect_overflow(table, b, result, {30, 0, 0, 30 + 30 * 16, true});
}

} // namespace
