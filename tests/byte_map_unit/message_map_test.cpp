// The messages' maps: every byte in one field or in the unread rest, a
// pointer's target, the differing bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dhcp_bytes.h"
#include "gtest_helpers.h"
#include "message_map.h"

namespace {

using test_helpers::bytes;
using test_helpers::cat;
using test_helpers::hex;

// The reply to host.stu. A of the sample table: two answers, each name a
// pointer to the question's name at offset 12 (RFC 1035 4.1.4).
const bytes SAMPLE_REPLY = hex("0000 8180 0001 0002 0000 0000 0468 6f73 7403 7374 7500 0001 0001"
                               "c00c 0001 0001 0000 012c 0004 0a00 0001"
                               "c00c 0001 0001 0000 012c 0004 0a00 0002");

// A DHCP offer: the fixed part, the cookie, message type 2, lease time
// 3600, End.
bytes dhcp_offer()
{
    return cat({dhcp_bytes::fixed_bytes({}), dhcp_bytes::COOKIE, hex("350102 3304 00000e10 ff")});
}

// Empty when each byte of `map` lies in exactly one field or one unread
// range, and the rest has a reason where there is one; the first fault
// otherwise.
std::string cover_fault(const map_message& map)
{
    std::vector<int> owners(map.bytes.size(), 0);
    auto claim = [&](std::size_t offset, std::size_t length, const std::string& what) -> std::string {
        if (offset > map.bytes.size() || length > map.bytes.size() - offset)
            return what + " runs past the message";
        for (std::size_t i = offset; i < offset + length; ++i)
            if (++owners[i] > 1)
                return "byte " + std::to_string(i) + " is held twice, the second time by " + what;
        return "";
    };
    for (const map_field& field : map.fields)
        if (std::string fault = claim(field.offset, field.length, "'" + field.name + "'"); !fault.empty())
            return fault;
    for (const map_range& range : map.unread)
        if (std::string fault = claim(range.offset, range.length, "the unread rest"); !fault.empty())
            return fault;
    for (std::size_t i = 0; i < owners.size(); ++i)
        if (owners[i] == 0)
            return "byte " + std::to_string(i) + " is in no field";
    if (!map.unread.empty() && (!map.unread_reason || map.unread_reason->empty()))
        return "bytes are unread without a reason";
    return "";
}

struct cover_case {
    const char* label;
    bool dns;
    bytes message;
    bool cut; // the walk stops before the end
};

class MapCover : public testing::TestWithParam<cover_case> {};

TEST_P(MapCover, EveryByteInOneFieldOrUnread)
{
    const cover_case& c = GetParam();
    map_message map = c.dns ? map_dns_message("m", c.message) : map_dhcp_message("m", c.message);
    EXPECT_EQ(cover_fault(map), "");
    EXPECT_EQ(map.unread_reason.has_value(), c.cut);
    for (const map_field& field : map.fields)
        EXPECT_FALSE(field.name.empty() || field.rfc.empty()) << "at offset " << field.offset;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, MapCover,
    testing::Values(
        cover_case{"dns_reply", true, SAMPLE_REPLY, false},
        cover_case{"dns_cut_in_label", true, bytes(SAMPLE_REPLY.begin(), SAMPLE_REPLY.begin() + 18), true},
        cover_case{"dns_cut_in_header", true, hex("0000 81"), true},
        cover_case{"dns_empty", true, {}, true},
        cover_case{"dhcp_offer", false, dhcp_offer(), false},
        cover_case{"dhcp_option_past_end", false, cat({dhcp_bytes::fixed_bytes({}), dhcp_bytes::COOKIE, hex("3304 0000")}),
                   true},
        cover_case{"dhcp_bad_cookie", false, cat({dhcp_bytes::fixed_bytes({}), hex("63825364 350102 ff")}), true},
        cover_case{"dhcp_cut_in_fixed_part", false, hex("0201 0600 0000"), true}),
    [](const testing::TestParamInfo<cover_case>& info) { return std::string(info.param.label); });

TEST(MapDns, CutShortKeepsWhatReadAndNamesTheRest)
{
    map_message map = map_dns_message("cut", bytes(SAMPLE_REPLY.begin(), SAMPLE_REPLY.begin() + 18));
    ASSERT_TRUE(map.unread_reason);
    EXPECT_NE(map.unread_reason->find("inside a label"), std::string::npos) << *map.unread_reason;
    // The header and the label "host" read; "stu" is cut after two bytes.
    ASSERT_EQ(map.unread.size(), 1u);
    EXPECT_EQ(map.unread[0].offset, 17u);
    EXPECT_EQ(map.unread[0].length, 1u);
    EXPECT_EQ(map.fields.back().name, "question name label 1");
}

// Where a pointer points: the name as it is written there, its labels and
// the zero or the pointer that ends it.
TEST(MapDns, PointerTargetIsTheNameWrittenThere)
{
    struct target_case {
        const char* label;
        bytes message;
        const char* pointer;
        std::size_t offset;
        std::size_t length;
    };
    const target_case cases[] = {
        // The answer's name points at the question's name at 12: 4host 3stu 0.
        {"labels", SAMPLE_REPLY, "answer 1 name pointer", 12, 10},
        // Answer 1's name at 26 is 1a then a pointer to 12; answer 2's name
        // points at it: the target is "01 61 c0 0c", the pointer included
        // and not what it points at in turn.
        {"labels_and_pointer",
         hex("0000 8180 0001 0002 0000 0000 0468 6f73 7403 7374 7500 0001 0001"
             "0161 c00c 0001 0001 0000 012c 0004 0a00 0001"
             "c01a 0001 0001 0000 012c 0004 0a00 0002"),
         "answer 2 name pointer", 26, 4},
    };
    for (const target_case& c : cases) {
        map_message map = map_dns_message("m", c.message);
        const map_field* pointer = nullptr;
        for (const map_field& field : map.fields)
            if (field.name == c.pointer)
                pointer = &field;
        ASSERT_NE(pointer, nullptr) << c.label;
        ASSERT_TRUE(pointer->points_at) << c.label;
        EXPECT_EQ(pointer->points_at->offset, c.offset) << c.label;
        EXPECT_EQ(pointer->points_at->length, c.length) << c.label;
    }
}

TEST(MarkDifferences, FlagsEachByteThatDiffersOrTheReferenceLacks)
{
    struct difference_case {
        const char* label;
        bytes message;
        bytes reference;
        std::vector<bool> differs;
    };
    const difference_case cases[] = {
        {"same", hex("0102 03"), hex("0102 03"), {false, false, false}},
        {"one_byte", hex("0102 03"), hex("0100 03"), {false, true, false}},
        {"reference_shorter", hex("0102 03"), hex("01"), {false, true, true}},
        {"reference_longer", hex("0102"), hex("0102 0304"), {false, false}},
        {"empty_message", {}, hex("01"), {}},
    };
    for (const difference_case& c : cases) {
        map_message map = map_dns_message("m", c.message);
        mark_differences(map, c.reference);
        EXPECT_EQ(map.differs, c.differs) << c.label;
    }
}

} // namespace
