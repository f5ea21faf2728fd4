// The codec of each rdata field kind through the table of record types:
// every row's rdata made in wire form goes to the mappings file's order and
// back unchanged, reads as the same text in both orders, and is one that the
// loader accepts; record text reads into the same bytes; the split of an
// rdata names its fields as its byte order does.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "field_codec.h"
#include "rdata_layout.h"
#include "record_types.h"
#include "zone_entry.h"
#include "zone_escape.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// One field of each kind, written here by hand in both byte orders, with
// numbers whose bytes differ, so that a missing or doubled swap shows.
struct field_sample {
    field_kind kind;
    bytes wire;
    bytes stored;
    const char* text;        // as the codec shows it
    const char* record_text; // as record text may write it
};

const std::vector<field_sample>& samples()
{
    static const std::vector<field_sample> all{
        {field_kind::name, {4, 'm', 'a', 'i', 'l', 3, 's', 't', 'u', 0}, {4, 'm', 'a', 'i', 'l', 3, 's', 't', 'u', 0},
         "mail.stu.", "mail.stu."},
        {field_kind::u16, {0x01, 0x02}, {0x02, 0x01}, "258", "258"},
        {field_kind::u32, {0x01, 0x02, 0x03, 0x04}, {0x04, 0x03, 0x02, 0x01}, "16909060", "16909060"},
        {field_kind::time, {0x00, 0x00, 0x1c, 0x20}, {0x20, 0x1c, 0x00, 0x00}, "7200", "2h"},
        {field_kind::ipv4, {10, 0, 0, 1}, {10, 0, 0, 1}, "10.0.0.1", "10.0.0.1"},
        {field_kind::ipv6,
         {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01},
         {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01},
         "2001:db8::1", "2001:db8::1"},
    };
    return all;
}

const field_sample& sample_of(field_kind kind)
{
    for (const field_sample& sample : samples())
        if (sample.kind == kind)
            return sample;
    ADD_FAILURE() << "no sample of field kind " << static_cast<int>(kind);
    return samples().front();
}

bytes rdata_of(const record_type& type, byte_order order)
{
    bytes rdata;
    for (const rdata_field& field : type.fields) {
        const field_sample& sample = sample_of(field.kind);
        const bytes& part = order == byte_order::wire ? sample.wire : sample.stored;
        rdata.insert(rdata.end(), part.begin(), part.end());
    }
    return rdata;
}

// Names as plain dotted text, the test's own.
void dotted(std::span<const std::uint8_t> name, std::string& text)
{
    for (std::size_t at = 0; at < name.size() && name[at] != 0; at += name[at] + 1u)
        text.append(name.begin() + static_cast<std::ptrdiff_t>(at) + 1,
                    name.begin() + static_cast<std::ptrdiff_t>(at) + 1 + name[at]) += '.';
}

// The field texts of an rdata split in `order`.
std::vector<std::string> texts_of(const record_type& type, const bytes& rdata, byte_order order)
{
    rdata_parts parts;
    std::string fault;
    EXPECT_TRUE(split_rdata(type, rdata, &parts, fault, order)) << fault;
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < parts.count; ++i) {
        field_value value;
        EXPECT_TRUE(read_field(type.fields[i].kind, order, parts.fields[i], value));
        append_field_text(type.fields[i].kind, value, dotted, texts.emplace_back());
    }
    return texts;
}

TEST(field_codec, every_row_goes_wire_to_file_to_wire_unchanged)
{
    for (const record_type& type : record_types()) {
        SCOPED_TRACE(type.mnemonic);
        const bytes wire = rdata_of(type, byte_order::wire);
        std::string fault;

        bytes stored;
        ASSERT_TRUE(convert_rdata(type, wire, byte_order::wire, byte_order::stored, stored, fault)) << fault;
        EXPECT_EQ(stored, rdata_of(type, byte_order::stored));
        EXPECT_TRUE(valid_rdata_layout(type.code, stored, fault)) << fault;

        bytes again;
        ASSERT_TRUE(convert_rdata(type, stored, byte_order::stored, byte_order::wire, again, fault)) << fault;
        EXPECT_EQ(again, wire);

        std::vector<std::string> expected;
        for (const rdata_field& field : type.fields)
            expected.emplace_back(sample_of(field.kind).text);
        EXPECT_EQ(texts_of(type, wire, byte_order::wire), expected);
        EXPECT_EQ(texts_of(type, stored, byte_order::stored), expected);
    }
}

TEST(field_codec, every_row_reads_from_record_text_in_either_order)
{
    const bytes origin{0};
    const record_text_syntax syntax{resolve_name, origin, parse_number, parse_ttl, quoted};
    for (const record_type& type : record_types()) {
        SCOPED_TRACE(type.mnemonic);
        for (const byte_order order : {byte_order::wire, byte_order::stored}) {
            bytes rdata;
            std::string fault;
            for (const rdata_field& field : type.fields)
                ASSERT_TRUE(read_field_text(field, type.mnemonic, sample_of(field.kind).record_text, syntax, order,
                                            rdata, fault))
                    << fault;
            EXPECT_EQ(rdata, rdata_of(type, order));
        }
    }
}

// Bytes that are not a whole field of the kind are refused, and nothing is
// written for a value of the wrong length.
TEST(field_codec, fields_of_the_wrong_length_are_refused)
{
    for (const field_sample& sample : samples()) {
        SCOPED_TRACE(static_cast<int>(sample.kind));
        field_value value;
        EXPECT_TRUE(read_field(sample.kind, byte_order::stored, sample.stored, value));
        if (field_length(sample.kind) == 0) {
            EXPECT_FALSE(read_field(sample.kind, byte_order::stored, {}, value));
            continue;
        }
        bytes longer = sample.stored;
        longer.push_back(0);
        EXPECT_FALSE(read_field(sample.kind, byte_order::wire, longer, value));
        EXPECT_FALSE(read_field(sample.kind, byte_order::stored, std::span(sample.stored).first(1), value));
    }
    std::array<std::uint8_t, 16> room{};
    byte_writer writer{room};
    const bytes five{1, 2, 3, 4, 5};
    EXPECT_FALSE(write_field(field_kind::ipv4, byte_order::wire, field_value{0, five}, writer));
    EXPECT_FALSE(write_field(field_kind::ipv6, byte_order::wire, field_value{0, five}, writer));
    EXPECT_EQ(writer.position, 0u);
}

// The faults of a split name the fields as their byte order does: by their
// wire label for the generic form of record text, by their stored label in
// the check of a stored record.
TEST(field_codec, a_split_names_fields_as_its_byte_order_does)
{
    const record_type& mx = *find_record_type(TYPE_MX);
    const record_type& soa = *find_record_type(TYPE_SOA);
    struct split_case {
        const record_type& type;
        bytes rdata;
        byte_order order;
        std::string fault;
    };
    const std::string pointer = "label length byte 192 is a compression pointer; names in generic rdata are uncompressed";
    const std::vector<split_case> cases{
        {mx, {0, 10, 0, 0}, byte_order::wire, "1 bytes follow the exchange name"},
        {mx, {10, 0, 0, 0}, byte_order::stored, "1 bytes follow the rdata name"},
        {mx, {0}, byte_order::wire, "rdata is too short for a preference"},
        {mx, {0, 10, 0xc0, 0x0c}, byte_order::wire, "exchange name: " + pointer},
        {soa, {0, 0xc0, 0x0c}, byte_order::wire, "mailbox name: " + pointer},
        {soa, bytes(21, 0), byte_order::stored, "19 bytes follow the two names, not 20"},
        {soa, bytes(21, 0), byte_order::wire, "19 bytes follow the two names, not 20"},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.fault);
        std::string fault;
        EXPECT_FALSE(split_rdata(c.type, c.rdata, nullptr, fault, c.order));
        EXPECT_EQ(fault, c.fault);
    }
    // As stored, a pointer is no more than a length byte out of range.
    std::string fault;
    EXPECT_FALSE(split_rdata(mx, bytes{10, 0, 0xc0, 0x0c}, nullptr, fault, byte_order::stored));
    EXPECT_EQ(fault.find("compression pointer"), std::string::npos) << fault;
}

} // namespace
