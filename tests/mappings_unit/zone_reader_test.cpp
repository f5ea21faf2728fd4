// Record text read into the mappings layout.
#include "zone_reader.h"
#include "zone_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "test_support.h"
#include "zone_test_helpers.h"

namespace {

using namespace test_support;

// A label of `length` copies of `c` followed by a dot.
std::string label_of(std::size_t length, char c = 'a')
{
    return std::string(length, c) + ".";
}

TEST(zone_reader_compile, good_lines_give_exact_bytes)
{
    const std::vector<good_line> cases = {
        // The single-label name stu, TTL 300, 10.0.0.1: little-endian type,
        // TTL and rdlength, the address in network order.
        {"stu 300 A 10.0.0.1", "03737475 00 0100 2c010000 0400 0a000001"},
        {"stu. 300 A 10.0.0.1", "03737475 00 0100 2c010000 0400 0a000001"},
        {"host.stu.\t300\t  A  10.0.0.1   ; trailing comment", "04686f7374 03737475 00 0100 2c010000 0400 0a000001"},
        {"host.stu. 300 A 10.0.0.1;comment", "04686f7374 03737475 00 0100 2c010000 0400 0a000001"},
        // MX: preference 10 little-endian, then the exchange name.
        {"mail.stu. 300 MX 10 host.stu.", "046d61696c 03737475 00 0f00 2c010000 0c00 0a00 04686f7374 03737475 00"},
        {"m. 1 MX 65535 .", "016d 00 0f00 01000000 0300 ffff 00"},
        // SOA: two names, then serial, refresh, retry, expire, minimum, each
        // 32-bit little-endian.
        {"stu. 3600 SOA ns.stu. admin.stu. 1 16909060 900 1209600 4294967295",
         "03737475 00 0600 100e0000 2700 026e73 03737475 00 0561646d696e 03737475 00"
         " 01000000 04030201 84030000 00751200 ffffffff"},
        {"host.stu. 300 AAAA 2001:db8::1",
         "04686f7374 03737475 00 1c00 2c010000 1000 20010db8000000000000000000000001"},
        {"lo. 1 AAAA ::1", "026c6f 00 1c00 01000000 1000 00000000000000000000000000000001"},
        // The root as owner and as rdata.
        {". 86400 NS a.root-servers.net.",
         "00 0200 80510100 1400 0161 0c726f6f742d73657276657273 036e6574 00"},
        {"x. 0 CNAME .", "0178 00 0500 00000000 0100 00"},
        {"x. 4294967295 PTR y", "0178 00 0c00 ffffffff 0300 0179 00"},
        // Names keep their case.
        {"Host.STU. 1 CNAME Alias.stu", "04486f7374 03535455 00 0500 01000000 0b00 05416c696173 03737475 00"},
        // Escapes: \X is the byte X, \DDD its decimal value.
        {"a\\.b\\032\\\\\\;. 1 A 1.2.3.4", "06 612e62205c3b 00 0100 01000000 0400 01020304"},
        {"\\065\\255\\001. 1 A 1.2.3.4", "03 41ff01 00 0100 01000000 0400 01020304"},
        // Generic rdata: after a known mnemonic, after TYPEnnn, hex in
        // several fields, in either case, and empty.
        {"x. 1 A \\# 4 0A000001", "0178 00 0100 01000000 0400 0a000001"},
        {"x. 1 TYPE16 \\# 3 616263", "0178 00 1000 01000000 0300 616263"},
        {"x. 1 TYPE65535 \\# 4 DEad bE ef", "0178 00 ffff 01000000 0400 deadbeef"},
        {"x. 1 TYPE99 \\# 0", "0178 00 6300 01000000 0000"},
        // Generic rdata of MX and SOA is wire form, big-endian: stored with
        // the preference and the five numbers little-endian.
        {"x. 1 MX \\# 3 000a00", "0178 00 0f00 01000000 0300 0a00 00"},
        {"x. 1 SOA \\# 22 00 00 00000001 01020304 00000384 00127500 ffffffff",
         "0178 00 0600 01000000 1600 00 00 01000000 04030201 84030000 00751200 ffffffff"},
        // TYPEnnn of a known type takes its usual rdata too.
        {"x. 1 TYPE1 1.2.3.4", "0178 00 0100 01000000 0400 01020304"},
        // Type mnemonics in any case, as BIND and dnspython read them.
        {"x. 1 a 1.2.3.4", "0178 00 0100 01000000 0400 01020304"},
        {"x. 300 in a 1.2.3.4", "0178 00 0100 2c010000 0400 01020304"},
        {"x. 1 Ns y.", "0178 00 0200 01000000 0300 0179 00"},
        {"x. 1 cname y.", "0178 00 0500 01000000 0300 0179 00"},
        {"x. 1 pTr y.", "0178 00 0c00 01000000 0300 0179 00"},
        {"x. 1 mx 10 y.", "0178 00 0f00 01000000 0500 0a00 0179 00"},
        {"x. 1 aaaa ::1", "0178 00 1c00 01000000 1000 00000000000000000000000000000001"},
        {"x. 1 soa a. b. 1 2 3 4 5", "0178 00 0600 01000000 1a00 0161 00 0162 00 01000000 02000000 03000000 04000000 05000000"},
        {"x. 1 type16 \\# 1 ff", "0178 00 1000 01000000 0100 ff"},
        {"x. 1 Type1 1.2.3.4", "0178 00 0100 01000000 0400 01020304"},
        // CLASS1 is IN (RFC 3597 section 5), in any case, with leading
        // zeros, before or after the TTL.
        {"x. 300 CLASS1 A 1.2.3.4", "0178 00 0100 2c010000 0400 01020304"},
        {"x. class1 300 A 1.2.3.4", "0178 00 0100 2c010000 0400 01020304"},
        {"x. 300 Class0001 A 1.2.3.4", "0178 00 0100 2c010000 0400 01020304"},
        // An escaped '"' is a label byte.
        {"a\\\". 1 A 1.2.3.4", "02 6122 00 0100 01000000 0400 01020304"},
        {"a\\034. 1 A 1.2.3.4", "02 6122 00 0100 01000000 0400 01020304"},
        // A '"' in a comment is free text.
        {"x. 1 A 1.2.3.4 ; \"quoted\"", "0178 00 0100 01000000 0400 01020304"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compile_ok(c.line), hex(c.bytes)) << c.line;
}

TEST(zone_reader_compile, comments_and_blank_lines_are_skipped_and_records_keep_their_order)
{
    const std::string text = "; header comment\n"
                             "\n"
                             "   \t \n"
                             "b. 1 A 1.2.3.4\r\n"
                             "    ; indented comment\n"
                             "a. 2 A 5.6.7.8";
    EXPECT_EQ(compile_ok(text),
              hex("0162 00 0100 01000000 0400 01020304 0161 00 0100 02000000 0400 05060708"));
    EXPECT_TRUE(compile_ok("").empty());
    EXPECT_TRUE(compile_ok("; nothing but comments\n\n").empty());
}

TEST(zone_reader_compile, name_limits_are_held_at_their_bounds)
{
    // 63-byte labels are the longest; 255 bytes the longest binary form
    // (three 63-byte labels, one of 61 and the zero byte).
    const std::string longest_label = label_of(63);
    const std::string longest_name = label_of(63) + label_of(63) + label_of(63) + label_of(61);
    auto image = compile_ok(longest_label + " 1 CNAME " + longest_name);
    ASSERT_EQ(image.size(), 65u + 8u + 255u);
    EXPECT_EQ(image[0], 63);

    std::string error;
    EXPECT_FALSE(compile_records(label_of(64) + " 1 A 1.2.3.4", "f", error));
    EXPECT_NE(error.find("label over 63 bytes"), std::string::npos) << error;
    EXPECT_FALSE(compile_records(label_of(63) + label_of(63) + label_of(63) + label_of(62) + " 1 A 1.2.3.4", "f",
                                 error));
    EXPECT_NE(error.find("name over 255 bytes"), std::string::npos) << error;
}

struct bad_line {
    std::string line;
    std::string says;
};

TEST(zone_reader_compile, bad_lines_name_the_file_and_line_and_the_fault)
{
    const std::vector<bad_line> cases = {
        {"x. 1 TXT \"hi\"", "unknown record type 'TXT'"},
        {"x. 1 IN IN A 1.2.3.4", "unknown record type 'IN'"},
        {"x. 1 CH A 1.2.3.4", "class 'CH' is not supported: every record is of class IN"},
        {"x. 1 CLASS0 A 1.2.3.4", "class 'CLASS0' is not supported: every record is of class IN"},
        {"x. 1 class255 A 1.2.3.4", "class 'class255' is not supported: every record is of class IN"},
        {"x. 1 CLASS1 IN A 1.2.3.4", "unknown record type 'IN'"},
        // One TTL a record, as for the class: a second is no type either.
        {"host 300 600 IN A 10.0.0.1", "unknown record type '600'"},
        {"host 300 IN 1h A 10.0.0.1", "unknown record type '1h'"},
        {"x. 1 TXT \"hi\"", "write it as TYPE16 \\# LEN HEX"},
        {"x. 1 TYPE65536 \\# 0", "unknown record type 'TYPE65536'"},
        {"x. 1 TYPE \\# 0", "unknown record type 'TYPE'"},
        {"x. 1 A 10.0.0", "bad IPv4 address '10.0.0'"},
        {"x. 1 A 10.0.0.256", "bad IPv4 address '10.0.0.256'"},
        {"x. 1 A ::1", "bad IPv4 address '::1'"},
        {"x. 1 AAAA 2001:db8::g", "bad IPv6 address '2001:db8::g'"},
        {"x. 1 AAAA 10.0.0.1", "bad IPv6 address '10.0.0.1'"},
        {label_of(64) + " 1 A 1.2.3.4", "label over 63 bytes"},
        // A field of more than 60 bytes is shown by its first 60 and its length.
        {"x. 1 NS " + label_of(64), "bad NS name server '" + std::string(60, 'a') + "'... (65 bytes): label over 63 bytes"},
        {"a..b. 1 A 1.2.3.4", "bad owner name 'a..b.': empty label"},
        {".a. 1 A 1.2.3.4", "empty label"},
        {"x. 1 CNAME a..b", "bad CNAME canonical name 'a..b': empty label"},
        {"x. 1 PTR ..", "empty label"},
        {"x. 1 SOA a. b..c. 1 2 3 4 5", "bad SOA mailbox 'b..c.': empty label"},
        {label_of(63) + label_of(63) + label_of(63) + label_of(62) + " 1 A 1.2.3.4", "name over 255 bytes"},
        {"x. 1 MX 1 " + label_of(63) + label_of(63) + label_of(63) + label_of(62), "name over 255 bytes"},
        {"x. 4294967296 A 1.2.3.4", "TTL '4294967296' is not a number from 0 to 4294967295"},
        {"x. 99999999999999999999 A 1.2.3.4", "TTL '99999999999999999999' is not a number"},
        {"x. -1 A 1.2.3.4", "TTL '-1' is not a number"},
        {"x. +1 A 1.2.3.4", "TTL '+1' is not a number"},
        {"x. 1x A 1.2.3.4", "TTL '1x' is not a number from 0 to 4294967295 nor a time such as 1h30m"},
        {"x. 1h30 A 1.2.3.4", "TTL '1h30' is not a number"},
        {"x. h A 1.2.3.4", "missing TTL"}, // a unit without its number is no TTL
        {"x. 4294967295s1s A 1.2.3.4", "TTL '4294967295s1s' is not a number"},
        {"x. 1 SOA a. b. 1 2h 3 4 5x", "SOA minimum '5x' is not a number from 0 to 4294967295 nor a time"},
        {"x. 1 SOA a. b. 1h 2 3 4 5", "SOA serial '1h' is not a number from 0 to 4294967295"},
        {"x. 1 MX 65536 y.", "MX preference '65536' is not a number from 0 to 65535"},
        {"x. 1 MX -1 y.", "MX preference '-1' is not a number"},
        {"x. 1 SOA a. b. 4294967296 2 3 4 5", "SOA serial '4294967296' is not a number from 0 to 4294967295"},
        {"x. 1 SOA a. b. 1 2 3 4 -5", "SOA minimum '-5' is not a number"},
        {"x. 1 SOA a. b. 1 2 x 4 5", "SOA retry 'x' is not a number"},
        {"x.", "missing TTL"},
        {"x. 1", "missing record type"},
        {"x. 1 A", "missing A address"},
        {"x. 1 A ; the address went missing", "missing A address"},
        {"x. 1 MX 10", "missing MX exchange"},
        {"x. 1 SOA a. b. 1 2 3 4", "missing SOA minimum"},
        {"x. 1 A 1.2.3.4 5.6.7.8", "extra field '5.6.7.8' after the A rdata"},
        {"x. 1 NS a. b.", "extra field 'b.'"},
        {"x. 1 SOA a. b. 1 2 3 4 5 6", "extra field '6'"},
        {"a\\1b. 1 A 1.2.3.4", "bad escape '\\1b.'"},
        {"a\\12 1 A 1.2.3.4", "bad escape '\\12'"},
        {"a\\256. 1 A 1.2.3.4", "bad escape '\\256'"},
        {"x. 1 CNAME a\\", "bad escape"},
        {"a\\000b. 1 A 1.2.3.4", "zero byte in a label"},
        {"x. 1 TYPE16 \\# 3 6162", "generic rdata length 3 disagrees with the 2 bytes of its hex data"},
        {"x. 1 TYPE16 \\# 1 616263", "generic rdata length 1 disagrees with the 3 bytes"},
        {"x. 1 TYPE16 \\# 2 616", "odd number of hex digits"},
        {"x. 1 TYPE16 \\# 1 zz", "bad hex digit 'z'"},
        {"x. 1 TYPE16 \\#", "missing rdata length after '\\#'"},
        {"x. 1 TYPE16 \\# 65536", "generic rdata length '65536' is not a number from 0 to 65535"},
        {"x. 1 TYPE16 616263", "type TYPE16 has no text form"},
        {"x. 1 TYPE16", "type TYPE16 has no text form"},
        // Generic rdata of a known type must fit that type's layout, as the
        // server's loader demands.
        {"x. 1 A \\# 3 010203", "rdata does not fit type A"},
        {"x. 1 AAAA \\# 4 01020304", "rdata does not fit type AAAA"},
        {"x. 1 CNAME \\# 2 0161", "rdata does not fit type CNAME"},
        {"x. 1 MX \\# 1 00", "rdata does not fit type MX"},
        {"x. 1 SOA \\# 2 0000", "rdata does not fit type SOA"},
        {"x. 1 NS \\# 3 000000", "rdata does not fit type NS"},
    };
    const std::string before = "; a comment\n\nok. 1 A 1.2.3.4\n";
    for (const auto& c : cases) {
        std::string error;
        const auto image = compile_records(before + c.line + "\nlater. 1 A 1.2.3.4\n", "dir/records.zone", error);
        EXPECT_FALSE(image.has_value()) << c.line;
        EXPECT_EQ(error.rfind("dir/records.zone:4: ", 0), 0u) << c.line << " -> " << error;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.line << " -> " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// A raw control byte is refused wherever it stands in a line, with the byte
// shown \DDD: a NUL would hide the rest of its field from the address reader,
// an ESC would go into a name and onto a terminal.
TEST(zone_reader_compile, raw_control_bytes_are_refused_wherever_they_stand)
{
    using namespace std::string_literals;
    const std::vector<bad_line> cases = {
        {"x. 300 A 10.0.0.1\0junk"s, "raw control byte \\000 in the line"},
        {"\0"s, "raw control byte \\000 in the line"},
        {"a\x1b]0;pwned\x07.stu. 300 A 10.0.0.1", "raw control byte \\027 in the line"},
        {"x. 300 CNAME a\x7f.", "raw control byte \\127 in the line"},
        {"x. 300 A 10.0.0.1 ; a comment holds none either \x01", "raw control byte \\001 in the line"},
        {"; \x1f", "raw control byte \\031 in the line"},
        // A carriage return inside a line is no line end.
        {"x.\r300 A 10.0.0.1", "raw control byte \\013 in the line"},
        {"x. 300 A 10.0.0.1\r\r", "raw control byte \\013 in the line"},
        {"x. 300 A 10.0.0.1\f", "raw control byte \\012 in the line"},
    };
    const std::string before = "; a comment\n\nok. 1 A 1.2.3.4\n";
    for (const auto& c : cases) {
        std::string error;
        const auto image = compile_records(before + c.line + "\nlater. 1 A 1.2.3.4\n", "dir/records.zone", error);
        EXPECT_FALSE(image.has_value()) << c.says;
        EXPECT_EQ(error, "dir/records.zone:4: " + c.says);
    }
}

// A text and the one error line it gives, in full.
struct refused_text {
    std::string text;
    std::string error;
};

void expect_refusals(const std::vector<refused_text>& cases)
{
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(compile_records(c.text, "f", error).has_value()) << c.text.substr(0, 80);
        EXPECT_EQ(error, c.error) << c.text.substr(0, 80);
    }
}

// A raw '"' is refused in whichever field it stands, as that field is
// reached: BIND would read it as the start of a quoted string.
TEST(zone_reader_compile, a_raw_quote_in_a_field_is_refused)
{
    const std::string advice = "; write it as \\034";
    expect_refusals({
        {"\"a.\" 300 A 1.2.3.4", "f:1: raw '\"' in '\"a.\"'" + advice},
        {"a\"b. 300 A 1.2.3.4", "f:1: raw '\"' in 'a\"b.'" + advice},
        {"x. 1\" A 1.2.3.4", "f:1: raw '\"' in '1\"'" + advice},
        {"x. 1 \"IN\" A 1.2.3.4", "f:1: raw '\"' in '\"IN\"'" + advice},
        {"x. 1 \"A\" 1.2.3.4", "f:1: raw '\"' in '\"A\"'" + advice},
        {"x. 1 A \"1.2.3.4\"", "f:1: raw '\"' in '\"1.2.3.4\"'" + advice},
        {"x. 1 CNAME \"y.\"", "f:1: raw '\"' in '\"y.\"'" + advice},
        {"x. 1 SOA a. b\". 1 2 3 4 5", "f:1: raw '\"' in 'b\".'" + advice},
        {"x. 1 TYPE99 \\# 1 \"ff\"", "f:1: raw '\"' in '\"ff\"'" + advice},
        {"$ORIGIN \"stu.\"", "f:1: raw '\"' in '\"stu.\"'" + advice},
        {"$TTL 1\"", "f:1: raw '\"' in '1\"'" + advice},
        // Inside parentheses the error names the line the record begins on.
        {"a. 1 A 1.2.3.4\nx. 1 SOA a. b. (\n 1 2 \"3\" 4 5 )\n", "f:2: raw '\"' in '\"3\"'" + advice},
        // The rdata of a type without a text form is refused for its type.
        {"x. 1 TXT \"hi\"", "f:1: unknown record type 'TXT' (the known ones are A NS CNAME SOA PTR MX AAAA; "
                            "write it as TYPE16 \\# LEN HEX)"},
    });
}

// Generic rdata of a known type is the type's wire form (RFC 3597 section 5)
// and gives the bytes of the type's text form; each pair is one record
// written both ways.
TEST(zone_reader_compile, generic_rdata_of_a_known_type_reads_as_its_text_form)
{
    struct generic_case {
        std::string text;
        std::string generic;
    };
    const std::vector<generic_case> cases = {
        {"x. 1 A 10.0.0.1", "x. 1 A \\# 4 0a000001"},
        {"x. 1 AAAA 2001:db8::1", "x. 1 AAAA \\# 16 20010db8000000000000000000000001"},
        {"x. 1 NS ns.stu.", "x. 1 NS \\# 8 026e73 03737475 00"},
        {"x. 1 CNAME .", "x. 1 CNAME \\# 1 00"},
        {"x. 1 PTR \\255\\.a.", "x. 1 PTR \\# 5 03ff2e61 00"},
        {"x. 1 MX 10 .", "x. 1 MX \\# 3 000a00"},
        // Hex digits in either case.
        {"x. 1 A 171.205.239.15", "x. 1 A \\# 4 AbCdEF0f"},
        {"x. 1 MX 258 mail.stu.", "x. 1 MX \\# 12 0102 046d61696c 03737475 00"},
        {"x. 1 MX 65534 m.", "x. 1 TYPE15 \\# 5 fffe 016d00"},
        {"x. 1 SOA ns.stu. admin.stu. 2024090101 7200 900 1209600 300",
         "x. 1 SOA \\# 39 026e7303737475 00 0561646d696e03737475 00 78a529f5 00001c20 00000384 00127500 0000012c"},
        {"x. 1 SOA . . 1 16909060 4278190080 65280 4294967295",
         "x. 1 type6 \\# 22 00 00 00000001 01020304 ff000000 0000ff00 ffffffff"},
        // The owner's case and the origin stay out of the rdata.
        {"$ORIGIN stu.\nx 1 MX 1 a.", "$ORIGIN stu.\nx 1 mx \\# 5 0001 016100"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(compile_ok(c.generic), compile_ok(c.text)) << c.generic;
}

// Generic rdata of a known type is checked as the type's text would be: each
// name uncompressed, well-formed and ending where the next field begins, the
// layout whole, no byte left over.
TEST(zone_reader_compile, generic_rdata_of_a_known_type_that_does_not_parse_is_refused)
{
    const std::string fits = "f:1: rdata does not fit type ";
    const std::string pointer = "label length byte 192 is a compression pointer; names in generic rdata are uncompressed";
    const std::string labels_255 = "3f" + std::string(126, 'a') + "3f" + std::string(126, 'a') + "3f" +
                                   std::string(126, 'a') + "3f" + std::string(126, 'a') + "00"; // 257 bytes
    expect_refusals({
        {"x. 1 A \\# 5 0a00000100", fits + "A: rdata is 5 bytes, not 4"},
        {"x. 1 AAAA \\# 15 20010db80000000000000000000000", fits + "AAAA: rdata is 15 bytes, not 16"},
        {"x. 1 MX \\# 4 000ac000", fits + "MX: exchange name: " + pointer},
        {"x. 1 MX \\# 9 000a 046d61696c c00c", fits + "MX: exchange name: " + pointer},
        // A pointer behind a label of the longest length, 63.
        {"x. 1 CNAME \\# 66 3f" + std::string(126, 'a') + "c00c", fits + "CNAME: canonical name: " + pointer},
        {"x. 1 MX \\# 0", fits + "MX: rdata is too short for a preference"},
        {"x. 1 MX \\# 1 0a", fits + "MX: rdata is too short for a preference"},
        {"x. 1 MX \\# 2 000a", fits + "MX: exchange name: name has no terminating zero byte"},
        {"x. 1 MX \\# 4 000a0000", fits + "MX: 1 bytes follow the exchange name"},
        {"x. 1 TYPE15 \\# 4 000a 0161", fits + "TYPE15: exchange name: name has no terminating zero byte"},
        {"x. 1 NS \\# 0", fits + "NS: name server: name has no terminating zero byte"},
        {"x. 1 NS \\# 3 00 0000", fits + "NS: 2 bytes follow the name server"},
        // A zero byte in a label, which the text form refuses as \000.
        {"x. 1 CNAME \\# 3 010000", fits + "CNAME: canonical name: label holds a zero byte"},
        {"x. 1 CNAME \\# 3 400000", fits + "CNAME: canonical name: label length byte 64 is 64 or more"},
        {"x. 1 CNAME \\# 3 800000", fits + "CNAME: canonical name: label length byte 128 is 64 or more"},
        {"x. 1 PTR \\# 257 " + labels_255, fits + "PTR: target name: name over 255 bytes in binary form"},
        {"x. 1 SOA \\# 2 c000", fits + "SOA: primary name: " + pointer},
        {"x. 1 SOA \\# 23 00 c000 0000000100000002000000030000000400000005", fits + "SOA: mailbox name: " + pointer},
        {"x. 1 SOA \\# 1 00", fits + "SOA: mailbox name: name has no terminating zero byte"},
        {"x. 1 SOA \\# 21 00 00 00000001000000020000000300000004000000", fits + "SOA: 19 bytes follow the two names, not 20"},
        {"x. 1 SOA \\# 23 00 00 0000000100000002000000030000000400000005 00", fits + "SOA: 21 bytes follow the two names, not 20"},
    });
    // The rdata of a type without a text form is stored as it is.
    EXPECT_EQ(compile_ok("x. 1 TYPE99 \\# 4 000ac000"), hex("0178 00 6300 01000000 0400 000ac000"));
}

// Messages name a type in capitals, however it was written.
TEST(zone_reader_compile, messages_name_a_type_in_capitals)
{
    expect_refusals({
        {"x. 1 mx 10", "f:1: missing MX exchange"},
        {"x. 1 a", "f:1: missing A address"},
        {"x. 1 type0001 1.2.3.4 5", "f:1: extra field '5' after the TYPE1 rdata"},
        {"x. 1 type16 616263", "f:1: type TYPE16 has no text form; write its rdata as '\\# LEN HEX'"},
        {"x. 1 aaaa \\# 4 00000000", "f:1: rdata does not fit type AAAA: rdata is 4 bytes, not 16"},
        {"x. 1 typex \\# 0", "f:1: unknown record type 'typex' (the known ones are A NS CNAME SOA PTR MX AAAA; "
                             "write others as TYPEnnn \\# LEN HEX)"},
        {"x. 1 srv 0 0 80 y.", "f:1: unknown record type 'srv' (the known ones are A NS CNAME SOA PTR MX AAAA; "
                               "write it as TYPE33 \\# LEN HEX)"},
    });
}

// A field of more than 60 bytes is shown by its first 60, counted before
// escaping, and its length: a huge field gives a short error line.
TEST(zone_reader_compile, a_long_field_is_shown_by_its_first_60_bytes)
{
    const std::string known = " (the known ones are A NS CNAME SOA PTR MX AAAA; write others as TYPEnnn \\# LEN HEX)";
    std::string escaped_60;
    for (int i = 0; i < 60; ++i)
        escaped_60 += "\\255";
    expect_refusals({
        {std::string(1000000, 'a') + " 1 A 1.2.3.4",
         "f:1: bad owner name '" + std::string(60, 'a') + "'... (1000000 bytes): label over 63 bytes"},
        {"x. 1 " + std::string(60, 'X') + " y", "f:1: unknown record type '" + std::string(60, 'X') + "'" + known},
        {"x. 1 " + std::string(61, 'X') + " y",
         "f:1: unknown record type '" + std::string(60, 'X') + "'... (61 bytes)" + known},
        {"x. 1 A " + std::string(61, '\xFF'), "f:1: bad IPv4 address '" + escaped_60 + "'... (61 bytes)"},
    });
}

// An entry, a record or a directive with the lines its parentheses join,
// holds at most 1 MiB; a longer one is refused with the line it begins on.
TEST(zone_reader_compile, an_entry_over_1_mib_is_refused_with_its_line)
{
    const std::string too_long = "entry over 1048576 bytes (a record or a directive, with the lines its "
                                 "parentheses join, takes at most 1 MiB)";
    const std::string comment = "a. 1 A 1.2.3.4 ;";
    const std::string longest = comment + std::string(MAX_ENTRY_LENGTH - comment.size(), 'c');
    EXPECT_EQ(compile_ok("x. 1 A 1.2.3.4\n" + longest + "\n"),
              hex("0178 00 0100 01000000 0400 01020304 0161 00 0100 01000000 0400 01020304"));
    std::string lines = "x. 1 SOA a. b. ( 1 2 3 4\n";
    while (lines.size() < MAX_ENTRY_LENGTH + 10000) // line ends are no part of the entry
        lines += "  ; " + std::string(1000, 'c') + "\n";
    expect_refusals({
        {"x. 1 A 1.2.3.4\n" + longest + "c\n", "f:2: " + too_long},
        {"x. 1 A 1.2.3.4\n" + lines + " 5 )\n", "f:2: " + too_long},
        {std::string(10 * MAX_ENTRY_LENGTH, ' '), "f:1: " + too_long},
    });
}

// The text read from a file, as mappings compile reads it.
struct stream_result {
    std::optional<std::vector<std::uint8_t>> image;
    std::string error;
    bool looks_compiled = false;
    long read_to = 0; // how far the reading went
};

stream_result compile_from_file(std::FILE* file)
{
    stream_result result;
    std::vector<std::uint8_t> image;
    image_sink sink;
    sink.write = [&image](std::span<const std::uint8_t> bytes, std::string&) {
        // Whole records, in runs that do not grow with the text.
        EXPECT_LE(bytes.size(), IMAGE_WRITE_LENGTH + 0x10000 + 255 + 8);
        image.insert(image.end(), bytes.begin(), bytes.end());
        return true;
    };
    if (compile_stream(file, "f", sink, result.error, result.looks_compiled))
        result.image = std::move(image);
    result.read_to = std::ftell(file);
    std::fclose(file);
    return result;
}

stream_result compile_from_file(std::string_view text)
{
    std::FILE* file = std::tmpfile();
    EXPECT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    return compile_from_file(file);
}

// Read as a stream, a chunk at a time, the text gives what it gives in
// memory: a line end, a CR LF or a byte-order mark that falls across two
// chunks included, and records enough for an image of several blocks.
TEST(zone_reader_stream, a_stream_reads_as_the_text_in_memory)
{
    constexpr std::size_t CHUNK = 65536; // the reader's chunk
    auto padded = [&](std::size_t before_break, std::string_view line_end) {
        // A comment line whose line end starts `before_break` bytes before
        // the first chunk ends.
        const std::string first = "; " + std::string(CHUNK - before_break - 2, 'p');
        return first + std::string(line_end) + "x. 1 A 1.2.3.4" + std::string(line_end);
    };
    std::string many = "$ORIGIN " + label_of(63) + label_of(63) + label_of(63) + "\n$TTL 1h\n";
    for (int i = 0; i < 20000; ++i)
        many += "h" + std::to_string(i) + " IN A 10.0.0.1\n";
    const std::vector<std::string> texts = {
        "",
        "x. 1 A 1.2.3.4",
        padded(1, "\r\n"),
        padded(0, "\r\n"),
        padded(1, "\n"),
        padded(1, "\r"), // a CR alone ends only the text
        "\xEF\xBB\xBF" "x. 1 A 1.2.3.4\r\n",
        many,
        many + "bad line\n",
        "x. 1 SOA a. b. (\n" + std::string(CHUNK, ' ') + "\n 1 2 3 4 5 )\n",
    };
    for (const std::string& text : texts) {
        std::string memory_error;
        const auto in_memory = compile_records(text, "f", memory_error);
        const stream_result streamed = compile_from_file(text);
        EXPECT_EQ(streamed.image, in_memory) << text.substr(0, 40);
        EXPECT_EQ(streamed.error, memory_error) << text.substr(0, 40);
        EXPECT_FALSE(streamed.looks_compiled);
    }
    EXPECT_GT(compile_ok(many).size(), 40 * IMAGE_WRITE_LENGTH);
}

// A bad byte or an entry grown too long ends the reading at once, so that
// endless input ends the run.
TEST(zone_reader_stream, endless_input_is_refused_at_once)
{
    const stream_result zeros = compile_from_file(std::fopen("/dev/zero", "rb"));
    EXPECT_FALSE(zeros.image.has_value());
    EXPECT_EQ(zeros.error, "f:1: raw control byte \\000 in the line");
    EXPECT_FALSE(zeros.looks_compiled); // a record of type 0 is none

    const stream_result long_line = compile_from_file("x. 1 A 1.2.3.4\n" + std::string(8 * MAX_ENTRY_LENGTH, 'a'));
    EXPECT_EQ(long_line.error.substr(0, 29), "f:2: entry over 1048576 bytes");
    EXPECT_LT(long_line.read_to, 2 * static_cast<long>(MAX_ENTRY_LENGTH));

    const stream_result bad_byte = compile_from_file("x. 1 A 1.2.3.4\n\x01" + std::string(8 * MAX_ENTRY_LENGTH, 'a'));
    EXPECT_EQ(bad_byte.error, "f:2: raw control byte \\001 in the line");
    EXPECT_LT(bad_byte.read_to, static_cast<long>(MAX_ENTRY_LENGTH));
}

TEST(zone_reader_stream, a_read_error_names_the_file_and_the_reason)
{
    const stream_result folder = compile_from_file(std::fopen(FIXTURE_DIR, "rb"));
    EXPECT_FALSE(folder.image.has_value());
    EXPECT_EQ(folder.error, "mappings: cannot read f: Is a directory");
}

// The image may not pass the largest that quorin loads: the record that
// would pass it is refused at the line it begins on, however the text gets
// there. Each A record of "x." is 15 bytes.
TEST(zone_reader_compile, an_image_past_the_limit_is_refused_at_the_record_that_passes_it)
{
    const std::string a = "x. 1 A 1.2.3.4\n";
    const std::string passes = ": the image would pass 30 bytes, the most that quorin loads";
    struct limit_case {
        std::string text;
        std::size_t limit;
        std::string error; // empty: compiles
    };
    const std::vector<limit_case> cases = {
        {a + a, 30, ""},
        {"$ORIGIN stu.\n; nothing\n", 0, ""},
        {a, 14, "z.zone:1: the image would pass 14 bytes, the most that quorin loads"},
        {a + "; c\n" + a + "$TTL 1\nx. A 1.2.3.4\n", 30, "z.zone:5" + passes},
        {a + "x. 1 SOA a. b. (\n 1 2 3 4 5 )\n" + a, 30, "z.zone:2" + passes},
        {a + "x. 1 A 1.2.3.4 ; fits\n  1 A 5.6.7.8\n", 30, "z.zone:3" + passes},
    };
    for (const limit_case& c : cases) {
        std::string error;
        const auto image = compile_records(c.text, "z.zone", error, c.limit);
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(image.has_value(), c.error.empty()) << c.text;
        if (image) {
            EXPECT_EQ(image->size(), c.limit) << c.text;
        }
    }
}

// What the reader hands on as it reads: the records go to the sink in runs
// long before the text ends, so a bad line late in the text finds the
// records before it already written; a sink that cannot keep them ends the
// reading with its own line.
TEST(zone_reader_stream, records_reach_the_sink_as_they_are_read)
{
    std::string good;
    for (int i = 0; i < 100000; ++i)
        good += "h" + std::to_string(i) + ".stu. 300 A 10.0.0.1\n";
    const auto whole = compile_ok(good);
    const std::string text = good + "bad. 300 A 10.0.0.300\n" + good;

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    std::vector<std::uint8_t> written;
    image_sink sink;
    sink.write = [&](std::span<const std::uint8_t> bytes, std::string&) {
        written.insert(written.end(), bytes.begin(), bytes.end());
        return true;
    };
    std::string error;
    bool looks_compiled = false;
    EXPECT_FALSE(compile_stream(file, "f", sink, error, looks_compiled));
    EXPECT_EQ(error, "f:100001: bad IPv4 address '10.0.0.300'");
    EXPECT_GT(written.size(), whole.size() / 2);
    EXPECT_LE(written.size(), whole.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), whole.begin()));

    std::rewind(file);
    int writes = 0;
    sink.write = [&](std::span<const std::uint8_t>, std::string& why) {
        ++writes;
        why = "mappings: cannot write out.bin: No space left on device";
        return false;
    };
    EXPECT_FALSE(compile_stream(file, "f", sink, error, looks_compiled));
    EXPECT_EQ(error, "mappings: cannot write out.bin: No space left on device");
    EXPECT_FALSE(looks_compiled);
    EXPECT_EQ(writes, 1);
    EXPECT_LT(std::ftell(file), static_cast<long>(text.size() / 4));
    std::fclose(file);
}

// The file name is the user's own text: every message shows it whole, with
// every byte that is not printable ASCII written \DDD, however the text is
// read.
TEST(zone_reader_stream, messages_show_the_file_name_escaped_and_whole)
{
    const std::string name = "dir/\x1b]0;x\a" + std::string(70, 'z') + "\xc3\xa9\x7f.zone";
    const std::string shown = "dir/\\027]0;x\\007" + std::string(70, 'z') + "\\195\\169\\127.zone";
    const std::string text = "x. 1 A 1.2.3.4\n)\n";
    const std::string fault = ":2: ')' without a '(' before it";

    std::string error;
    EXPECT_FALSE(compile_records(text, name, error).has_value());
    EXPECT_EQ(error, shown + fault);

    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
    image_sink sink;
    sink.write = [](std::span<const std::uint8_t>, std::string&) { return true; };
    bool looks_compiled = true;
    EXPECT_FALSE(compile_stream(file, name, sink, error, looks_compiled));
    std::fclose(file);
    EXPECT_EQ(error, shown + fault);

    std::FILE* folder = std::fopen(FIXTURE_DIR, "rb");
    ASSERT_NE(folder, nullptr);
    EXPECT_FALSE(compile_stream(folder, name, sink, error, looks_compiled));
    std::fclose(folder);
    EXPECT_EQ(error, "mappings: cannot read " + shown + ": Is a directory");
}

// A compiled mappings file given in place of the text: refused for a raw
// control byte, and its first bytes are one whole record by the loader's
// rules. Nothing else looks compiled.
TEST(zone_reader_stream, a_compiled_file_is_told_apart)
{
    auto as_text = [](const std::vector<std::uint8_t>& image) {
        return std::string(reinterpret_cast<const char*>(image.data()), image.size());
    };
    const std::string compiled = as_text(compile_ok("stu. 300 A 10.0.0.1\nx.stu. 300 MX 10 stu.\n"));
    // A first label of 10 bytes begins with a line end: the refusal is on line 2.
    const std::string ten = as_text(compile_ok("abcdefghij. 300 A 10.0.0.1\n"));
    // A first record longer than a chunk of the reading.
    const std::string huge = as_text(compile_ok("x. 1 TYPE99 \\# 65535 " + std::string(2 * 65535, 'f') + "\n"));

    struct compiled_case {
        std::string name;
        std::string bytes;
        bool looks_compiled;
    };
    const std::vector<compiled_case> cases = {
        {"a compiled file", compiled, true},
        {"its first label of 10 bytes", ten, true},
        {"its first record over 64 KiB", huge, true},
        {"cut inside its first record", compiled.substr(0, 16), false},
        {"cut inside its long first record", huge.substr(0, 65000), false},
        {"rdata that does not fit its type", compiled.substr(0, 12) + '\x03' + compiled.substr(13), false},
        {"text with a raw control byte", "x. 1 A 1.2.3.4\x01\n", false},
        {"zero bytes", std::string(100, '\0'), false},
    };
    for (const auto& c : cases) {
        const stream_result result = compile_from_file(c.bytes);
        EXPECT_FALSE(result.image.has_value()) << c.name;
        EXPECT_NE(result.error.find("raw control byte"), std::string::npos) << c.name << " -> " << result.error;
        EXPECT_EQ(result.looks_compiled, c.looks_compiled) << c.name;
    }
}

TEST(zone_reader_compile, crlf_lines_a_leading_byte_order_mark_and_utf8_names_are_taken)
{
    const std::string records = "b. 1 A 1.2.3.4\nbar. 2 A 5.6.7.8\n";
    const auto plain = compile_ok(records);
    // CRLF, the last line without its line end too.
    EXPECT_EQ(compile_ok("b. 1 A 1.2.3.4\r\nbar. 2 A 5.6.7.8\r"), plain);
    // The UTF-8 byte-order mark at the very start of the file is skipped...
    EXPECT_EQ(compile_ok("\xEF\xBB\xBF" + records), plain);
    EXPECT_EQ(compile_ok("\xEF\xBB\xBF; comment\r\n" + records), plain);
    // ...elsewhere its bytes are label bytes like any of 0x80 and above.
    EXPECT_EQ(compile_ok("b. 1 A 1.2.3.4\n\xEF\xBB\xBF" "bar. 2 A 5.6.7.8\n"),
              hex("0162 00 0100 01000000 0400 01020304 06efbbbf626172 00 0100 02000000 0400 05060708"));
    // Raw UTF-8 bytes are label bytes, and come back \DDD.
    const auto image = compile_ok("caf\xC3\xA9.stu. 1 CNAME \xE2\x82\xAC.\n");
    EXPECT_EQ(image, hex("05636166c3a9 03737475 00 0500 01000000 0500 03e282ac 00"));
    std::string error;
    EXPECT_EQ(decompile_records(image, error), "caf\\195\\169.stu. 1 CNAME \\226\\130\\172.\n") << error;
}

// The fields that an error quotes are shown with their bytes of 0x80 and
// above escaped, as decompile writes them.
TEST(zone_reader_compile, quoted_fields_show_high_bytes_escaped)
{
    std::string error;
    EXPECT_FALSE(compile_records("x. 1 A 10.0.0.\xC3\xA9\n", "f", error));
    EXPECT_EQ(error, "f:1: bad IPv4 address '10.0.0.\\195\\169'");
    EXPECT_FALSE(compile_records("x. 1 TYPE16 \\# 1 \xFF\xFF\n", "f", error));
    EXPECT_EQ(error, "f:1: bad hex digit '\\255' in generic rdata");
}

// Master-file conventions, each case a small file and the records it gives,
// as decompile writes them.
struct zone_case {
    std::string name;
    std::string text;
    std::string records;
};

std::string decompiled(std::string_view text)
{
    std::string error;
    const auto image = compile_records(text, "z.zone", error);
    if (!image)
        return "refused: " + error;
    const auto back = decompile_records(*image, error);
    return back.value_or("not decompiled: " + error);
}

TEST(zone_reader_master_file, conventions_give_the_records_they_mean)
{
    const std::vector<zone_case> cases = {
        {"relative names end in the origin, @ is the origin",
         "$ORIGIN stu.\n@ 1 NS ns\nhost 1 CNAME @\nabs.other. 1 PTR x.other.\n",
         "stu. 1 NS ns.stu.\nhost.stu. 1 CNAME stu.\nabs.other. 1 PTR x.other.\n"},
        {"before any $ORIGIN the origin is the root", "a.b 1 MX 5 c\n@ 1 NS d\n",
         "a.b. 1 MX 5 c.\n. 1 NS d.\n"},
        {"a relative $ORIGIN is relative to the one before",
         "$ORIGIN stu.\n$ORIGIN sub\nx 1 A 1.2.3.4\n$ORIGIN .\ny 1 A 1.2.3.5\n",
         "x.sub.stu. 1 A 1.2.3.4\ny. 1 A 1.2.3.5\n"},
        {"an escaped final dot is part of a label, so the name is relative",
         "$ORIGIN stu.\na\\. 1 A 1.2.3.4\nb\\\\. 1 A 1.2.3.4\n",
         "a\\046.stu. 1 A 1.2.3.4\nb\\092. 1 A 1.2.3.4\n"},
        {"$TTL gives the TTL of records without one, until the next $TTL",
         "$TTL 60\na A 1.2.3.4\nb 7 A 1.2.3.4\nc A 1.2.3.4\n$TTL 2h\nd A 1.2.3.4\n",
         "a. 60 A 1.2.3.4\nb. 7 A 1.2.3.4\nc. 60 A 1.2.3.4\nd. 7200 A 1.2.3.4\n"},
        {"TTL units add up, in either case",
         "a 1h30m A 1.2.3.4\nb 1W2D3H4M5S A 1.2.3.4\nc 0s A 1.2.3.4\nd 4294967295s A 1.2.3.4\n",
         "a. 5400 A 1.2.3.4\nb. 788645 A 1.2.3.4\nc. 0 A 1.2.3.4\nd. 4294967295 A 1.2.3.4\n"},
        {"class IN after the TTL, before it, or alone, in either case",
         "$TTL 9\na 1 IN A 1.2.3.4\nb IN 2 A 1.2.3.4\nc in A 1.2.3.4\n",
         "a. 1 A 1.2.3.4\nb. 2 A 1.2.3.4\nc. 9 A 1.2.3.4\n"},
        {"class IN as CLASS1, after the TTL, before it, or alone",
         "$TTL 9\na 1 CLASS1 A 1.2.3.4\nb class1 2 A 1.2.3.4\nc CLASS01 A 1.2.3.4\n",
         "a. 1 A 1.2.3.4\nb. 2 A 1.2.3.4\nc. 9 A 1.2.3.4\n"},
        {"a line that begins with a blank repeats the owner before it",
         "$ORIGIN stu.\nhost 1 A 1.2.3.4\n 2 AAAA ::1\n\t3 IN MX 1 mail\n; comment\n\n  4 A 1.2.3.5\nb 5 A 1.2.3.6\n"
         "$ORIGIN other.\n 6 A 1.2.3.7\n",
         "host.stu. 1 A 1.2.3.4\nhost.stu. 2 AAAA ::1\nhost.stu. 3 MX 1 mail.stu.\nhost.stu. 4 A 1.2.3.5\n"
         "b.stu. 5 A 1.2.3.6\nb.stu. 6 A 1.2.3.7\n"},
        {"parentheses carry a record over lines, comments and all",
         "$ORIGIN stu.\n@ 1 SOA ns admin ( ; names first\n  2024090101 ; serial\n  2h ; refresh\n"
         "  15m ; retry\n\n  2w ; expire\n  5m ) ; minimum\n  1 NS ns\n",
         "stu. 1 SOA ns.stu. admin.stu. 2024090101 7200 900 1209600 300\nstu. 1 NS ns.stu.\n"},
        {"parentheses may stand against a field, and around the whole rdata",
         "a 1 MX (10 b)\nc 1 SOA (d. e. 1 2 3 4 5)\nf (1) A 1.2.3.4\n",
         "a. 1 MX 10 b.\nc. 1 SOA d. e. 1 2 3 4 5\nf. 1 A 1.2.3.4\n"},
        {"an escaped parenthesis is a label byte", "a\\( 1 A 1.2.3.4\n", "a\\040. 1 A 1.2.3.4\n"},
        {"directives in either case", "$origin stu.\n$ttl 5\nx A 1.2.3.4\n", "x.stu. 5 A 1.2.3.4\n"},
        {"generic rdata keeps relative names out of it",
         "$ORIGIN stu.\nx 1 TYPE16 \\# 3 616263\ny 1 CNAME \\# 3 017a00\n",
         "x.stu. 1 TYPE16 \\# 3 616263\ny.stu. 1 CNAME z.\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decompiled(c.text), c.records) << c.name;
}

struct bad_zone {
    std::string text;
    std::string error;
};

TEST(zone_reader_master_file, what_cannot_be_represented_is_refused_with_its_line)
{
    const std::vector<bad_zone> cases = {
        {"a 1 A 1.2.3.4\n$INCLUDE other.zone\n",
         "z.zone:2: $INCLUDE is not supported: put the records of the included file in this one"},
        {"$INCLUDE other.zone stu.\n", "z.zone:1: $INCLUDE is not supported"},
        {"$GENERATE 1-2 x$ A 1.2.3.$\n", "z.zone:1: unknown directive '$GENERATE'"},
        {"$ORIGIN\n", "z.zone:1: $ORIGIN takes one field, not 0"},
        {"$ORIGIN a. b.\n", "z.zone:1: $ORIGIN takes one field, not 2"},
        {"$TTL 1 2\n", "z.zone:1: $TTL takes one field, not 2"},
        {"$TTL forever\n", "z.zone:1: $TTL 'forever' is not a number from 0 to 4294967295 nor a time such as 1h30m"},
        {"$ORIGIN a..b.\n", "z.zone:1: bad $ORIGIN name 'a..b.': empty label"},
        {"\n a 1 A 1.2.3.4\n", "z.zone:2: the line begins with a blank, so it repeats the owner of the record before it"},
        {"$TTL 1\n A 1.2.3.4\n", "z.zone:2: the line begins with a blank"},
        {"a 1 HS A 1.2.3.4\n", "z.zone:1: class 'HS' is not supported: every record is of class IN"},
        {"a 1 CLASS3 A 1.2.3.4\n", "z.zone:1: class 'CLASS3' is not supported"},
        {"a ANY 1 A 1.2.3.4\n", "z.zone:1: class 'ANY' is not supported"},
        {"a 1 TXT \"hello\"\n", "z.zone:1: unknown record type 'TXT' (the known ones are A NS CNAME SOA PTR MX AAAA; "
                                "write it as TYPE16 \\# LEN HEX)"},
        {"a 1 SRV 0 0 80 b.\n", "z.zone:1: unknown record type 'SRV' (the known ones are A NS CNAME SOA PTR MX AAAA; "
                                "write it as TYPE33 \\# LEN HEX)"},
        {"a 1 FOO x\n", "z.zone:1: unknown record type 'FOO' (the known ones are A NS CNAME SOA PTR MX AAAA; "
                         "write others as TYPEnnn \\# LEN HEX)"},
        {"a 1 A 1.2.3.4\nb 1 SOA c. d. ( 1 2\n3 4 5\n\nc 1 A 1.2.3.4\n", "z.zone:2: '(' without a ')' after it"},
        {"a 1 SOA c. d. ( 1 2\n 3 x 5 )\n", "z.zone:1: SOA expire 'x' is not a number"},
        {"a 1 A 1.2.3.4 )\n", "z.zone:1: ')' without a '(' before it"},
        {"a 1 A ( 1.2.3.4 ))\n", "z.zone:1: ')' without a '(' before it"},
        {"$ORIGIN stu.\nx 1 CNAME " + label_of(63) + label_of(63) + label_of(63) + std::string(58, 'b') +
             "\n", // 3 x 64 + 59 + 5 for stu.: 256 bytes
         "z.zone:2: bad CNAME canonical name"},
        {"$ORIGIN " + label_of(63) + label_of(63) + label_of(63) + "\n" + std::string(62, 'c') + " 1 A 1.2.3.4\n", // 63 + 193: 256 bytes
         "z.zone:2: bad owner name"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(compile_records(c.text, "z.zone", error).has_value()) << c.text;
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
}

// Text in the one-record-a-line form compiles as it always did: names
// without their final dot are absolute, since the origin is the root.
TEST(zone_reader_master_file, one_record_a_line_text_compiles_as_before)
{
    EXPECT_EQ(compile_ok("host.stu 300 A 10.0.0.1\nstu 300 NS ns.stu\n"),
              compile_ok("host.stu. 300 A 10.0.0.1\nstu. 300 NS ns.stu.\n"));
    EXPECT_EQ(compile_ok("host.stu 300 A 10.0.0.1\n"), hex("04686f7374 03737475 00 0100 2c010000 0400 0a000001"));
}

} // namespace
