// The floor of quorin's design, for the loader benchmark: the least work that
// answering from a private copy of the mappings file takes. It copies the
// file into the same kind of memory as quorin's table (an anonymous mapping
// that faults in huge pages, dns/table_memory), then makes one pass that
// checks every record's layout by the loader's rules and compares each owner
// name with the queried one; it keeps no index and builds no answer.
//
//   bench_floor FILE DOTTED-NAME      prints the number of records of that name
//
// Each record of the file: [owner name][type u16][ttl u32][rdlength u16][rdata]
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string_view>
#include <vector>

#include "byte_reader.h"
#include "table_memory.h"
#include "wire_name.h"

namespace {

using bytes = std::span<const std::uint8_t>;

// The length of the well-formed name at the start of `data`, terminator
// included, by the loader's rules (labels of 1 to 63 bytes without a zero
// byte, 255 bytes at most, the terminator inside `data`); 0 when it is not one.
std::size_t name_length(bytes data)
{
    std::size_t position = 0;
    for (;;) {
        if (position >= data.size())
            return 0;
        const std::size_t label = data[position];
        if (label == 0)
            return position + 1;
        if (label > 63 || position + label + 2 > 255 || position + 1 + label > data.size())
            return 0;
        const bytes text = data.subspan(position + 1, label);
        if (std::find(text.begin(), text.end(), 0) != text.end())
            return 0;
        position += 1 + label;
    }
}

// Whether an rdata fits its type's layout (any rdata fits an unknown type).
bool fits_layout(std::uint16_t type, bytes rdata)
{
    switch (type) {
    case 1: // A
        return rdata.size() == 4;
    case 28: // AAAA
        return rdata.size() == 16;
    case 2: // NS
    case 5: // CNAME
    case 12: // PTR
        return name_length(rdata) == rdata.size();
    case 15: // MX: preference, exchange
        return rdata.size() > 2 && name_length(rdata.subspan(2)) == rdata.size() - 2;
    case 6: { // SOA: two names, five numbers
        const std::size_t primary = name_length(rdata);
        const std::size_t mailbox = primary ? name_length(rdata.subspan(primary)) : 0;
        return mailbox && primary + mailbox + 20 == rdata.size();
    }
    default:
        return true;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_floor FILE DOTTED-NAME\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        std::fprintf(stderr, "bench_floor: cannot open %s\n", argv[1]);
        return 1;
    }
    file_image image;
    const auto length = static_cast<std::size_t>(status.st_size);
    if (length > 0 && !image.map_room(length)) {
        std::fprintf(stderr, "bench_floor: no memory for %s\n", argv[1]);
        return 1;
    }
    image.set_size(length);
    const bool whole = length == 0 || read_image(fd, image.writable_room().first(length));
    close(fd);
    if (!whole) {
        std::fprintf(stderr, "bench_floor: cannot read %s\n", argv[1]);
        return 1;
    }

    const std::vector<std::uint8_t> wanted = wire_name(argv[2]);
    const bytes data(image.data(), image.size());
    std::size_t found = 0;
    byte_reader reader{data};
    while (remaining(reader) > 0) {
        const std::size_t start = reader.position;
        const std::size_t owner = name_length(data.subspan(start));
        bytes name;
        std::uint16_t type = 0;
        bytes ttl;
        std::uint16_t rdlength = 0;
        bytes rdata;
        if (owner == 0 || !read_bytes(reader, owner, name) || !read_u16_le(reader, type) ||
            !read_bytes(reader, 4, ttl) || !read_u16_le(reader, rdlength) || !read_bytes(reader, rdlength, rdata) ||
            !fits_layout(type, rdata)) {
            std::fprintf(stderr, "bench_floor: bad record at byte %zu\n", start);
            return 1;
        }
        if (std::ranges::equal(name, wanted))
            ++found;
    }
    std::printf("%zu\n", found);
    return found > 0 ? 0 : 1;
}
