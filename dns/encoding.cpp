// Record encoding: one stored record in RFC 1035 wire form at the end of a
// message, its names compressed against what the message already holds.
#include "encoding.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "byte_reader.h"
#include "display.h"
#include "domain.h"
#include "field_codec.h"
#include "record_table.h"
#include "rdata_layout.h"
#include "record_types.h"

namespace {

// RFC 1035 section 4.1.4: a pointer is two bytes, the top two bits set and
// the other fourteen the offset from the start of the message.
constexpr std::uint8_t POINTER_BITS = 0xC0;
constexpr std::size_t MAX_POINTER_OFFSET = 0x3FFF;

std::vector<std::uint8_t> whole_name(std::span<const std::uint8_t> name)
{
    const auto terminated = terminated_name(name);
    return {terminated.begin(), terminated.end()};
}

} // namespace

std::vector<std::uint8_t> compress(std::span<const std::uint8_t> search, std::span<const std::uint8_t> name)
{
    const auto terminated = terminated_name(name);
    // The header is never pointed into: its flags and counts are written
    // after the records, so bytes found there would not stay the name. The
    // search begins with the question, at offset 12.
    const std::size_t first_searched = std::min(search.size(), HEADER_LENGTH);
    const auto searched = search.subspan(first_searched);
    // Suffixes from the whole name down to its last label; the root alone
    // is never searched for. A label that would run past the name ends the
    // walk.
    for (std::size_t start = 0; start + 1 < terminated.size(); start += terminated[start] + 1u) {
        const auto suffix = terminated.subspan(start);
        const auto found = std::search(searched.begin(), searched.end(), suffix.begin(), suffix.end());
        if (found != searched.end()) {
            const auto offset = first_searched + static_cast<std::size_t>(found - searched.begin());
            assert(offset <= MAX_POINTER_OFFSET);
            std::vector<std::uint8_t> encoded(terminated.begin(), terminated.begin() + static_cast<long>(start));
            encoded.push_back(static_cast<std::uint8_t>(POINTER_BITS | offset >> 8));
            encoded.push_back(static_cast<std::uint8_t>(offset & 0xFF));
            return encoded;
        }
    }
    return whole_name(terminated);
}

std::optional<std::size_t> append_rr(message_buffer& buffer, std::size_t buflen, const resource_record& record,
                                     bool compression, const narration& out)
{
    if (tracing(out))
        std::fprintf(out.stream, "Appending resource record to buffer\n");

    // The record is written into a copy of the message, kept only when it
    // fits whole.
    message_buffer draft = buffer;
    const auto encode = [&draft, compression](std::span<const std::uint8_t> name, std::size_t search_length) {
        return compression ? compress(std::span(draft).first(search_length), name) : whole_name(name);
    };

    //   [NAME][TYPE][CLASS][TTL][RDLENGTH][RDATA]
    byte_writer writer{draft, buflen};
    bool fits = write_bytes(writer, encode(record.name, buflen)) && write_u16_be(writer, record.type) &&
                write_u16_be(writer, CLASS_IN) && write_u32_be(writer, record.ttl);
    // Names in RDATA are compressed against the message up to the RDLENGTH
    // slot, whose value is filled in once RDATA is written.
    const std::size_t rdlength_slot = writer.position;
    fits = fits && write_u16_be(writer, 0);

    // Each field of a known type in wire form: numbers big-endian, names
    // compressed, every name against the same bytes, so that a later name
    // never points into an earlier one of this record. The rdata of a type
    // without a row, or that does not fit its fields, goes as it is.
    const record_type* known = find_record_type(record.type);
    rdata_parts split;
    std::string unused_fault;
    const rdata_parts* parts = known && split_rdata(*known, record.rdata, &split, unused_fault) ? &split : nullptr;
    if (!parts) {
        fits = fits && write_bytes(writer, record.rdata);
    } else {
        for (std::size_t i = 0; fits && i < parts->count; ++i) {
            const field_kind kind = known->fields[i].kind;
            field_value value = read_part(*known, *parts, i, byte_order::stored);
            // RFC 1035 section 4.1.4: a name may be compressed against the
            // message; the codec writes whatever bytes stand for it.
            std::vector<std::uint8_t> compressed;
            if (kind == field_kind::name) {
                compressed = encode(value.bytes, rdlength_slot);
                value.bytes = compressed;
            }
            fits = write_field(kind, byte_order::wire, value, writer);
        }
    }

    if (!fits)
        return std::nullopt;
    byte_writer slot{draft, rdlength_slot};
    write_u16_be(slot, static_cast<std::uint16_t>(writer.position - rdlength_slot - 2));
    buffer = draft;

    if (describing_records(out))
        display_record(out, record, false);
    return writer.position;
}
