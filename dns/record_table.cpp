// The record table: loading the mappings file and checking each record.
#include "record_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdio>

#include "allocation.h"
#include "byte_reader.h"
#include "descriptor.h"
#include "display.h"
#include "domain.h"
#include "lookup_pass.h"
#include "rdata_layout.h"

namespace {

static_assert(MAX_RECORD_LENGTH == MAX_NAME_LENGTH + RECORD_FIXED_LENGTH + UINT16_MAX);

// Room for every record that an image of `length` bytes could hold, taken
// once; not getting the memory is fatal.
void reserve_entries(decltype(record_table::entries)& entries, std::size_t length)
{
    const bool reserved = try_reserve(entries, length / MIN_RECORD_LENGTH);
    assert(reserved && "records != NULL");
}

// The memory that the file is read into and that the table then keeps;
// not getting it is fatal.
void allocate_image(file_image& image, std::size_t length)
{
    const bool allocated = image.map_room(length);
    assert(allocated && "records != NULL");
    image.set_size(length);
}

// Reads the record at the reader's position when it is well formed and of
// a common layout (accept_common_layout), as read_stored_record would, at
// the speed of the walks that need no words; false, with the reader where
// it was, for any other record, which read_stored_record then reads or
// refuses in words.
bool read_common_record(byte_reader& reader, resource_record& record)
{
    byte_reader at = reader;
    const auto name_length = measure_name_fast(at.data.subspan(at.position));
    if (!name_length || !read_bytes(at, *name_length, record.name) || !read_u16_le(at, record.type) ||
        !read_u32_le(at, record.ttl) || !read_u16_le(at, record.rdlength) ||
        !read_bytes(at, record.rdlength, record.rdata) || !accept_common_layout(record.type, record.rdata))
        return false;
    reader = at;
    return true;
}

// Builds the table over `image`, at most MAX_IMAGE_LENGTH bytes, which it
// keeps; a bad record's refusal goes into `fault` and, where `out` has a
// stream, into one ERROR line there.
std::optional<record_table> load_image(file_image image, std::string& fault, const narration& out,
                                       early_matches* early)
{
    assert(image.size() <= MAX_IMAGE_LENGTH);
    record_table records;
    records.image = std::move(image);
    reserve_entries(records.entries, records.image.size());
    byte_reader reader{records.image};
    while (remaining(reader) > 0) {
        // The image is at most MAX_IMAGE_LENGTH bytes, so every offset fits
        // the entry's 32 bits.
        const std::size_t offset = reader.position;
        resource_record record;
        std::string why;
        if (!read_common_record(reader, record) && !read_stored_record(reader, record, why)) {
            if (out.stream)
                std::fprintf(out.stream, "ERROR: bad record at byte %zu of the mappings file: %s\n", offset,
                             why.c_str());
            fault = record_fault(offset, why);
            return std::nullopt;
        }
        // Every record takes MIN_RECORD_LENGTH bytes or more, so the room
        // reserved is never outgrown.
        assert(records.entries.size() < records.entries.capacity());
        records.entries.push_back(record_entry{static_cast<std::uint32_t>(offset),
                                               static_cast<std::uint16_t>(record.name.size()), record.type});
        // The entries never move (their room is taken once), so the early
        // matches may refer to them.
        if (early)
            add_early_match(*early, records.entries.back(), record.name);
        if (out.stream && out.dump_table)
            display_record(out, record, true);
    }
    return records;
}

} // namespace

bool read_stored_record(byte_reader& reader, resource_record& record, std::string& fault)
{
    const auto name_length = measure_name(reader.data.subspan(reader.position), fault);
    if (!name_length) {
        fault.insert(0, "owner name: ");
        return false;
    }
    read_bytes(reader, *name_length, record.name);
    if (!read_u16_le(reader, record.type) || !read_u32_le(reader, record.ttl) ||
        !read_u16_le(reader, record.rdlength)) {
        fault = "type, TTL and rdlength run past the end of the file";
        return false;
    }
    if (!read_bytes(reader, record.rdlength, record.rdata)) {
        fault = "rdata of " + std::to_string(record.rdlength) + " bytes runs past the end of the file";
        return false;
    }
    if (!valid_rdata_layout(record.type, record.rdata, fault)) {
        fault = std::string(qtype(record.type)) + " record: " + fault;
        return false;
    }
    return true;
}

std::string record_fault(std::uintmax_t offset, const std::string& why)
{
    return "record at byte " + std::to_string(offset) + ": " + why;
}

std::optional<record_table> parse_mappings(std::span<const std::uint8_t> image, std::string& fault,
                                           const narration& out, early_matches* early)
{
    if (image.size() > MAX_IMAGE_LENGTH) {
        fault = "the image is " + std::to_string(image.size()) + " bytes, more than the " +
                std::to_string(MAX_IMAGE_LENGTH) + " that the table's 32-bit offsets reach";
        if (out.stream)
            std::fprintf(out.stream, "ERROR: %s\n", fault.c_str());
        return std::nullopt;
    }
    file_image copy;
    allocate_image(copy, image.size());
    std::copy(image.begin(), image.end(), copy.writable_room().begin());
    return load_image(std::move(copy), fault, out, early);
}

std::optional<record_table> build_lookup_table(const char* path, const narration& out, early_matches* early)
{
    if (out.stream && out.dump_table)
        std::fprintf(out.stream, "Building lookup table of stored records:\n\n===============\n");

    const unique_fd file{open(path, O_RDONLY)};
    const int fd = file.get();
    if (!file) {
        if (out.stream)
            std::fprintf(out.stream, "ERROR: Could not load local configuration file %s\n", path);
        return std::nullopt;
    }

    // The whole file, into the memory that the table keeps; a file that
    // 32-bit offsets cannot cover is not read at all. Only a regular file
    // tells its size beforehand: anything else (a FIFO, a character device,
    // whose fstat size is 0) is read as a stream to its end, and refused once
    // it goes on past what the offsets cover.
    struct stat status {};
    file_image image;
    bool whole = fstat(fd, &status) == 0;
    if (whole && !S_ISREG(status.st_mode)) {
        const stream_read read = read_stream(fd, MAX_IMAGE_LENGTH, image);
        assert(read != stream_read::no_memory && "records != NULL");
        if (read == stream_read::too_long) {
            if (out.stream)
                std::fprintf(out.stream,
                             "ERROR: The configuration file %s is more than the %zu bytes that can be loaded\n", path,
                             MAX_IMAGE_LENGTH);
            return std::nullopt;
        }
        whole = read == stream_read::whole;
    } else if (whole && static_cast<std::uintmax_t>(status.st_size) > MAX_IMAGE_LENGTH) {
        if (out.stream)
            std::fprintf(out.stream,
                         "ERROR: The configuration file %s is %jd bytes, more than the %zu that can be loaded\n",
                         path, static_cast<std::intmax_t>(status.st_size), MAX_IMAGE_LENGTH);
        return std::nullopt;
    } else if (whole) {
        allocate_image(image, static_cast<std::size_t>(status.st_size));
        whole = read_image(fd, image.writable_room().first(image.size()));
    }
    if (!whole) {
        if (out.stream)
            std::fprintf(out.stream, "ERROR: Failed to read the contents of the configuration file %s\n", path);
        return std::nullopt;
    }

    // A bad record is told on `out` by the loading itself.
    std::string fault;
    auto records = load_image(std::move(image), fault, out, early);
    if (records && out.stream && out.dump_table)
        std::fprintf(out.stream, "===============\n\n");
    return records;
}
