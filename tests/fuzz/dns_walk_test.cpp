// Unit tests of the fuzz targets' DNS message walker: it must accept the
// messages the server builds and name each kind of malformed one, or the
// datagram and loader targets would check nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dns_walk.h"

namespace {

using bytes = std::vector<std::uint8_t>;

struct walk_case {
    const char* name;
    bytes message;
    const char* fault; // a piece of the fault expected; empty: well-formed
};

// The header of a response to one question: xid 0x1234, flags 0x8180.
bytes header(std::uint8_t ancount, std::uint8_t nscount = 0, std::uint8_t arcount = 0)
{
    return {0x12, 0x34, 0x81, 0x80, 0, 1, 0, ancount, 0, nscount, 0, arcount};
}

bytes cat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// host.stu. A IN at offset 12, as every case's question.
const bytes QUESTION{4, 'h', 'o', 's', 't', 3, 's', 't', 'u', 0, 0, 1, 0, 1};
// [c0 0c] A IN TTL 300, 4 bytes of address
const bytes A_TO_QUESTION{0xc0, 12, 0, 1, 0, 1, 0, 0, 1, 0x2c, 0, 4, 10, 0, 0, 1};

class WalkMessage : public testing::TestWithParam<walk_case> {};

TEST_P(WalkMessage, GivesTheVerdict)
{
    const walk_case& c = GetParam();
    const std::string fault = walk_message(c.message);
    if (std::string(c.fault).empty())
        EXPECT_EQ(fault, "");
    else
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkMessage,
    testing::Values(
        walk_case{"QuestionAlone", cat({header(0), QUESTION}), ""},
        walk_case{"AnswerPointingAtTheQuestion", cat({header(1), QUESTION, A_TO_QUESTION}), ""},
        // stu. NS [c0 11] : the suffix stu. inside the question name.
        walk_case{"PointerIntoTheMiddleOfAName",
                  cat({header(1), QUESTION, bytes{0xc0, 17, 0, 2, 0, 1, 0, 0, 0, 60, 0, 2, 0xc0, 17}}), ""},
        walk_case{"UnknownTypeRdataIsOpaque",
                  cat({header(1), QUESTION, bytes{0xc0, 12, 0, 16, 0, 1, 0, 0, 0, 60, 0, 3, 0xc0, 0xc0, 0xc0}}), ""},
        walk_case{"ShorterThanAHeader", bytes{0x12, 0x34, 0x81}, "shorter than a header"},
        walk_case{"CountSaysMoreRecords", cat({header(2), QUESTION, A_TO_QUESTION}), "runs past the end"},
        walk_case{"BytesAfterTheLastRecord", cat({header(0), QUESTION, bytes{0}}), "1 bytes follow the 0 records"},
        walk_case{"PointerIntoTheHeader",
                  cat({header(1), QUESTION, bytes{0xc0, 1, 0, 1, 0, 1, 0, 0, 1, 0x2c, 0, 4, 10, 0, 0, 1}}),
                  "into the header"},
        walk_case{"PointerForwards",
                  cat({header(1), QUESTION, bytes{0xc0, 40, 0, 1, 0, 1, 0, 0, 1, 0x2c, 0, 4, 10, 0, 0, 1}}),
                  "does not point backwards"},
        walk_case{"PointerToItself",
                  cat({header(1), QUESTION, bytes{0xc0, 26, 0, 1, 0, 1, 0, 0, 1, 0x2c, 0, 4, 10, 0, 0, 1}}),
                  "does not point backwards"},
        // CNAME rdata [c0 0d]: offset 13 reads 'h' (104) as a length byte.
        walk_case{"PointerToWhereNoNameDecodes",
                  cat({header(1), QUESTION, bytes{0xc0, 12, 0, 5, 0, 1, 0, 0, 0, 60, 0, 2, 0xc0, 13}}),
                  "unknown label type"},
        walk_case{"ARecordOfFiveBytes",
                  cat({header(1), QUESTION, bytes{0xc0, 12, 0, 1, 0, 1, 0, 0, 1, 0x2c, 0, 5, 10, 0, 0, 1, 9}}),
                  "bytes after its fields"},
        walk_case{"SoaWithoutItsNumbers",
                  cat({header(1), QUESTION, bytes{0xc0, 17, 0, 6, 0, 1, 0, 0, 0, 60, 0, 4, 0xc0, 17, 0xc0, 12}}),
                  "cut short"},
        walk_case{"QuestionNameOf256Bytes",
                  [] {
                      bytes m = header(0);
                      m[5] = 1;
                      for (int i = 0; i < 4; ++i) {
                          m.push_back(63);
                          m.insert(m.end(), 63, 'a');
                      }
                      m.insert(m.end(), {0, 0, 6, 0, 1});
                      return m;
                  }(),
                  "longer than 255 bytes"}),
    [](const testing::TestParamInfo<walk_case>& info) { return std::string(info.param.name); });

} // namespace
