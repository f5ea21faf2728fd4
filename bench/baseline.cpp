// The baseline of the loader benchmark: the least work a program must do to
// answer from a mappings file. It reads the file whole with one request,
// indexes every record's offsets with bounds checks, and scans the index once
// for the queried name.
//
//   bench_baseline FILE DOTTED-NAME      prints the number of records of that name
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
#include "wire_name.h"

namespace {

// Where one record's owner name and rdata lie in the image.
struct index_entry {
    std::uint32_t name;
    std::uint16_t name_length;
    std::uint16_t rdlength;
};

// The length of the owner name at the reader's position, terminator included;
// 0 when a label or the terminator lies outside the image.
std::size_t name_length(const byte_reader& reader)
{
    byte_reader walk = reader;
    std::uint8_t label = 0;
    while (read_u8(walk, label) && label != 0) {
        std::span<const std::uint8_t> skipped;
        if (label > 63 || !read_bytes(walk, label, skipped))
            return 0;
    }
    return label == 0 && walk.position > reader.position ? walk.position - reader.position : 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_baseline FILE DOTTED-NAME\n");
        return 2;
    }
    const int fd = open(argv[1], O_RDONLY);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        std::fprintf(stderr, "bench_baseline: cannot open %s\n", argv[1]);
        return 1;
    }
    std::vector<std::uint8_t> image(static_cast<std::size_t>(status.st_size));
    const ssize_t got = read(fd, image.data(), image.size());
    close(fd);
    if (got < 0 || static_cast<std::size_t>(got) != image.size()) {
        std::fprintf(stderr, "bench_baseline: cannot read %s\n", argv[1]);
        return 1;
    }

    std::vector<index_entry> index;
    byte_reader reader{image};
    while (remaining(reader) > 0) {
        const std::size_t length = name_length(reader);
        std::span<const std::uint8_t> name;
        std::span<const std::uint8_t> fixed;
        std::span<const std::uint8_t> rdata;
        std::uint16_t rdlength = 0;
        const std::size_t start = reader.position;
        if (length == 0 || !read_bytes(reader, length, name) || !read_bytes(reader, 6, fixed) ||
            !read_u16_le(reader, rdlength) || !read_bytes(reader, rdlength, rdata)) {
            std::fprintf(stderr, "bench_baseline: bad record at byte %zu\n", start);
            return 1;
        }
        index.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint16_t>(length), rdlength});
    }

    const std::vector<std::uint8_t> wanted = wire_name(argv[2]);
    std::size_t found = 0;
    for (const index_entry& entry : index) {
        const auto name = std::span<const std::uint8_t>(image).subspan(entry.name, entry.name_length);
        if (std::ranges::equal(name, wanted))
            ++found;
    }
    std::printf("%zu\n", found);
    return found > 0 ? 0 : 1;
}
