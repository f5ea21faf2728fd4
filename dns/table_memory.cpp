// The memory that the record table keeps: anonymous mappings that fault in
// huge pages, the file image that owns one, and the reads that fill it.
#include "table_memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace {

// A transparent huge page on x86-64 (and arm64 with 4 KiB pages).
constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// The room a stream's image starts with; it doubles as it fills.
constexpr std::size_t FIRST_STREAM_ROOM = std::size_t{1} << 20;

std::size_t page_size()
{
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t round_up(std::size_t value, std::size_t unit) { return (value + unit - 1) / unit * unit; }

} // namespace

void* map_pages(std::size_t length)
{
    if (length == 0 || length > SIZE_MAX - 2 * HUGE_PAGE)
        return nullptr;
    const std::size_t room = round_up(length, page_size());
    // A mapping of a huge page or more is asked for one huge page longer and
    // cut to begin on a huge page's boundary, so that each of its whole huge
    // pages can be one; the rest is 4 KiB pages, none of them beyond `room`.
    const bool huge = room >= HUGE_PAGE;
    const std::size_t asked = huge ? room + HUGE_PAGE : room;
    void* got = mmap(nullptr, asked, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (got == MAP_FAILED)
        return nullptr;
    auto* pages = static_cast<std::uint8_t*>(got);
    if (huge) {
        const auto address = reinterpret_cast<std::uintptr_t>(pages);
        const std::size_t head = round_up(address, HUGE_PAGE) - address;
        if (head > 0)
            munmap(pages, head);
        munmap(pages + head + room, asked - head - room);
        pages += head;
        // Only a hint: where huge pages are off, the mapping is 4 KiB pages.
        madvise(pages, room, MADV_HUGEPAGE);
    }
    return pages;
}

void unmap_pages(void* pages, std::size_t length)
{
    if (pages)
        munmap(pages, length);
}

void file_image::release()
{
    unmap_pages(bytes_, room_);
    bytes_ = nullptr;
    length_ = 0;
    room_ = 0;
}

bool file_image::map_room(std::size_t room)
{
    if (room <= room_)
        return true;
    if (room > SIZE_MAX - 2 * HUGE_PAGE)
        return false;
    const std::size_t rounded = round_up(room, page_size());
    void* pages = nullptr;
    if (!bytes_) {
        pages = map_pages(rounded);
    } else {
        // The pages move to the larger mapping as they are, bytes and all.
        pages = mremap(bytes_, room_, rounded, MREMAP_MAYMOVE);
        if (pages == MAP_FAILED)
            pages = nullptr;
        else if (rounded >= HUGE_PAGE)
            madvise(pages, rounded, MADV_HUGEPAGE);
    }
    if (!pages)
        return false;
    bytes_ = static_cast<std::uint8_t*>(pages);
    room_ = rounded;
    return true;
}

void file_image::set_size(std::size_t length) { length_ = std::min(length, room_); }

bool operator==(const file_image& image, std::span<const std::uint8_t> bytes)
{
    return std::equal(image.begin(), image.end(), bytes.begin(), bytes.end());
}

bool read_image(int fd, std::span<std::uint8_t> buffer)
{
    std::size_t done = 0;
    while (done < buffer.size()) {
        const std::span<std::uint8_t> rest = buffer.subspan(done);
        const ssize_t got = read(fd, rest.data(), rest.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

stream_read read_stream(int fd, std::size_t limit, file_image& image)
{
    std::size_t done = image.size();
    for (;;) {
        if (done == image.room() && done < limit &&
            !image.map_room(std::min(limit, std::max(FIRST_STREAM_ROOM, 2 * image.room()))))
            return stream_read::no_memory;
        // A full image reads one more byte aside, to learn whether the
        // stream ends there.
        std::uint8_t beyond = 0;
        const std::span<std::uint8_t> room = image.writable_room().first(std::min(image.room(), limit));
        const std::span<std::uint8_t> into = done < limit ? room.subspan(done) : std::span<std::uint8_t>(&beyond, 1);
        const ssize_t got = read(fd, into.data(), into.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return stream_read::failed;
        if (got == 0) {
            image.set_size(done);
            return stream_read::whole;
        }
        if (done == limit)
            return stream_read::too_long;
        done += static_cast<std::size_t>(got);
        image.set_size(done);
    }
}
