// Every type of the table read from its text form, one field of each kind
// written as record text writes it: the image that compile gives is one the
// loader accepts, and the rdata holds the fields in the table's order, laid
// out as the mappings file keeps them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "record_table.h"
#include "record_types.h"
#include "zone_test_helpers.h"

namespace {

struct field_form {
    const char* text;
    std::vector<std::uint8_t> stored;
};

field_form field_text(field_kind kind)
{
    switch (kind) {
    case field_kind::name:
        return {"a.", {1, 'a', 0}};
    case field_kind::u16:
        return {"258", {2, 1}};
    case field_kind::u32:
        return {"16909060", {4, 3, 2, 1}};
    case field_kind::time:
        return {"1h", {0x10, 0x0e, 0, 0}};
    case field_kind::ipv4:
        return {"10.0.0.1", {10, 0, 0, 1}};
    case field_kind::ipv6:
        return {"fe80::1", {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}};
    }
    return {};
}

TEST(record_types_text, every_type_compiles_from_its_fields_into_what_the_loader_accepts)
{
    for (const record_type& type : record_types()) {
        SCOPED_TRACE(type.mnemonic);
        std::string line = std::string("host. 60 IN ") + type.mnemonic;
        std::vector<std::uint8_t> expected;
        for (const rdata_field& field : type.fields) {
            const field_form form = field_text(field.kind);
            line += std::string(" ") + form.text;
            expected.insert(expected.end(), form.stored.begin(), form.stored.end());
        }
        const auto image = compile_ok(line + "\n");
        std::string fault;
        const auto table = parse_mappings(image, fault);
        ASSERT_TRUE(table.has_value()) << fault;
        ASSERT_EQ(table->entries.size(), 1u);
        const resource_record record = get_record(*table, table->entries[0]);
        EXPECT_EQ(record.type, type.code);
        EXPECT_EQ(std::vector<std::uint8_t>(record.rdata.begin(), record.rdata.end()), expected);
    }
}

} // namespace
