// A mappings image back to record text.
#include "zone_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_support.h"
#include "zone_test_helpers.h"

namespace {

using namespace test_support;

TEST(zone_writer_round_trip, canonical_text_survives_both_ways)
{
    // Escaped label bytes, the root, an unknown type and the extremes of
    // every number.
    const std::string text = "a\\046b\\032c\\092d\\059e\\040\\041\\034. 300 A 10.0.0.1\n"
                             "\\001\\127\\255~.stu. 60 CNAME x\\009y.\n"
                             ". 86400 TYPE16 \\# 3 616263\n"
                             "x. 0 TYPE65535 \\# 0\n"
                             "x. 1 TYPE1234 \\# 4 00ff10ab\n"
                             "UPPER.Case. 4294967295 MX 65535 .\n"
                             "stu. 0 SOA . ns.stu. 0 4294967295 1 2 3\n"
                             "v6. 1 AAAA 2001:db8::1\n"
                             "v6. 1 AAAA ::ffff:1.2.3.4\n"
                             "in-addr.arpa. 1 NS ns\\0461.stu.\n"
                             "1.0.0.10.in-addr.arpa. 1 PTR host.stu.\n";
    const auto image = compile_ok(text);
    std::string error;
    const auto back = decompile_records(image, error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_EQ(*back, text);
    EXPECT_EQ(compile_ok(*back), image);
}

TEST(zone_writer_decompile, writes_canonical_text)
{
    // Any accepted spelling comes back in one form: final dots, single
    // spaces, \DDD only where needed, standard address text, generic rdata
    // of a known type in its usual form.
    const std::vector<good_line> cases = {
        {"a.b\t 7  A   1.2.3.4 ; c", "a.b. 7 A 1.2.3.4\n"},
        {"x 1 A \\# 4 0A000001", "x. 1 A 10.0.0.1\n"},
        {"x 1 AAAA 2001:0DB8:0:0:0:0:0:1", "x. 1 AAAA 2001:db8::1\n"},
        {"\\a\\065\\.x 1 CNAME y", "aA\\046x. 1 CNAME y.\n"},
        {"x 01 MX 007 y", "x. 1 MX 7 y.\n"},
        {"x 1 TYPE5 \\# 3 017900", "x. 1 CNAME y.\n"},
        {"x 1 TYPE16 \\# 2 AB CD", "x. 1 TYPE16 \\# 2 abcd\n"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto text = decompile_records(compile_ok(c.line), error);
        ASSERT_TRUE(text.has_value()) << c.line << " -> " << error;
        EXPECT_EQ(*text, c.bytes) << c.line;
    }
    std::string error;
    const auto empty = decompile_records({}, error);
    ASSERT_TRUE(empty.has_value()) << error;
    EXPECT_EQ(*empty, "");
}

struct bad_image {
    std::string bytes;
    std::string says;
};

TEST(zone_writer_decompile, malformed_images_are_refused_with_the_offset)
{
    // A good 17-byte record, then a bad one at byte 17.
    const std::string good = "03737475 00 0100 2c010000 0400 0a000001 ";
    std::string long_owner;
    for (int i = 0; i < 5; ++i)
        long_owner += "3f" + std::string(126, '6');
    const std::vector<bad_image> cases = {
        {good + "03737475 00 0100 2c010000 0400 0a0000", "record at byte 17: rdata of 4 bytes runs past the end"},
        {good + "03737475 00 0100 2c01", "record at byte 17: type, TTL and rdlength run past the end"},
        {good + "037374", "record at byte 17: owner name: name has no terminating zero byte"},
        {good + "c00c 0100 2c010000 0400 0a000001", "record at byte 17: owner name: label length byte 192 is 64 or more"},
        {good + "03737475 00 0100 2c010000 0300 0a0000", "record at byte 17: A record: rdata is 3 bytes, not 4"},
        {good + "03737475 00 0500 2c010000 0200 0161", "record at byte 17: CNAME record: rdata name: name has no terminating zero byte"},
        {long_owner + "00 0100 2c010000 0400 0a000001", "record at byte 0: owner name: name over 255 bytes"},
        {good + "00 0500 00000000 " + "4101" + long_owner + "00",
         "record at byte 17: CNAME record: rdata name: name over 255 bytes"},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto image = hex(c.bytes);
        EXPECT_FALSE(decompile_records(image, error).has_value()) << c.bytes;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.bytes << " -> " << error;
    }
}

} // namespace
