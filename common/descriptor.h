// unique_fd: the one owner of a file descriptor, such as a socket, which it
// closes when it goes; moved, never copied. unique_file: the same for a C
// stream.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <utility>

struct unique_fd {
    unique_fd() = default;
    // Takes `fd` over; a negative value (a failed socket() or open()) owns
    // nothing.
    explicit unique_fd(int fd) : fd_(fd < 0 ? -1 : fd) {}
    unique_fd(unique_fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    unique_fd& operator=(unique_fd&& other) noexcept
    {
        if (this != &other)
            reset(std::exchange(other.fd_, -1));
        return *this;
    }
    unique_fd(const unique_fd&) = delete;
    unique_fd& operator=(const unique_fd&) = delete;
    ~unique_fd() { reset(); }

    // The descriptor, still owned here; -1 when none is.
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Gives the descriptor up to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }

    // Closes the descriptor held, if any, and takes `fd` over. errno is kept
    // as it was, so that a caller that gives up after a failed call (a bind,
    // say) still reports that call's errno.
    void reset(int fd = -1)
    {
        const int old = std::exchange(fd_, fd < 0 ? -1 : fd);
        if (old >= 0) {
            const int saved = errno;
            ::close(old);
            errno = saved;
        }
    }

private:
    int fd_ = -1;
};

// The one owner of a stream (std::tmpfile, std::fopen), which it closes when
// it goes.
struct file_closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using unique_file = std::unique_ptr<std::FILE, file_closer>;
