// A mappings image back to record text.
#include "zone_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// A good 17-byte record, then a bad one at byte 17.
const std::string GOOD = "03737475 00 0100 2c010000 0400 0a000001 ";
const std::string GOOD_LINE = "stu. 300 A 10.0.0.1\n";

std::vector<bad_image> malformed_images()
{
    const std::string& good = GOOD;
    std::string long_owner;
    for (int i = 0; i < 5; ++i)
        long_owner += "3f" + std::string(126, '6');
    return {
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
}

TEST(zone_writer_decompile, malformed_images_are_refused_with_the_offset)
{
    for (const auto& c : malformed_images()) {
        std::string error;
        const auto image = hex(c.bytes);
        EXPECT_FALSE(decompile_records(image, error).has_value()) << c.bytes;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.bytes << " -> " << error;
    }
}

// --- the image read as a stream ----------------------------------------------

// A file holding `bytes`; a pipe, written whole and closed, when `as_pipe`
// (the bytes must fit the pipe's buffer), and otherwise a temporary regular file.
std::FILE* file_of(const std::vector<std::uint8_t>& bytes, bool as_pipe = false)
{
    if (!as_pipe) {
        std::FILE* file = std::tmpfile();
        EXPECT_NE(file, nullptr);
        EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
        std::rewind(file);
        return file;
    }
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    return fdopen(ends[0], "rb");
}

struct stream_run {
    bool whole = false;
    std::string out;
    std::string error;
};

// decompile_stream on `file`, which it closes, with what it wrote.
stream_run decompile_from(std::FILE* file, std::size_t limit = MAX_IMAGE_LENGTH, const char* name = "in.bin")
{
    stream_run run;
    std::FILE* out = std::tmpfile();
    run.whole = decompile_stream(file, name, out, run.error, limit);
    std::fclose(file);
    std::rewind(out);
    char chunk[65536];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, out)) > 0)
        run.out.append(chunk, got);
    std::fclose(out);
    return run;
}

std::string repeated(const std::string& line, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += line;
    return text;
}

TEST(zone_writer_stream, malformed_record_ends_the_run_after_the_lines_before_it)
{
    for (const bool as_pipe : {false, true}) {
        for (const auto& c : malformed_images()) {
            const auto run = decompile_from(file_of(hex(c.bytes), as_pipe));
            EXPECT_FALSE(run.whole) << c.bytes;
            EXPECT_EQ(run.out, c.bytes.starts_with(GOOD) ? GOOD_LINE : "") << c.bytes;
            EXPECT_TRUE(run.error.starts_with("in.bin: " + c.says)) << c.bytes << " -> " << run.error;
        }
    }
}

TEST(zone_writer_stream, records_across_the_reading_window_come_out_as_from_the_whole_image)
{
    // Records of the longest layout (an owner of 255 bytes, 65,535 bytes of
    // rdata) among short ones, so that records begin and end at every kind
    // of place against the window that the stream refills; then a bad record
    // far into the file, whose offset must count every byte before it.
    std::string longest_owner;
    for (int i = 0; i < 3; ++i)
        longest_owner += std::string(63, 'a') + ".";
    longest_owner += std::string(61, 'b') + ".";
    const std::string big = longest_owner + " 7 TYPE99 \\# 65535 " + std::string(2 * 65535, 'e') + "\n";
    std::string text;
    for (int i = 0; i < 20; ++i)
        text += big + repeated("h.stu. 300 A 10.0.0." + std::to_string(i) + "\n", static_cast<std::size_t>(i * 37));
    text += big;
    const auto image = compile_ok(text);
    ASSERT_GT(image.size(), 20 * 65535u);
    std::string error;
    const auto whole = decompile_records(image, error);
    ASSERT_TRUE(whole.has_value()) << error;

    const auto run = decompile_from(file_of(image));
    EXPECT_TRUE(run.whole) << run.error;
    EXPECT_EQ(run.error, "");
    EXPECT_TRUE(run.out == *whole) << "the stream wrote " << run.out.size() << " bytes, not " << whole->size();

    auto damaged = image;
    const auto bad = hex("03737475 00 0100 2c010000 0300 0a0000");
    damaged.insert(damaged.end(), bad.begin(), bad.end());
    const auto cut = decompile_from(file_of(damaged));
    EXPECT_FALSE(cut.whole);
    EXPECT_TRUE(cut.out == *whole);
    EXPECT_EQ(cut.error, "in.bin: record at byte " + std::to_string(image.size()) + ": A record: rdata is 3 bytes, not 4");
}

struct limit_case {
    std::size_t limit;
    std::size_t lines; // of the 9-byte records of zero bytes
    bool whole;
};

TEST(zone_writer_stream, an_endless_input_ends_at_the_limit)
{
    // Nine zero bytes are a record (the root, type 0, no rdata): /dev/zero
    // is an endless run of them, and no file size tells where it ends.
    const std::string ZERO_LINE = ". 0 TYPE0 \\# 0\n";
    const std::string TOO_LARGE = "mappings: cannot read /dev/zero: File too large";
    const std::vector<limit_case> cases = {
        {0, 0, false},
        {9000, 1000, false},  // the limit falls between two records
        {9004, 1000, false},  // and inside one
        {9008, 1000, false},  // on its last byte
    };
    for (const auto& c : cases) {
        std::FILE* zeros = std::fopen("/dev/zero", "rb");
        ASSERT_NE(zeros, nullptr);
        const auto run = decompile_from(zeros, c.limit, "/dev/zero");
        EXPECT_FALSE(run.whole) << c.limit;
        EXPECT_EQ(run.error, TOO_LARGE) << c.limit;
        EXPECT_TRUE(run.out == repeated(ZERO_LINE, c.lines)) << c.limit << ": " << run.out.size() << " bytes";
    }

    // Records that end on the limit are the whole file, from a pipe and from
    // a file; a byte more is too much, and a regular file says so before
    // anything is written, since its size is known.
    const auto two = hex(GOOD + GOOD);
    for (const bool as_pipe : {false, true}) {
        const auto exact = decompile_from(file_of(two, as_pipe), two.size());
        EXPECT_TRUE(exact.whole) << exact.error;
        EXPECT_EQ(exact.out, GOOD_LINE + GOOD_LINE);
        const auto over = decompile_from(file_of(two, as_pipe), two.size() - 1);
        EXPECT_FALSE(over.whole);
        EXPECT_EQ(over.error, "mappings: cannot read in.bin: File too large");
        EXPECT_EQ(over.out, as_pipe ? GOOD_LINE : "");
    }
}

TEST(zone_writer_stream, output_that_cannot_be_written_is_a_failure)
{
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    std::string error;
    std::FILE* in = file_of(hex(GOOD));
    EXPECT_FALSE(decompile_stream(in, "in.bin", full, error));
    EXPECT_EQ(error, std::string("mappings: cannot write the records: ") + std::strerror(ENOSPC));
    std::fclose(in);
    std::fclose(full);
}

} // namespace
