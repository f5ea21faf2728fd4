// The -j file: a temporary file beside it, renamed over it once the report
// is written; a device or a FIFO written into.
#include "report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "temporary_name.h"

namespace {

// The temporary file beside `path`, with the permission bits `mode`.
std::unique_ptr<report_file> create_beside(const std::string& path, mode_t mode, std::string& fault)
{
    auto file = std::make_unique<report_file>();
    std::string name = temporary_template(path);
    file->fd.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!file->fd) {
        fault = std::strerror(errno);
        return nullptr;
    }
    file->temporary = std::move(name);
    file->path = path;
    if (::fchmod(file->fd.get(), mode) != 0) {
        fault = std::strerror(errno);
        return nullptr; // the destructor removes the temporary file
    }
    return file;
}

bool write_all(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

} // namespace

report_file::~report_file()
{
    if (!temporary.empty())
        ::unlink(temporary.c_str());
}

std::unique_ptr<report_file> open_report_file(const std::string& path, std::string& fault)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            fault = std::strerror(errno);
            return nullptr;
        }
        // A new file, with the mode of an ordinary new file (mkostemp makes
        // it private); where its folder does not let it be made, mkostemp
        // says why.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return create_beside(path, 0666 & ~mask, fault);
    }
    std::string target = path;
    if (S_ISLNK(status.st_mode)) {
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            fault = errno == ENOENT ? "a symbolic link to no file" : std::strerror(errno);
            return nullptr;
        }
        target = resolved;
        std::free(resolved);
        if (::stat(target.c_str(), &status) != 0) {
            fault = std::strerror(errno);
            return nullptr;
        }
    }
    if (S_ISREG(status.st_mode)) {
        // A file its owner keeps from being written is not replaced either.
        if (::access(target.c_str(), W_OK) != 0) {
            fault = std::strerror(errno);
            return nullptr;
        }
        return create_beside(target, status.st_mode & 0777, fault);
    }
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
        auto file = std::make_unique<report_file>();
        file->path = target;
        file->fd.reset(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (!file->fd) {
            fault = std::strerror(errno);
            return nullptr;
        }
        return file;
    }
    fault = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file, a character device or a FIFO";
    return nullptr;
}

bool commit_report_file(report_file& file, std::string_view text, std::string& fault)
{
    const bool written = write_all(file.fd.get(), text);
    const int write_error = errno;
    const int fd = file.fd.release();
    if (!written) {
        ::close(fd);
        fault = std::strerror(write_error);
        return false;
    }
    if (::close(fd) != 0 || (!file.temporary.empty() && ::rename(file.temporary.c_str(), file.path.c_str()) != 0)) {
        fault = std::strerror(errno);
        return false;
    }
    file.temporary.clear(); // renamed: it is the file now
    return true;
}
