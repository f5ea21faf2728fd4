// The page of a run, one query's section: the reference reply and the reply
// received side by side, then the query, the received bytes that differ marked,
// and the FAIL line linked to the field the comparison names: in the reply
// where it holds that field, else in the reference; a name written
// otherwise by its first label; a line that is not the comparison's (the
// sender, no reply) linked nowhere. A query not sent, a reply where none is
// due, and several reference replies say so.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "gtest_helpers.h"
#include "grade.h"
#include "run_page.h"

namespace {

using test_helpers::bytes;
using test_helpers::cat;
using test_helpers::hex;

constexpr std::uint16_t PORT = 4005;

//   0 header: xid 0x1000, flags 81 80, qdcount 1, ancount 2
//  12 question host.stu. A IN (name 12 to 21)
//  26 answer 1: C0 0C, A, IN, TTL 300 (at 32), 10.0.0.1
//  42 answer 2: C0 0C, A, IN, TTL 300 (at 48), 10.0.0.2      58 bytes in all
const bytes QUESTION = hex("0468 6f73 7403 7374 7500 0001 0001");
const bytes QUERY = cat({hex("1000 0100 0001 0000 0000 0000"), QUESTION});
const bytes HEADER = hex("1000 8180 0001 0002 0000 0000");
const bytes ANSWER_1 = hex("c00c 0001 0001 0000 012c 0004 0a00 0001");
const bytes ANSWER_2 = hex("c00c 0001 0001 0000 012c 0004 0a00 0002");
const bytes REFERENCE = cat({HEADER, QUESTION, ANSWER_1, ANSWER_2});
// Answer 1's owner written whole in place of its pointer: the same records.
const bytes WHOLE_NAME = cat({HEADER, QUESTION, hex("0468 6f73 7403 7374 7500"), bytes(ANSWER_1.begin() + 2, ANSWER_1.end()),
                              ANSWER_2});

bytes patched(std::size_t offset, const bytes& replacement)
{
    bytes message = REFERENCE;
    std::copy(replacement.begin(), replacement.end(), message.begin() + static_cast<std::ptrdiff_t>(offset));
    return message;
}

battery_query host_query()
{
    battery_query query;
    query.id = "host-stu-a";
    query.label = "host.stu. A";
    query.datagram = QUERY;
    query.reference.replies = {REFERENCE};
    return query;
}

received_reply came(const bytes& reply, std::uint16_t port = PORT)
{
    received_reply got;
    got.arrived = true;
    got.bytes = reply;
    got.sender_address = "127.0.0.1";
    got.sender_port = port;
    return got;
}

// The query asked, its reply graded as the run grades it.
asked_query asked(const battery_query& query, std::optional<received_reply> reply)
{
    asked_query one;
    one.query = &query;
    one.sent = true;
    if (reply)
        one.reply = *reply;
    graded_reply graded = grade_reply(query, one.reply, PORT, 2);
    one.judged = std::move(graded.judged);
    one.found = std::move(graded.found);
    return one;
}

struct link_case {
    const char* label;
    bytes reply;
    std::string line;                   // the FAIL line
    std::optional<std::size_t> message; // 0 the reference, 1 the reply
    std::string field;
};

const link_case link_cases[] = {
    {"Ttl", patched(32, hex("2c010000")),
     "FAIL  host.stu. A: answer 1 ttl: got 738263040, expected 300 (the bytes of 300 in little-endian order)", 1,
     "answer 1 ttl"},
    // Whichever bits differ, the word of the flags.
    {"Flags", patched(2, hex("8580")),
     "FAIL  host.stu. A: flags AA: got 0x8580 (QR AA RD RA), expected 0x8180 (QR RD RA)", 1, "flags"},
    {"Question", patched(25, hex("05")), "FAIL  host.stu. A: question: got host.stu. A 5, expected host.stu. A IN", 1,
     "question"},
    {"Rdata", patched(54, hex("0a000009")), "FAIL  host.stu. A: answer 2 rdata: got 10.0.0.9, expected 10.0.0.2", 1,
     "answer 2 rdata"},
    // A field the reply lacks is shown where the reference has it.
    {"CutShort", bytes(REFERENCE.begin(), REFERENCE.begin() + 50),
     "FAIL  host.stu. A: answer 2 ttl: got nothing (the message ends at byte 50), expected 300", 0, "answer 2 ttl"},
    // A name written otherwise: where the reply writes it, its first label.
    {"Compression", WHOLE_NAME,
     "FAIL  host.stu. A: same records, other name compression: answer 1 name writes host.stu. whole at offset 26, "
     "the reference points to offset 12",
     1, "answer 1 name label 1"},
    // The length is no one field; neither is the sender.
    {"Length", cat({REFERENCE, hex("00")}),
     "FAIL  host.stu. A: length: got 59 bytes, expected 58 bytes (1 byte after the last record)", std::nullopt, ""},
};

class QueryLink : public testing::TestWithParam<link_case> {};

TEST_P(QueryLink, GoesToTheFieldTheComparisonNames)
{
    const link_case& c = GetParam();
    const battery_query query = host_query();
    const map_section section = draw_query(asked(query, came(c.reply)));
    EXPECT_EQ(section.heading, "host.stu. A");
    ASSERT_EQ(section.messages.size(), 3u);
    EXPECT_EQ(section.messages[0].heading, "reference reply");
    EXPECT_EQ(section.messages[1].heading, "reply from 127.0.0.1 port 4005");
    EXPECT_EQ(section.messages[2].heading, "query");
    EXPECT_EQ(section.messages[2].bytes, QUERY);
    ASSERT_EQ(section.lines.size(), 1u);
    const map_line& line = section.lines[0];
    EXPECT_EQ(line.text, c.line);
    EXPECT_EQ(line.level, "fail");
    EXPECT_EQ(line.message, c.message);
    EXPECT_EQ(line.field, c.field);
    if (c.message) {
        // The page finds the field by its name or by what holds it.
        bool found = false;
        for (const map_field& field : section.messages[*c.message].fields)
            found = found || field.name == c.field || field.item == c.field;
        EXPECT_TRUE(found);
    }
}

INSTANTIATE_TEST_SUITE_P(RunPage, QueryLink, testing::ValuesIn(link_cases), test_helpers::label_name{});

// The bytes of the reply that differ from the reference are marked, and no
// other; the reference and the query are not marked.
TEST(QuerySection, MarksTheBytesThatDiffer)
{
    const battery_query query = host_query();
    const map_section section = draw_query(asked(query, came(patched(32, hex("2c010000")))));
    ASSERT_EQ(section.messages.size(), 3u);
    EXPECT_TRUE(section.messages[0].differs.empty());
    EXPECT_TRUE(section.messages[2].differs.empty());
    const std::vector<bool>& differs = section.messages[1].differs;
    ASSERT_EQ(differs.size(), REFERENCE.size());
    for (std::size_t i = 0; i < differs.size(); ++i)
        EXPECT_EQ(differs[i], i >= 32 && i < 36) << i; // 2c 01 00 00 against 00 00 01 2c
}

TEST(QuerySection, PassAndLinesNotOfTheComparisonLinkNowhere)
{
    const battery_query query = host_query();
    const map_section passed = draw_query(asked(query, came(REFERENCE)));
    ASSERT_EQ(passed.lines.size(), 1u);
    EXPECT_EQ(passed.lines[0].text, "PASS  host.stu. A");
    EXPECT_EQ(passed.lines[0].level, "pass");
    EXPECT_FALSE(passed.lines[0].message);
    ASSERT_EQ(passed.messages.size(), 3u);
    EXPECT_EQ(passed.messages[1].differs, std::vector<bool>(REFERENCE.size(), false));

    // A reply from another port, though its TTL differs too, fails by its sender.
    const map_section elsewhere = draw_query(asked(query, came(patched(32, hex("2c010000")), 4999)));
    EXPECT_EQ(elsewhere.lines[0].text, "FAIL  host.stu. A: the reply came from another port: got 127.0.0.1 port 4999, "
                                       "expected 127.0.0.1 port 4005");
    EXPECT_FALSE(elsewhere.lines[0].message);
    EXPECT_EQ(elsewhere.messages[1].heading, "reply from 127.0.0.1 port 4999");
}

TEST(QuerySection, SaysWhatDidNotCome)
{
    const battery_query query = host_query();
    const map_section silent = draw_query(asked(query, std::nullopt));
    ASSERT_EQ(silent.messages.size(), 2u);
    EXPECT_EQ(silent.messages[1].heading, "query");
    ASSERT_EQ(silent.lines.size(), 2u);
    EXPECT_EQ(silent.lines[0].text, "FAIL  host.stu. A: no reply within 2 s");
    EXPECT_FALSE(silent.lines[0].message);
    EXPECT_EQ(silent.lines[1].text, "no reply");
    EXPECT_EQ(silent.lines[1].level, "note");

    asked_query unsent;
    unsent.query = &query;
    unsent.judged = fail_query(query, "the server did not listen within 5 s");
    const map_section not_sent = draw_query(unsent);
    EXPECT_EQ(not_sent.messages.size(), 2u);
    EXPECT_EQ(not_sent.lines.back().text, "the query was not sent");

    // Where no reply is due, a reply that came is drawn whole as differing.
    battery_query short_one;
    short_one.label = "11 bytes";
    short_one.datagram = hex("1000 0100 0001 0000 0000 00");
    short_one.reference.silent = true;
    short_one.silence = "no reply: 11 bytes is not a DNS message";
    const map_section answered = draw_query(asked(short_one, came(hex("1000 8181 0000 0000 0000 0000"))));
    ASSERT_EQ(answered.messages.size(), 2u);
    EXPECT_EQ(answered.messages[0].differs, std::vector<bool>(12, true));
    EXPECT_EQ(answered.lines.back().text, "reference: no reply");
    EXPECT_FALSE(answered.lines.front().message);
}

// Of several reference replies, the one the reply shares the longest
// beginning with is drawn, named by its place.
TEST(QuerySection, ShowsTheClosestOfSeveralReferences)
{
    battery_query query = host_query();
    const bytes other = patched(54, hex("0a000003"));
    query.reference.replies = {REFERENCE, other};
    const map_section section = draw_query(asked(query, came(patched(57, hex("04")))));
    ASSERT_EQ(section.messages.size(), 3u);
    EXPECT_EQ(section.messages[0].heading, "reference reply 1 of 2");
    EXPECT_EQ(section.messages[0].bytes, REFERENCE);
    EXPECT_EQ(section.lines[1].text, "any one of 2 reference replies passes; shown, the one closest to the reply");
    const map_section closer = draw_query(asked(query, came(patched(54, hex("0a000004")))));
    EXPECT_EQ(closer.messages[0].heading, "reference reply 1 of 2");
    const map_section second = draw_query(asked(query, came(patched(57, hex("03")))));
    EXPECT_EQ(second.messages[0].heading, "reference reply 2 of 2");
    EXPECT_EQ(second.lines[0].text, "PASS  host.stu. A");
}

} // namespace
