// The table of the record types that the DNS programs know.
#include "record_types.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <vector>


namespace {

// Holds one constant table of DNS record types and answers lookups by code and a sorted listing of
// mnemonics from it. Each row's span points at one of the field arrays here, so those arrays must
// keep static storage. Nothing changes after compilation, so the references handed out stay valid
// while the program runs.
constexpr std::array<rdata_field, 1> IPV4_FIELDS{{{field_kind::ipv4, "address", "address", "address"}}};
constexpr std::array<rdata_field, 1> IPV6_FIELDS{{{field_kind::ipv6, "address", "address", "address"}}};
constexpr std::array<rdata_field, 1> NS_FIELDS{{{field_kind::name, "name server", "name server", "rdata name"}}};
constexpr std::array<rdata_field, 1> CNAME_FIELDS{{{field_kind::name, "canonical name", "canonical name", "rdata name"}}};
constexpr std::array<rdata_field, 1> PTR_FIELDS{{{field_kind::name, "target name", "target name", "rdata name"}}};
// RFC 1035 section 3.3.9.
constexpr std::array<rdata_field, 2> MX_FIELDS{{
    {field_kind::u16, "preference", "preference", "preference"},
    {field_kind::name, "exchange", "exchange name", "rdata name"},
}};
// RFC 1035 section 3.3.13: the serial is a plain number, the four times
// after it take units in record text, as a TTL does.
constexpr std::array<rdata_field, 7> SOA_FIELDS{{
    {field_kind::name, "primary", "primary name", "primary name"},
    {field_kind::name, "mailbox", "mailbox name", "mailbox name"},
    {field_kind::u32, "serial", "serial", "serial"},
    {field_kind::time, "refresh", "refresh", "refresh"},
    {field_kind::time, "retry", "retry", "retry"},
    {field_kind::time, "expire", "expire", "expire"},
    {field_kind::time, "minimum", "minimum", "minimum"},
}};

// The size must equal the number of rows: a spare entry would have code 0 and a null mnemonic,
// which list_record_types cannot turn into a string_view. Only SOA sets names_label; in the other
// rows it stays null.
constexpr std::array<record_type, 7> RECORD_TYPES{{
    {TYPE_A, "A", IPV4_FIELDS, "RFC 1035 3.4.1"},
    {TYPE_NS, "NS", NS_FIELDS, "RFC 1035 3.3.11"},
    {TYPE_CNAME, "CNAME", CNAME_FIELDS, "RFC 1035 3.3.1"},
    {TYPE_SOA, "SOA", SOA_FIELDS, "RFC 1035 3.3.13", "two names"},
    {TYPE_PTR, "PTR", PTR_FIELDS, "RFC 1035 3.3.12"},
    {TYPE_MX, "MX", MX_FIELDS, "RFC 1035 3.3.9"},
    {TYPE_AAAA, "AAAA", IPV6_FIELDS, "RFC 3596 2.2"},
}};

} // namespace

std::span<const record_type> record_types()
{
    return RECORD_TYPES;
}

const record_type* find_record_type(std::uint16_t code)
{
    // Codes must be unique, since the first match wins. Code 15 gives the MX row; 255 matches none
    // and gives null, so callers must check.
    for (const record_type& type : RECORD_TYPES)
        if (type.code == code)
            return &type;
    return nullptr;
}

std::string list_record_types()
{
    std::vector<std::string_view> mnemonics;
    for (const record_type& type : RECORD_TYPES)
        mnemonics.emplace_back(type.mnemonic);
    // Sorts only the views, leaving the table's order alone: A, AAAA, CNAME, MX, NS, PTR, SOA.
    std::ranges::sort(mnemonics);
    std::string list;
    for (const std::string_view mnemonic : mnemonics) {
        // Empty only before the first mnemonic, so no separator leads or trails.
        if (!list.empty())
            list += ", ";
        list += mnemonic;
    }
    return list;
}
