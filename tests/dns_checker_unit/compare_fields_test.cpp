// The comparison names a difference as the DNS library's field walk names
// the item of the field where the bytes first differ: the field, or the
// question, record name or rdata that holds it.
#include <gtest/gtest.h>

#include <string>

#include "compare.h"
#include "gtest_helpers.h"
#include "message_fields.h"

namespace {

using test_helpers::bytes;
using test_helpers::cat;
using test_helpers::hex;

//   0 header: one question, two answers
//  12 question host.stu. A IN
//  26 answer 1: c0 0c A IN 300 10.0.0.1;  42 answer 2: the same, 10.0.0.2
const bytes REFERENCE = cat({hex("1000 8180 0001 0002 0000 0000"), hex("0468 6f73 7403 7374 7500 0001 0001"),
                             hex("c00c 0001 0001 0000 012c 0004 0a00 0001"),
                             hex("c00c 0001 0001 0000 012c 0004 0a00 0002")});

struct patch_case {
    const char* label;
    std::size_t offset;
    bytes replacement;
};

class NamedAsTheWalkNamesIt : public testing::TestWithParam<patch_case> {};

TEST_P(NamedAsTheWalkNamesIt, ByTheFieldWhereTheBytesDiffer)
{
    const patch_case& c = GetParam();
    bytes got = REFERENCE;
    std::copy(c.replacement.begin(), c.replacement.end(), got.begin() + static_cast<std::ptrdiff_t>(c.offset));
    const auto found = compare_reply(got, REFERENCE);
    ASSERT_TRUE(found.has_value());
    std::string item;
    for (const dns_field& f : walk_dns_fields(REFERENCE).fields)
        if (f.offset <= c.offset && c.offset < f.offset + f.length)
            item = f.item;
    // "flags RA" names the flags word and the bit that differs in it.
    const std::string what = found->what.substr(0, found->what.find(" RA"));
    EXPECT_EQ(what, item) << found->what;
}

INSTANTIATE_TEST_SUITE_P(
    Patches, NamedAsTheWalkNamesIt,
    testing::Values(patch_case{"Id", 0, hex("20")}, patch_case{"Flags", 3, hex("00")},
                    patch_case{"Ancount", 7, hex("01")}, patch_case{"QuestionLabel", 13, hex("78")},
                    patch_case{"AnswerPointer", 27, hex("0d")}, patch_case{"AnswerType", 29, hex("1c")},
                    patch_case{"AnswerClass", 31, hex("03")}, patch_case{"AnswerTtl", 35, hex("2d")},
                    patch_case{"AnswerRdata", 41, hex("09")}, patch_case{"SecondAnswerTtl", 51, hex("2d")}),
    test_helpers::label_name{});

} // namespace
