// The DNS core's narration: handed none, the core prints nothing, whatever it
// does; handed a stream, every line it tells goes to that stream and to no
// other. Either way it computes the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "domain.h"
#include "encoding.h"
#include "gtest_helpers.h"
#include "lookup.h"
#include "message.h"
#include "narration.h"
#include "record_table.h"
#include "response.h"

namespace {

using bytes = std::vector<std::uint8_t>;
using test_helpers::captured_output;

// One stored record, laid out by hand: a. A 10.0.0.1, TTL 60.
const bytes STORED_A{1, 'a', 0, 1, 0, 60, 0, 0, 0, 4, 0, 10, 0, 0, 1};

bytes malformed_image()
{
    bytes image = STORED_A;
    image.insert(image.end(), {1, 'b'}); // a name that runs past the end
    return image;
}

record_table sample_table()
{
    std::string fault;
    auto table = parse_mappings(STORED_A, fault);
    EXPECT_TRUE(table.has_value());
    return table ? std::move(*table) : record_table{};
}

// Builds the query for `name` A with `xid` and the response to it; gives
// back the response's bytes.
bytes respond(const char* name, std::uint16_t xid, const narration& out)
{
    const record_table table = sample_table();
    const bytes converted = convert_domain(name);
    const auto question_name = terminated_name(converted);
    message_buffer buffer{};
    write_header(buffer, dns_header{xid, FLAG_RD, 1, 0, 0, 0});
    byte_writer writer{buffer, HEADER_LENGTH};
    EXPECT_TRUE(write_bytes(writer, question_name) && write_u16_be(writer, TYPE_A) && write_u16_be(writer, CLASS_IN));
    const lookup_result result = lookup(table, question_name, TYPE_A, 1);
    const std::size_t length = build_response(buffer, writer.position, TYPE_A, result, out);
    return bytes(buffer.begin(), buffer.begin() + static_cast<long>(length));
}

// Each call gives back what it computed, as bytes, so that the silent and the
// narrated run can be compared.
struct core_call {
    const char* label;
    std::function<bytes(const narration&)> call;
};

std::ostream& operator<<(std::ostream& os, const core_call& c) { return os << c.label; }

const core_call core_calls[] = {
    {"ConvertDomain", [](const narration& out) { return convert_domain("www.example.", out); }},
    {"TableLoadShown",
     [](const narration& out) {
         std::string fault;
         const auto table = parse_mappings(STORED_A, fault, out);
         return table ? bytes(table->image.begin(), table->image.end()) : bytes{};
     }},
    {"MalformedImage",
     [](const narration& out) {
         std::string fault;
         return bytes{parse_mappings(malformed_image(), fault, out).has_value()};
     }},
    {"MissingFile",
     [](const narration& out) {
         return bytes{build_lookup_table("/nonexistent/mappings.bin", out).has_value()};
     }},
    {"AppendRecord",
     [](const narration& out) {
         const record_table table = sample_table();
         message_buffer buffer{};
         const auto length = append_rr(buffer, HEADER_LENGTH, get_record(table, table.entries[0]), true, out);
         return bytes(buffer.begin(), buffer.begin() + static_cast<long>(length.value_or(0)));
     }},
    {"Answer", [](const narration& out) { return respond("a.", 7, out); }},
    {"UncompressedAnswer", [](const narration& out) { return respond("a.", 2, out); }},
    {"DummyAnswer", [](const narration& out) { return respond("a.", 1, out); }},
    {"NoRecordsFound", [](const narration& out) { return respond("nothing.", 7, out); }},
};

class CoreNarration : public testing::TestWithParam<core_call> {};

TEST_P(CoreNarration, SilentWithoutAStream)
{
    const captured_output got = test_helpers::capture_output([] { GetParam().call(narration{}); });
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "");
    // Every setting on, and still no stream: nothing either.
    const captured_output all_set = test_helpers::capture_output(
        [] { GetParam().call(narration{.debug = true, .dump_table = true, .no_server = true}); });
    EXPECT_EQ(all_set.out, "");
    EXPECT_EQ(all_set.err, "");
}

TEST_P(CoreNarration, EveryLineOnTheStreamHanded)
{
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    bytes narrated;
    const captured_output got = test_helpers::capture_output([&] {
        narrated = GetParam().call(narration{stream, true, true, true});
    });
    EXPECT_EQ(got.out, "");
    EXPECT_EQ(got.err, "");
    EXPECT_GT(std::ftell(stream), 0) << "nothing was told";
    std::fclose(stream);
    EXPECT_EQ(narrated, GetParam().call(narration{}));
}

INSTANTIATE_TEST_SUITE_P(Calls, CoreNarration, testing::ValuesIn(core_calls), test_helpers::label_name{});

} // namespace
