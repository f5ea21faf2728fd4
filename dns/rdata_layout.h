// The layout of an rdata: each known record type's fields, in the order the
// table of record types gives them, and whether an rdata fits it. The walk
// here is the only one over an rdata's fields; each field's bytes then go to
// its kind's codec (field_codec.h). The mappings file keeps rdata in its own
// byte order (MX preference and SOA numbers little-endian); the wire form
// split here is uncompressed, as the generic form of record text holds it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "domain.h"
#include "field_codec.h"
#include "record_types.h"

// The bytes of each field of an rdata, in the order of its type's fields;
// held in place, since every record the loader checks is split.
constexpr std::size_t MAX_RDATA_FIELDS = 8;
struct rdata_parts {
    std::array<std::span<const std::uint8_t>, MAX_RDATA_FIELDS> fields;
    std::size_t count = 0;
};

// Cuts `rdata`, in `order`, into the fields of its type, in order, into
// `parts` where it is given; false, with the fault in words, when it does
// not fit them. The fault names fields by their label in that order
// ("exchange name" on the wire, "rdata name" as stored), and in wire order
// a compression pointer where a name should be is named as such. The
// words are built only on a refusal: an rdata that fits costs no text.
bool split_rdata(const record_type& type, std::span<const std::uint8_t> rdata, rdata_parts* parts,
                 std::string& fault, byte_order order = byte_order::stored);

// The value of field `index` of `parts`, which split_rdata cut in `order`
// from an rdata of `type`, read by its kind's codec.
field_value read_part(const record_type& type, const rdata_parts& parts, std::size_t index, byte_order order);

// The length of every rdata of a type of fixed fields alone; absent for a
// type with a name among its fields, whose rdata is as long as its names.
std::optional<std::size_t> fixed_rdata_length(const record_type& type);

// Cuts `rdata` in `from` order into the fields of its type and writes them
// again in `to` order into `converted`: the generic form of record text
// into the mappings file's order, and back. False, with the fault of
// split_rdata and `converted` unchanged, when it does not fit the type.
bool convert_rdata(const record_type& type, std::span<const std::uint8_t> rdata, byte_order from, byte_order to,
                   std::vector<std::uint8_t>& converted, std::string& fault);

// Whether `rdata` fits the layout of a known record type (any rdata fits an
// unknown type); false, with the fault in words, when it does not.
bool valid_rdata_layout(std::uint16_t type, std::span<const std::uint8_t> rdata, std::string& fault);

// Whether `rdata` plainly fits the layout of the common types (A, AAAA, NS,
// CNAME, PTR, MX), decided without the table of fields. False says only
// "not here": the rdata may still fit (an SOA, an unknown type), and a
// fault's words come from split_rdata. valid_rdata_layout asks it first.
// Inline, as the loader asks it of every record.
inline bool accept_common_layout(std::uint16_t type, std::span<const std::uint8_t> rdata)
{
    // Whether a name fills the bytes from `start` to the end exactly.
    const auto name_fills = [rdata](std::size_t start) {
        const auto length = measure_name_fast(rdata.subspan(start));
        return length && *length == rdata.size() - start;
    };
    switch (type) {
    case TYPE_A:
        return rdata.size() == 4;
    case TYPE_AAAA:
        return rdata.size() == 16;
    case TYPE_NS:
    case TYPE_CNAME:
    case TYPE_PTR:
        return name_fills(0);
    case TYPE_MX:
        // [preference u16][exchange name]
        return rdata.size() > 2 && name_fills(2);
    default:
        return false;
    }
}
