// One codec per kind of rdata field: how a field of each kind is read and
// written in either byte order, shown as text and read from record text.
// The table of record types (record_types.h) gives each field's kind; the
// walk over an rdata's layout (rdata_layout.h) cuts out each field's bytes,
// and everything that reads, writes or shows a field hands them here.
//
//   kind   bytes   wire (message, RFC 3597 generic form)   stored (mappings file)
//   name   own     binary format, uncompressed             the same
//   u16    2       big-endian                              little-endian
//   u32    4       big-endian                              little-endian
//   time   4       big-endian                              little-endian
//   ipv4   4       network order                           the same
//   ipv6   16      network order                           the same
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "byte_reader.h"

// What an rdata field holds.
enum class field_kind : std::uint8_t {
    name, // a domain name, binary format, terminating zero included
    u16,  // a 16-bit number
    u32,  // a 32-bit number
    time, // a 32-bit number of seconds, which record text may write with units (1h30m)
    ipv4, // 4 address bytes, network order
    ipv6, // 16 address bytes, network order
};

// The byte order of an rdata: a message's, which is also that of the
// generic form of RFC 3597 section 5 (numbers big-endian), or the mappings
// file's (numbers little-endian).
enum class byte_order : std::uint8_t {
    wire,
    stored,
};

namespace field_codec_detail {
// The bytes of a field of each kind, in the order of field_kind; 0 for a
// name, whose length is its own.
inline constexpr std::array<std::size_t, 6> FIELD_LENGTHS{0, 2, 4, 4, 4, 16};
} // namespace field_codec_detail

// The bytes of a field of fixed length, in either order; 0 for a name.
constexpr std::size_t field_length(field_kind kind)
{
    return field_codec_detail::FIELD_LENGTHS.at(static_cast<std::size_t>(kind));
}

// The value of one field: a number (u16, u32, time), or a view of the bytes
// of a name (binary format, uncompressed) or of an address (network order).
struct field_value {
    std::uint32_t number = 0;
    std::span<const std::uint8_t> bytes;
};

// Reads the field held whole in `bytes` (as split_rdata cuts it out), its
// numbers in `order`. False when `bytes` are not a field of the kind's
// length; a name's bytes are taken as they are, split_rdata having measured
// them.
bool read_field(field_kind kind, byte_order order, std::span<const std::uint8_t> bytes, field_value& value);

// Writes the field in `order` at the writer's position, a name whole; false,
// with the writer unchanged, when it does not fit.
bool write_field(field_kind kind, byte_order order, const field_value& value, byte_writer& writer);

// Appends the field in `order` to `bytes`.
void append_field(field_kind kind, byte_order order, const field_value& value, std::vector<std::uint8_t>& bytes);

// How the caller writes a name as text: each program has its own notation
// for names (escaped for the terminal, master-file escapes in record text).
using name_text_writer = void (*)(std::span<const std::uint8_t> name, std::string& text);

// Appends the field as text: a name by `name_text`, a number in decimal, an
// address in its usual notation (inet_ntop).
void append_field_text(field_kind kind, const field_value& value, name_text_writer name_text, std::string& text);

// What the zone compiler brings to reading a field of record text: names,
// plain numbers and times with units as its master-file text reads them,
// the origin that relative names end in, and the quoting of a field in its
// messages.
struct record_text_syntax {
    std::optional<std::vector<std::uint8_t>> (*read_name)(std::string_view text, std::span<const std::uint8_t> origin,
                                                          std::string& fault);
    std::span<const std::uint8_t> origin;
    bool (*read_number)(std::string_view text, std::uint64_t max, std::uint64_t& value);
    bool (*read_time)(std::string_view text, std::uint64_t max, std::uint64_t& value);
    std::string (*quote)(std::string_view text);
};

struct rdata_field;

// Reads `field` of an rdata of the type that record text names `mnemonic`
// from its `text` and appends it in `order` to `rdata`. False, with the
// fault in words, the field named by its text label:
//   bad MX exchange 'x y': WHY
//   MX preference 'ten' is not a number from 0 to 65535
//   SOA retry 'x' is not a number from 0 to 4294967295 nor a time such as 1h30m
//   bad IPv4 address '1.2.3'
bool read_field_text(const rdata_field& field, std::string_view mnemonic, std::string_view text,
                     const record_text_syntax& syntax, byte_order order, std::vector<std::uint8_t>& rdata,
                     std::string& fault);
