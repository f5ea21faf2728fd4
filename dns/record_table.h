// The record table and the mappings file it is loaded from.
//
// The mappings file is records back to back, no header, numbers little-endian:
//   [owner name, binary format][type u16][ttl u32][rdlength u16][rdata ...]
#pragma once

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "narration.h"
#include "byte_reader.h"
#include "resource_record.h"
#include "table_memory.h"

// What the table keeps of one record, 8 bytes: where it begins in the image,
// the length of its owner name and, since every lookup tests it, its type.
// TTL, rdlength and rdata are read from the image where the name ends:
//   offset: [name: name_length][type u16][ttl u32][rdlength u16][rdata]
struct record_entry {
    std::uint32_t offset = 0;
    std::uint16_t name_length = 0; // terminating zero included
    std::uint16_t type = 0;
};

// Offsets into the image are 32 bits: a larger file is refused.
constexpr std::size_t MAX_IMAGE_LENGTH = UINT32_MAX;
constexpr std::size_t RECORD_FIXED_LENGTH = 8; // type, TTL and rdlength
constexpr std::size_t RECORD_TYPE_LENGTH = 2;
// The shortest record: the root as owner name (its zero byte alone), the
// fixed fields and no rdata. An image of N bytes holds at most N / 9 records.
constexpr std::size_t MIN_RECORD_LENGTH = 1 + RECORD_FIXED_LENGTH;
// The longest record the layout allows: an owner name of 255 bytes, the fixed
// fields and 65,535 bytes of rdata. Reading a record looks at no byte further
// than this from where it begins.
constexpr std::size_t MAX_RECORD_LENGTH = 255 + RECORD_FIXED_LENGTH + UINT16_MAX;

// The records of the file, in file order: the table's own copy of the file,
// which holds every name and rdata, and one entry a record. Loading allocates
// nothing per record: the entries are reserved once, for as many records as
// the image could hold.
struct record_table {
    file_image image;
    std::vector<record_entry, page_allocator<record_entry>> entries;
};

// The owner name of `entry`, one of the entries of `records`, in place.
inline std::span<const std::uint8_t> get_record_name(const record_table& records, const record_entry& entry)
{
    assert(std::size_t{entry.offset} + entry.name_length <= records.image.size());
    return std::span<const std::uint8_t>(records.image).subspan(entry.offset, entry.name_length);
}

// The stored record of `entry`, read in place: the loader has checked that
// the record lies wholly inside the image.
inline resource_record get_record(const record_table& records, const record_entry& entry)
{
    resource_record record;
    record.name = get_record_name(records, entry);
    record.type = entry.type;
    // The TTL follows the owner name and the type.
    byte_reader reader{records.image, std::size_t{entry.offset} + entry.name_length + RECORD_TYPE_LENGTH};
    const bool whole = read_u32_le(reader, record.ttl) && read_u16_le(reader, record.rdlength) &&
                       read_bytes(reader, record.rdlength, record.rdata);
    assert(whole);
    return record;
}

// A question known before the load, and what the loader's pass finds of it
// (lookup_pass.h).
struct early_matches;

// Loads the mappings file at `path` whole into a copy of its own, so that
// nothing done to the file afterwards reaches the table; a FIFO or a
// character device is read to its end. Absent (after a one-line message) when the file cannot be opened
// or read, is too large for 32-bit offsets, or is malformed; the message goes
// to `out`. With dump_table every record is shown on `out` as it loads,
// between two banners. With `early`, whose question is set, the pass that
// checks each record also compares it with the question, so that the
// top-level lookup needs no pass of its own over the same name
// (lookup_early); what it found counts only when the table loads.
std::optional<record_table> build_lookup_table(const char* path, const narration& out = {},
                                               early_matches* early = nullptr);

// Reads the record at the reader's position and checks it as the loader
// does: the owner name, the fixed fields and the rdata inside the reader's
// bytes, the rdata fitting the layout of its type. `record` then views the
// reader's bytes and the reader stands after it; false, with the fault in
// words, when the record does not fit.
bool read_stored_record(byte_reader& reader, resource_record& record, std::string& fault);

// The fault of the record at byte `offset` of an image, as parse_mappings
// gives it: "record at byte N: WHY".
std::string record_fault(std::uintmax_t offset, const std::string& why);

// Parses a mappings file image into a table that holds a copy of it. A
// malformed image is refused whole, with the byte offset of the bad record
// and the fault in `fault` ("record at byte N: WHY"); so is an image too
// large for 32-bit offsets. Where `out` has a stream, the refusal is also
// told there in one "ERROR: " line, as build_lookup_table tells it. With
// dump_table every record is shown on `out` as it loads; `early` as for
// build_lookup_table.
std::optional<record_table> parse_mappings(std::span<const std::uint8_t> image, std::string& fault,
                                           const narration& out = {}, early_matches* early = nullptr);
