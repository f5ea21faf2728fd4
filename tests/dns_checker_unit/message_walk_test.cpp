// The lenient walk over a reply: where a pointer at the very end of the
// message leads, and what the walk says when a name cannot be read.
#include <gtest/gtest.h>

#include <string>

#include "gtest_helpers.h"
#include "message_walk.h"

namespace {

using test_helpers::bytes;
using test_helpers::cat;
using test_helpers::hex;

//   0 header: one question, one answer
//  12 question stu. A IN
//  21 answer 1: the owner "abcdefghijk" (12 bytes), then a pointer at 33
//     to `target`; the message ends there, at 35 bytes, inside the owner.
bytes reply_with_owner_pointer(std::uint8_t target)
{
    return cat({hex("1000 8180 0001 0001 0000 0000 0373 7475 0000 0100 01"),
                hex("0b61 6263 6465 6667 6869 6a6b c0"), bytes{target}});
}

struct pointer_case {
    const char* label;
    std::uint8_t target;
    std::string fault;
};

class PointerNearTheEnd : public testing::TestWithParam<pointer_case> {};

TEST_P(PointerNearTheEnd, StopsTheWalkAtTheOwnerWithItsFault)
{
    const pointer_case& c = GetParam();
    const bytes reply = reply_with_owner_pointer(c.target);
    ASSERT_EQ(reply.size(), 35u);
    const walked_message walked = walk_message(reply);
    ASSERT_EQ(walked.questions.size(), 1u);
    ASSERT_TRUE(walked.stop.has_value());
    EXPECT_FALSE(walked.stop->in_question);
    EXPECT_EQ(walked.stop->section, std::size_t{ANSWER});
    EXPECT_EQ(walked.stop->index, 0u);
    EXPECT_EQ(walked.stop->offset, 21u);
    EXPECT_EQ(walked.stop->fault, c.fault);
    EXPECT_EQ(walked.end, 21u);
}

// `c0 23` points to offset 35, the very end of a 35-byte message: past it,
// though no byte is read there. `c0 22` points to the last byte, 0x23, a
// label of 35 bytes that runs past the end.
INSTANTIATE_TEST_SUITE_P(
    Targets, PointerNearTheEnd,
    testing::Values(pointer_case{"ToTheVeryEnd", 0x23, "a pointer to offset 35, past the message"},
                    pointer_case{"ToTheLastByte", 0x22, "the message ends at byte 35, inside a label"},
                    pointer_case{"ToItself", 0x21, "pointers that go round a loop"}),
    test_helpers::label_name{});

// A name in rdata is read within the rdata: a pointer past its end, or a
// label that runs past it, is named as the rdata's end, not the message's.
TEST(WalkName, WithinTheRdataNamesTheRdataEnd)
{
    // 12 question stu. NS IN; 21 answer c0 0c NS IN TTL, rdlength 3 at 31,
    // rdata from 33: "02 6e 73" ("ns" with no end), then 00 outside it.
    const bytes reply = hex("1000 8180 0001 0001 0000 0000 0373 7475 0000 0200 01"
                            "c00c 0002 0001 0000 0e10 0003 026e 7300");
    const walked_message walked = walk_message(reply);
    ASSERT_EQ(walked.sections[ANSWER].size(), 1u);
    EXPECT_EQ(walked.sections[ANSWER][0].rdata_fault, "the name server: the rdata ends at byte 36, inside a name");
    std::string fault;
    EXPECT_FALSE(walk_name_within(std::span(reply).first(34), 33, "the rdata", fault).has_value());
    EXPECT_EQ(fault, "the rdata ends at byte 34, inside a label");
}

} // namespace
