// The memory that the record table keeps, in anonymous mappings of its own:
// file_image, the table's private copy of the mappings file, with the reads
// that fill it from a file or a stream, and the allocator of the entries.
//
// The kernel hands anonymous pages over zeroed as they are first touched, so
// nothing clears them beforehand; mappings of 2 MiB and more ask for
// transparent huge pages (madvise MADV_HUGEPAGE), so that they fault in
// 2 MiB at a time rather than 4 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>

// Fresh anonymous memory of at least `length` bytes, huge pages asked for
// from 2 MiB on; null when it cannot be had. `unmap_pages` with the same
// length gives it back.
void* map_pages(std::size_t length);
void unmap_pages(void* pages, std::size_t length);

// The one owner of an anonymous mapping that holds a file's bytes; moved,
// never copied.
struct file_image {
    using value_type = std::uint8_t;
    using const_iterator = const std::uint8_t*;
    using iterator = const_iterator;

    file_image() = default;
    file_image(file_image&& other) noexcept
        : bytes_(std::exchange(other.bytes_, nullptr)), length_(std::exchange(other.length_, 0)),
          room_(std::exchange(other.room_, 0))
    {
    }
    file_image& operator=(file_image&& other) noexcept
    {
        if (this != &other) {
            release();
            bytes_ = std::exchange(other.bytes_, nullptr);
            length_ = std::exchange(other.length_, 0);
            room_ = std::exchange(other.room_, 0);
        }
        return *this;
    }
    file_image(const file_image&) = delete;
    file_image& operator=(const file_image&) = delete;
    ~file_image() { release(); }

    // The bytes of the file; null and 0 when it is empty.
    const std::uint8_t* data() const { return bytes_; }
    std::size_t size() const { return length_; }
    const std::uint8_t* begin() const { return bytes_; }
    const std::uint8_t* end() const { return bytes_ + length_; }

    // The bytes mapped, of which the first size() hold the file.
    std::size_t room() const { return room_; }
    // All of them, to be written into.
    std::span<std::uint8_t> writable_room() { return {bytes_, room_}; }

    // Maps at least `room` bytes, keeping the first size() as they are (a
    // mapping that grows moves its pages, not their bytes); false, with
    // nothing changed, when the memory cannot be had.
    bool map_room(std::size_t room);
    // The first `length` bytes of the room hold the file.
    void set_size(std::size_t length);

private:
    void release();

    std::uint8_t* bytes_ = nullptr;
    std::size_t length_ = 0;
    std::size_t room_ = 0;
};

// Whether the image holds exactly `bytes`.
bool operator==(const file_image& image, std::span<const std::uint8_t> bytes);

// Reads `buffer.size()` bytes of `fd` into `buffer`, one read request after
// another until they are all there: a request gives at most 2,147,479,552
// bytes on Linux, and a pipe what it holds. False on an error or when the
// file ends first.
bool read_image(int fd, std::span<std::uint8_t> buffer);

// How reading a stream to its end went.
enum class stream_read {
    whole,     // the stream ended; the image holds all of it
    failed,    // a read request failed
    no_memory, // the room could not grow
    too_long,  // the stream holds more than the limit
};

// Reads `fd` (a pipe, say, whose length nobody knows beforehand) to its end
// into `image`, whose room doubles as it fills; at most `limit` bytes, and a
// stream that goes on past them is too long.
stream_read read_stream(int fd, std::size_t limit, file_image& image);

// The allocator of a vector that is reserved once and large: a room of
// MAPPED_FROM bytes or more is a mapping of its own, so that it faults in
// huge pages and goes back to the kernel whole; a smaller one comes from the
// heap.
template <class T>
struct page_allocator {
    using value_type = T;
    static constexpr std::size_t MAPPED_FROM = std::size_t{4} << 20;

    page_allocator() = default;
    template <class U>
    page_allocator(const page_allocator<U>&) noexcept
    {
    }

    T* allocate(std::size_t count)
    {
        if (count > SIZE_MAX / sizeof(T))
            throw std::bad_array_new_length();
        if (count * sizeof(T) < MAPPED_FROM)
            return std::allocator<T>().allocate(count);
        void* pages = map_pages(count * sizeof(T));
        if (!pages)
            throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
    void deallocate(T* items, std::size_t count) noexcept
    {
        if (count * sizeof(T) < MAPPED_FROM)
            std::allocator<T>().deallocate(items, count);
        else
            unmap_pages(items, count * sizeof(T));
    }

    template <class U>
    bool operator==(const page_allocator<U>&) const noexcept
    {
        return true;
    }
};
