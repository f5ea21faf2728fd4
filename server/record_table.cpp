// The record table: loading the mappings file, checking each record's layout,
// and releasing the table.
#include "record_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cassert>
#include <cstdio>

#include "allocation.h"
#include "byte_reader.h"
#include "display.h"
#include "domain.h"
#include "flags.h"

namespace {

// Doubling alone can't start the table, since twice a capacity of zero is still zero.
constexpr std::size_t FIRST_CAPACITY = 10;
constexpr std::size_t SOA_NUMBERS_LENGTH = 20; // serial, refresh, retry, expire, minimum

// Whether `rdata` is exactly one well-formed name.
bool valid_single_name(std::span<const std::uint8_t> rdata, std::string* fault)
{
    // The reason is collected in a local string because `fault` may be null; the caller's string
    // is written only on a refusal.
    std::string why;
    const auto length = measure_name(rdata, &why);
    if (!length) {
        if (fault)
            *fault = "rdata name: " + why;
        return false;
    }
    // Trailing bytes are refused too: a 5-byte name in 8 bytes of rdata gives "3 bytes follow the
    // rdata name".
    if (*length != rdata.size()) {
        if (fault)
            *fault = std::to_string(rdata.size() - *length) + " bytes follow the rdata name";
        return false;
    }
    return true;
}

bool valid_length(std::span<const std::uint8_t> rdata, std::size_t wanted, std::string* fault)
{
    if (rdata.size() == wanted)
        return true;
    if (fault)
        *fault = "rdata is " + std::to_string(rdata.size()) + " bytes, not " + std::to_string(wanted);
    return false;
}

// The table doubles when full; not getting the memory is fatal.
void grow_table(record_table& records)
{
    // Called once on the empty table and then whenever it is full, this asks for room for 10
    // records, then 20, then 40.
    const bool grown = try_reserve(records, records.capacity() == 0 ? FIRST_CAPACITY : 2 * records.capacity());
    assert(grown && "records != NULL");
}

// Reads the record at the reader's position into `record`; false, with the
// fault in words, when it does not fit the layout.
//   [owner name][type u16 LE][ttl u32 LE][rdlength u16 LE][rdata]
bool read_record(byte_reader& reader, resource_record& record, std::string& fault)
{
    // The name is measured against what is left of the file, so the read of `name` below relies on
    // that length fitting and its result is not checked.
    const auto name_length = measure_name(reader.data.subspan(reader.position), &fault);
    if (!name_length) {
        fault = "owner name: " + fault;
        return false;
    }

    std::span<const std::uint8_t> name;
    std::span<const std::uint8_t> rdata;
    read_bytes(reader, *name_length, name);
    if (!read_u16_le(reader, record.type) || !read_u32_le(reader, record.ttl) ||
        !read_u16_le(reader, record.rdlength)) {
        fault = "type, TTL and rdlength run past the end of the file";
        return false;
    }
    // `rdlength` comes from the file, so it is tested against the bytes that remain before the
    // rdata is looked at.
    if (!read_bytes(reader, record.rdlength, rdata)) {
        fault = "rdata of " + std::to_string(record.rdlength) + " bytes runs past the end of the file";
        return false;
    }
    // The layout check needs `record.type`, read above, and comes before the copies, so a refused
    // record leaves `name` and `rdata` unfilled.
    if (!valid_rdata_layout(record.type, rdata, &fault)) {
        fault = std::string(qtype(record.type)) + " record: " + fault;
        return false;
    }

    // `name` and `rdata` still view the file image, which build_lookup_table drops when it
    // returns; the record needs bytes of its own to outlive it.
    const bool copied = try_assign(record.name, name) && try_assign(record.rdata, rdata);
    assert(copied && "records[index].rdata != NULL");
    return true;
}

} // namespace

std::optional<soa_rdata> read_soa_rdata(std::span<const std::uint8_t> rdata, std::string* fault)
{
    // Every refusal ends here, so the test for a null `fault` is written once.
    const auto refuse = [fault](std::string why) -> std::optional<soa_rdata> {
        if (fault)
            *fault = std::move(why);
        return std::nullopt;
    };
    std::string why;
    const auto primary_length = measure_name(rdata, &why);
    if (!primary_length)
        return refuse("primary name: " + why);
    const auto rest = rdata.subspan(*primary_length);
    const auto mailbox_length = measure_name(rest, &why);
    if (!mailbox_length)
        return refuse("mailbox name: " + why);
    // What is left after both names must be exactly the five 4-byte numbers. With 40 bytes of
    // rdata, a 9-byte primary and an 11-byte mailbox leave 20, which passes; one byte more or less
    // is refused.
    const std::size_t numbers_length = rest.size() - *mailbox_length;
    if (numbers_length != SOA_NUMBERS_LENGTH)
        return refuse(std::to_string(numbers_length) + " bytes follow the two names, not 20");

    soa_rdata soa;
    soa.primary = rdata.first(*primary_length);
    soa.mailbox = rest.first(*mailbox_length);
    byte_reader numbers{rest.subspan(*mailbox_length)};
    const bool whole = read_u32_le(numbers, soa.serial) && read_u32_le(numbers, soa.refresh) &&
                       read_u32_le(numbers, soa.retry) && read_u32_le(numbers, soa.expire) &&
                       read_u32_le(numbers, soa.minimum);
    // Cannot fail: the length check above left exactly 20 bytes for the five reads.
    assert(whole);
    return soa;
}

std::optional<mx_rdata> read_mx_rdata(std::span<const std::uint8_t> rdata, std::string* fault)
{
    mx_rdata mx;
    byte_reader reader{rdata};
    if (!read_u16_le(reader, mx.preference)) {
        if (fault)
            *fault = "rdata is too short for a preference";
        return std::nullopt;
    }
    // The reader stands just past the 2-byte preference, so the exchange is everything from offset
    // 2 and must be one name with nothing behind it.
    mx.exchange = rdata.subspan(reader.position);
    if (!valid_single_name(mx.exchange, fault))
        return std::nullopt;
    return mx;
}

bool valid_rdata_layout(std::uint16_t type, std::span<const std::uint8_t> rdata, std::string* fault)
{
    // MX and SOA rdata are checked by running their readers and dropping the result, so a record
    // accepted here is one those readers can take apart later.
    switch (type) {
    case TYPE_A:
        return valid_length(rdata, 4, fault);
    case TYPE_AAAA:
        return valid_length(rdata, 16, fault);
    case TYPE_NS:
    case TYPE_CNAME:
    case TYPE_PTR:
        return valid_single_name(rdata, fault);
    case TYPE_MX:
        return read_mx_rdata(rdata, fault).has_value();
    case TYPE_SOA:
        return read_soa_rdata(rdata, fault).has_value();
    default:
        return true; // opaque to the simulator
    }
}

// Walks the image record by record until no byte is left. One bad record discards the whole table,
// and an empty image gives an empty table, not a failure. Without a `fault` string the reason goes
// to standard error.
std::optional<record_table> parse_mappings(std::span<const std::uint8_t> image, std::string* fault)
{
    record_table records;
    grow_table(records);
    byte_reader reader{image};
    // The loop must end: each record accepted takes at least the 8 bytes of type, TTL and
    // rdlength, and a refused one returns.
    while (remaining(reader) > 0) {
        // Growing before the push keeps allocation in grow_table; push_back then finds room
        // already reserved.
        if (records.size() == records.capacity())
            grow_table(records);
        // Taken before read_record moves the reader, so that the message names where the bad
        // record starts, not where reading stopped.
        const std::size_t offset = reader.position;
        resource_record record;
        std::string why;
        if (!read_record(reader, record, why)) {
            if (fault)
                *fault = "record at byte " + std::to_string(offset) + ": " + why;
            else
                std::fprintf(stderr, "ERROR: bad record at byte %zu of the mappings file: %s\n", offset, why.c_str());
            return std::nullopt;
        }
        records.push_back(std::move(record));
        if (dump_table)
            display_record(records.back(), true);
    }
    return records;
}

std::optional<record_table> build_lookup_table(const char* path)
{
    if (dump_table)
        std::fprintf(stderr, "Building lookup table of stored records:\n\n===============\n");

    const int fd = open(path, O_RDONLY);
    if (fd < 0) {
        std::fprintf(stderr, "ERROR: Could not load local configuration file %s\n", path);
        return std::nullopt;
    }

    // The whole file in one read request.
    struct stat status {};
    std::vector<std::uint8_t> image;
    // Stays true only if the size is known and the read delivers all of it.
    bool whole = fstat(fd, &status) == 0;
    if (whole) {
        image.assign(static_cast<std::size_t>(status.st_size), 0);
        const ssize_t got = read(fd, image.data(), image.size());
        // The sign is tested first, because -1 cast to an unsigned size would be a huge number. A
        // read shorter than the file's size counts as a failure, so a partial image is never
        // parsed.
        whole = got >= 0 && static_cast<std::size_t>(got) == image.size();
    }
    // Closed before the result is looked at, so both outcomes release the descriptor.
    close(fd);
    if (!whole) {
        std::fprintf(stderr, "ERROR: Failed to read the contents of the configuration file %s\n", path);
        return std::nullopt;
    }

    // No `fault` string is passed, so parse_mappings prints the reason for a bad record itself.
    auto records = parse_mappings(image);
    if (records && dump_table)
        std::fprintf(stderr, "===============\n\n");
    return records;
}

// Empties each record's name and rdata but keeps the records, with their type, TTL and rdlength;
// afterwards rdlength no longer describes the rdata. A second call finds nothing left to clear.
void free_table(record_table& records)
{
    for (auto& record : records) {
        record.name.clear();
        // clear() alone keeps the capacity; shrink_to_fit() asks for the memory to be given back.
        record.name.shrink_to_fit();
        record.rdata.clear();
        record.rdata.shrink_to_fit();
    }
}
