// The table of record types against the stored-record check: every row's
// fields, laid out as the mappings file keeps them, make an rdata that the
// loader accepts, and one byte fewer or more is refused; the codes and
// mnemonics name one row each.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "domain.h"
#include "rdata_layout.h"
#include "record_types.h"

namespace {

// The stored bytes of one field of each kind, made here by hand.
std::vector<std::uint8_t> stored_field(field_kind kind)
{
    switch (kind) {
    case field_kind::name:
        return {1, 'a', 0};
    case field_kind::u16:
        return {10, 0};
    case field_kind::u32:
    case field_kind::time:
        return {1, 0, 0, 0};
    case field_kind::ipv4:
        return {10, 0, 0, 1};
    case field_kind::ipv6:
        return std::vector<std::uint8_t>(16, 0xfe);
    }
    return {};
}

std::vector<std::uint8_t> stored_rdata(const record_type& type)
{
    std::vector<std::uint8_t> rdata;
    for (const rdata_field& field : type.fields) {
        const auto bytes = stored_field(field.kind);
        rdata.insert(rdata.end(), bytes.begin(), bytes.end());
    }
    return rdata;
}

TEST(record_types, every_row_fits_the_stored_layout_check_and_nothing_else)
{
    ASSERT_FALSE(record_types().empty());
    for (const record_type& type : record_types()) {
        SCOPED_TRACE(type.mnemonic);
        ASSERT_FALSE(type.fields.empty());
        auto rdata = stored_rdata(type);
        std::string fault;
        EXPECT_TRUE(valid_rdata_layout(type.code, rdata, fault)) << fault;

        auto longer = rdata;
        longer.push_back(0);
        EXPECT_FALSE(valid_rdata_layout(type.code, longer, fault));
        rdata.pop_back();
        EXPECT_FALSE(valid_rdata_layout(type.code, rdata, fault));
    }
}

TEST(record_types, codes_and_mnemonics_name_one_row_each)
{
    std::set<std::uint16_t> codes;
    std::set<std::string> mnemonics;
    for (const record_type& type : record_types()) {
        EXPECT_TRUE(codes.insert(type.code).second) << type.code;
        EXPECT_TRUE(mnemonics.insert(type.mnemonic).second) << type.mnemonic;
        EXPECT_EQ(find_record_type(type.code), &type);
        EXPECT_STREQ(qtype(type.code), type.mnemonic);
        EXPECT_EQ(qtype_lookup(type.mnemonic), type.code);
    }
    EXPECT_EQ(find_record_type(16), nullptr);
    EXPECT_EQ(find_record_type(0), nullptr);
}

} // namespace
