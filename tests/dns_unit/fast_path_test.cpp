// The loader's fast paths against the general paths they stand in for, on
// the same bytes: the name walk that tests eight label bytes at once against
// the walk that says why, the common layouts accepted directly against the
// table of fields, the eight-byte name compare against a plain one, and the
// loader's pass over a question known beforehand against the lookup's own
// passes. A fast path may only ever agree: each table holds the cases on
// both sides of its rule, and those just outside it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "domain.h"
#include "lookup.h"
#include "rdata_layout.h"
#include "record_table.h"
#include "test_support.h"

namespace {

using namespace test_support;

// Bytes as hex text, for the trace of a failing case.
std::string show(const bytes& data)
{
    std::string text;
    for (const std::uint8_t byte : data) {
        char two[4];
        std::snprintf(two, sizeof two, "%02x", byte);
        text += two;
    }
    return text.empty() ? "(none)" : text;
}

// A name of `labels` labels of `length` bytes each ('x'), then the zero byte.
bytes labels_of(std::size_t labels, std::size_t length)
{
    bytes name;
    for (std::size_t i = 0; i < labels; ++i) {
        name.push_back(static_cast<std::uint8_t>(length));
        name.insert(name.end(), length, 'x');
    }
    name.push_back(0);
    return name;
}

// `name` with byte `at` set to `value`.
bytes with_byte(bytes name, std::size_t at, std::uint8_t value)
{
    name.at(at) = value;
    return name;
}

struct name_case {
    const char* label;
    bytes data;
};

// Names well formed and not, the bytes after them included: every rule of
// the walk (label lengths 1 to 63, 255 bytes at most, no zero byte inside a
// label, the terminator inside the bytes), each on both sides, and zero
// bytes at every place of the first two words of a label.
std::vector<name_case> name_cases()
{
    std::vector<name_case> cases = {
        {"root", {0}},
        {"root and more", {0, 1, 2, 3}},
        {"nothing", {}},
        {"one label", wire("stu.")},
        {"three labels", wire("host0000001.bench.")},
        {"label of 63", labels_of(1, 63)},
        {"label of 64", labels_of(1, 64)},
        {"length byte 0xc0", with_byte(labels_of(1, 5), 0, 0xc0)},
        {"255 bytes", long_labels_name(3, 61)},
        {"256 bytes", long_labels_name(3, 62)},
        {"254 bytes", long_labels_name(3, 60)},
        {"no terminator", bytes{3, 's', 't', 'u'}},
        {"label past the end", bytes{5, 's', 't', 'u'}},
        {"length byte alone", bytes{5}},
        {"terminator last byte", wire("a.b.c.d.")},
        {"short tail under eight bytes", bytes{2, 'a', 'b', 0}},
        {"seven bytes of label at the end", cat({bytes{7}, bytes(7, 'q'), bytes{0}})},
        {"eight bytes of label at the end", cat({bytes{8}, bytes(8, 'q'), bytes{0}})},
        {"nine bytes of label at the end", cat({bytes{9}, bytes(9, 'q'), bytes{0}})},
        {"nine bytes of label, zero last", cat({bytes{9}, bytes(8, 'q'), bytes{0, 0}})},
        {"a zero byte after the label", cat({wire("abc."), bytes(20, 0)})},
        {"a long label and room after it", cat({labels_of(2, 20), bytes(10, 'z')})},
    };
    // A zero byte at each place of labels of 1, 7, 8, 9 and 17 bytes, with
    // and without room for a whole word after the label.
    for (const std::size_t length : {1u, 7u, 8u, 9u, 17u}) {
        for (std::size_t at = 1; at <= length; ++at) {
            const bytes name = with_byte(labels_of(2, length), at, 0);
            cases.push_back({"zero inside a label", name});
            cases.push_back({"zero inside a label, more after", cat({name, bytes(16, 'z')})});
            cases.push_back({"zero inside the second label", with_byte(labels_of(2, length), length + 1 + at, 0)});
        }
    }
    return cases;
}

TEST(FastNameWalk, AgreesWithTheWalkThatSaysWhy)
{
    for (const name_case& c : name_cases()) {
        SCOPED_TRACE(c.label + (" " + show(c.data)));
        std::string fault;
        const std::optional<std::size_t> general = measure_name_in_words(c.data, fault);
        EXPECT_EQ(measure_name_fast(c.data), general);
        // measure_name gives the general walk's answer and words.
        std::string words;
        EXPECT_EQ(measure_name(c.data, words), general);
        EXPECT_EQ(words, general ? "" : fault);
    }
}

// --- layouts -----------------------------------------------------------------

struct layout_case {
    std::uint16_t type;
    bytes rdata;
};

// The general path: the table of fields of a known type; any rdata fits a
// type without a row.
bool general_layout(std::uint16_t type, const bytes& rdata, std::string& fault)
{
    const record_type* known = find_record_type(type);
    return !known || split_rdata(*known, rdata, nullptr, fault);
}

std::vector<layout_case> layout_cases()
{
    const bytes name = wire("host.stu.");
    const bytes unterminated = {4, 'h', 'o', 's', 't'};
    const bytes soa = cat({wire("ns.stu."), wire("admin.stu."), bytes(20, 1)});
    std::vector<layout_case> cases = {
        // A and AAAA: exactly 4 and 16 bytes.
        {TYPE_A, bytes(4, 10)}, {TYPE_A, bytes(3, 10)}, {TYPE_A, bytes(5, 10)}, {TYPE_A, {}},
        {TYPE_AAAA, bytes(16, 1)}, {TYPE_AAAA, bytes(15, 1)}, {TYPE_AAAA, bytes(17, 1)}, {TYPE_AAAA, bytes(4, 1)},
        // MX: a preference, then a name that fills the rest.
        {TYPE_MX, cat({le16(10), name})}, {TYPE_MX, cat({le16(10), bytes{0}})}, {TYPE_MX, le16(10)},
        {TYPE_MX, bytes{10}}, {TYPE_MX, {}}, {TYPE_MX, cat({le16(10), name, bytes{0}})},
        {TYPE_MX, cat({le16(10), unterminated})}, {TYPE_MX, name},
        {TYPE_MX, {0x0a, 0x00, 0x01, 0x6d, 0x00, 0xff}},
        // SOA goes the general way whatever it holds.
        {TYPE_SOA, soa}, {TYPE_SOA, cat({soa, bytes{1}})}, {TYPE_SOA, bytes(soa.begin(), soa.end() - 1)},
        // Types without a row: opaque.
        {16, {}}, {16, bytes{3, 'a', 'b', 'c'}}, {0, bytes(4, 0)}, {65535, name},
    };
    // NS, CNAME and PTR: one name that fills the rdata exactly.
    for (const std::uint16_t type : {TYPE_NS, TYPE_CNAME, TYPE_PTR}) {
        for (const bytes& rdata : {name, bytes{0}, bytes{}, cat({name, bytes{0}}), unterminated,
                                   bytes(name.begin(), name.end() - 1), labels_of(1, 64), long_labels_name(3, 61),
                                   long_labels_name(3, 62), with_byte(name, 2, 0), bytes(4, 10)})
            cases.push_back({type, rdata});
    }
    // Each rdata of a common layout under every other known type too.
    for (const std::uint16_t type : {TYPE_A, TYPE_NS, TYPE_CNAME, TYPE_SOA, TYPE_PTR, TYPE_MX, TYPE_AAAA}) {
        for (const bytes& rdata : {bytes(4, 10), bytes(16, 1), name, cat({le16(10), name})})
            cases.push_back({type, rdata});
    }
    return cases;
}

TEST(CommonLayouts, AcceptOnlyWhatTheTableOfFieldsAccepts)
{
    for (const layout_case& c : layout_cases()) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " rdata " + show(c.rdata));
        std::string general_fault;
        const bool general = general_layout(c.type, c.rdata, general_fault);
        const bool fast = accept_common_layout(c.type, c.rdata);
        // Never an rdata that the table of fields refuses; every rdata of
        // the six common types that it accepts.
        if (fast) {
            EXPECT_TRUE(general);
        }
        const bool common = c.type == TYPE_A || c.type == TYPE_AAAA || c.type == TYPE_NS || c.type == TYPE_CNAME ||
                            c.type == TYPE_PTR || c.type == TYPE_MX;
        EXPECT_EQ(fast, common && general);
        // The check that the loader asks gives the general path's verdict
        // and words.
        std::string fault;
        EXPECT_EQ(valid_rdata_layout(c.type, c.rdata, fault), general);
        EXPECT_EQ(fault, general ? "" : general_fault);
    }
}

// A record that the loader's fast read takes is the record that the general
// read gives; one that it leaves is read or refused by the general read with
// the words of before. Here through the loader: every layout case as the
// one record of an image, and after a record of the common kind.
TEST(CommonLayouts, LoaderReadsEachRecordAsTheGeneralReadDoes)
{
    const bytes first = cat({wire("host.stu."), le16(TYPE_A), le32(300), le16(4), bytes{10, 0, 0, 1}});
    for (const layout_case& c : layout_cases()) {
        SCOPED_TRACE("type " + std::to_string(c.type) + " rdata " + show(c.rdata));
        const bytes one = cat({wire("x.stu."), le16(c.type), le32(7), le16(static_cast<std::uint16_t>(c.rdata.size())),
                               c.rdata});
        const bytes image = cat({first, one});
        byte_reader reader{image, first.size()};
        resource_record general;
        std::string why;
        const bool read = read_stored_record(reader, general, why);
        std::string fault;
        const auto table = parse_mappings(image, fault);
        ASSERT_EQ(table.has_value(), read) << fault;
        if (!read) {
            EXPECT_EQ(fault, record_fault(first.size(), why));
            continue;
        }
        ASSERT_EQ(table->entries.size(), 2u);
        const resource_record loaded = get_record(*table, table->entries[1]);
        EXPECT_EQ(copy_bytes(loaded.name), copy_bytes(general.name));
        EXPECT_EQ(loaded.type, general.type);
        EXPECT_EQ(loaded.ttl, general.ttl);
        EXPECT_EQ(copy_bytes(loaded.rdata), copy_bytes(general.rdata));
    }
}

// --- names compared ------------------------------------------------------------

TEST(EqualNames, AgreesWithAPlainCompare)
{
    std::vector<bytes> names;
    for (const std::size_t length : {1u, 2u, 7u, 8u, 9u, 15u, 16u, 17u, 40u}) {
        const bytes base(length, 'n');
        names.push_back(base);
        // One byte changed at each place: the first word, its last byte, the
        // byte after it, the last byte.
        for (std::size_t at = 0; at < length; ++at)
            names.push_back(with_byte(base, at, 'm'));
    }
    names.push_back({});
    for (const bytes& a : names) {
        for (const bytes& b : names) {
            SCOPED_TRACE(show(a) + " against " + show(b));
            EXPECT_EQ(equal_names(a, b), std::ranges::equal(a, b));
        }
    }
}

// --- the loader's pass over a question -----------------------------------------

// The lists of a result, as positions in the table, for comparing two.
std::vector<std::vector<std::size_t>> sections(const record_table& table, const lookup_result& result)
{
    std::vector<std::vector<std::size_t>> out;
    for (const record_list* list : {&result.answers, &result.additional, &result.authority}) {
        std::vector<std::size_t> places;
        for (const record_entry* entry : *list)
            places.push_back(static_cast<std::size_t>(entry - table.entries.data()));
        out.push_back(places);
    }
    return out;
}

// Every name of the table, names it does not hold, and every type the
// program flow passes (and two it does not), asked as the loader's question:
// the same records in each section, and the same name_found, as the lookup's
// own passes give.
TEST(EarlyMatches, GiveWhatTheLookupsPassesGive)
{
    for (const char* fixture : {"lookup_edge.zone", "answers_root_soa.zone", "answers_lists.zone"}) {
        SCOPED_TRACE(fixture);
        const record_table reference = load_fixture(fixture);
        const bytes image(reference.image.begin(), reference.image.end());
        std::vector<bytes> names;
        for (const record_entry& entry : reference.entries)
            names.push_back(copy_bytes(get_record_name(reference, entry)));
        for (const char* other : {"nothing.stu.", "stu.x.", "x.stu.", "Stu.", "", "other."})
            names.push_back(convert_domain(other));
        for (const bytes& name : names) {
            for (const std::int32_t type : {1, 2, 5, 6, 12, 15, 28, 16, 0}) {
                SCOPED_TRACE(show(name) + " type " + std::to_string(type));
                early_matches early;
                early.query = terminated_name(name);
                early.type = type;
                std::string fault;
                const auto table = parse_mappings(image, fault, {}, &early);
                ASSERT_TRUE(table.has_value());
                const lookup_result passes = lookup(*table, name, type, 1);
                const lookup_result found = lookup_early(*table, early);
                EXPECT_EQ(sections(*table, found), sections(*table, passes));
                EXPECT_EQ(found.name_found, passes.name_found);
                EXPECT_EQ(found.records, &*table);
            }
        }
    }
}

} // namespace
