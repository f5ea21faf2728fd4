// The record table: loading the mappings file and checking each record.
#include "record_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "allocation.h"
#include "byte_reader.h"
#include "display.h"
#include "domain.h"
#include "rdata_layout.h"

namespace {

constexpr std::size_t FIRST_CAPACITY = 10;
static_assert(MAX_RECORD_LENGTH == MAX_NAME_LENGTH + RECORD_FIXED_LENGTH + UINT16_MAX);

// The entries double when full; not getting the memory is fatal.
void grow_table(std::vector<record_entry>& entries)
{
    const bool grown = try_reserve(entries, entries.capacity() == 0 ? FIRST_CAPACITY : 2 * entries.capacity());
    assert(grown && "records != NULL");
}

// The zero-filled buffer that the file is read into and that the table then
// keeps; not getting the memory is fatal.
void allocate_image(std::vector<std::uint8_t>& image, std::size_t length)
{
    const bool allocated = try_fill(image, length);
    assert(allocated && "records != NULL");
}

// Builds the table over `image`, at most MAX_IMAGE_LENGTH bytes, which it keeps.
std::optional<record_table> load_image(std::vector<std::uint8_t> image, std::string* fault, const narration& out)
{
    assert(image.size() <= MAX_IMAGE_LENGTH);
    record_table records;
    records.image = std::move(image);
    grow_table(records.entries);
    byte_reader reader{records.image};
    while (remaining(reader) > 0) {
        if (records.entries.size() == records.entries.capacity())
            grow_table(records.entries);
        // The image is at most MAX_IMAGE_LENGTH bytes, so every offset fits
        // the entry's 32 bits.
        const std::size_t offset = reader.position;
        resource_record record;
        std::string why;
        if (!read_stored_record(reader, record, why)) {
            if (fault)
                *fault = record_fault(offset, why);
            else if (out.stream)
                std::fprintf(out.stream, "ERROR: bad record at byte %zu of the mappings file: %s\n", offset,
                             why.c_str());
            return std::nullopt;
        }
        records.entries.push_back(record_entry{static_cast<std::uint32_t>(offset),
                                               static_cast<std::uint16_t>(record.name.size()), record.type});
        if (out.stream && out.dump_table)
            display_record(out, record, true);
    }
    return records;
}

} // namespace

bool read_stored_record(byte_reader& reader, resource_record& record, std::string& fault)
{
    const auto name_length = measure_name(reader.data.subspan(reader.position), &fault);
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
    if (!valid_rdata_layout(record.type, record.rdata, &fault)) {
        fault = std::string(qtype(record.type)) + " record: " + fault;
        return false;
    }
    return true;
}

std::string record_fault(std::uintmax_t offset, const std::string& why)
{
    return "record at byte " + std::to_string(offset) + ": " + why;
}

std::optional<record_table> parse_mappings(std::span<const std::uint8_t> image, std::string* fault,
                                           const narration& out)
{
    if (image.size() > MAX_IMAGE_LENGTH) {
        const std::string why = "the image is " + std::to_string(image.size()) + " bytes, more than the " +
                                std::to_string(MAX_IMAGE_LENGTH) + " that the table's 32-bit offsets reach";
        if (fault)
            *fault = why;
        else if (out.stream)
            std::fprintf(out.stream, "ERROR: %s\n", why.c_str());
        return std::nullopt;
    }
    std::vector<std::uint8_t> copy;
    const bool copied = try_assign(copy, image);
    assert(copied && "records != NULL");
    return load_image(std::move(copy), fault, out);
}

bool read_image(int fd, std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        const ssize_t got = read(fd, buffer.data() + done, buffer.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::optional<record_table> build_lookup_table(const char* path, const narration& out)
{
    if (out.stream && out.dump_table)
        std::fprintf(out.stream, "Building lookup table of stored records:\n\n===============\n");

    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        if (out.stream)
            std::fprintf(out.stream, "ERROR: Could not load local configuration file %s\n", path);
        return std::nullopt;
    }

    // The whole file, into the buffer that the table keeps; a file that
    // 32-bit offsets cannot cover is not read at all.
    struct stat status {};
    std::vector<std::uint8_t> image;
    bool whole = fstat(fd, &status) == 0;
    if (whole && static_cast<std::uintmax_t>(status.st_size) > MAX_IMAGE_LENGTH) {
        close(fd);
        if (out.stream)
            std::fprintf(out.stream,
                         "ERROR: The configuration file %s is %jd bytes, more than the %zu that can be loaded\n",
                         path, static_cast<std::intmax_t>(status.st_size), MAX_IMAGE_LENGTH);
        return std::nullopt;
    }
    if (whole) {
        allocate_image(image, static_cast<std::size_t>(status.st_size));
        whole = read_image(fd, image);
    }
    close(fd);
    if (!whole) {
        if (out.stream)
            std::fprintf(out.stream, "ERROR: Failed to read the contents of the configuration file %s\n", path);
        return std::nullopt;
    }

    auto records = load_image(std::move(image), nullptr, out);
    if (records && out.stream && out.dump_table)
        std::fprintf(out.stream, "===============\n\n");
    return records;
}
