// The -j file: a temporary file beside it, renamed over it once the report
// is written; a device or a FIFO written into.
#include "report_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>

#include "temporary_name.h"

namespace {

// The folder of `path`, where its temporary file goes.
std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The temporary file beside `path`, with the permission bits `mode`. Where
// the file system can, it is a file without a name (O_TMPFILE) until the
// report is committed, so that a run that is killed leaves nothing behind;
// elsewhere a named one (mkostemp).
std::optional<report_file> create_beside(const std::string& path, mode_t mode, std::string& fault)
{
    report_file file;
    file.path = path;
    file.fd.reset(::open(folder_of(path).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (file.fd) {
        file.unnamed = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        std::string name = temporary_template(path);
        file.fd.reset(::mkostemp(name.data(), O_CLOEXEC));
        if (file.fd)
            file.temporary = std::move(name);
    }
    if (!file.fd) {
        fault = std::strerror(errno);
        return std::nullopt;
    }
    if (::fchmod(file.fd.get(), mode) != 0) {
        fault = std::strerror(errno);
        return std::nullopt; // the destructor removes a named temporary file
    }
    return file;
}

// Gives the unnamed file the temporary name beside its path; false, errno
// set, where it cannot.
bool name_unnamed(report_file& file)
{
    const std::string handle = "/proc/self/fd/" + std::to_string(file.fd.get());
    std::string name;
    for (int tries = 0; tries < 100; ++tries) {
        name = temporary_template(file.path);
        // mkostemp's six letters, made here: the name must not exist yet.
        const unsigned seed = static_cast<unsigned>(::getpid()) * 2654435761u + static_cast<unsigned>(tries) * 40503u +
                              static_cast<unsigned>(std::time(nullptr));
        unsigned left = seed;
        for (std::size_t i = name.size() - 6; i < name.size(); ++i, left /= 26)
            name[i] = static_cast<char>('a' + left % 26);
        if (::linkat(AT_FDCWD, handle.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            file.temporary = std::move(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    return false;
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

// The file that `file` replaces, as one name: its folder resolved, then its
// own name; empty where it is written directly or the folder cannot be
// resolved.
std::string replaced_name(const report_file& file)
{
    if (!file.unnamed && file.temporary.empty())
        return {};
    char* folder = ::realpath(folder_of(file.path).c_str(), nullptr);
    if (folder == nullptr)
        return {};
    std::string name = folder;
    std::free(folder);
    const std::size_t slash = file.path.rfind('/');
    return name + "/" + (slash == std::string::npos ? file.path : file.path.substr(slash + 1));
}

} // namespace

report_file::report_file(report_file&& other) noexcept
    : path(std::move(other.path)), unnamed(std::exchange(other.unnamed, false)),
      temporary(std::exchange(other.temporary, {})), fd(std::move(other.fd))
{
}

report_file& report_file::operator=(report_file&& other) noexcept
{
    if (this != &other) {
        if (!temporary.empty())
            ::unlink(temporary.c_str());
        path = std::move(other.path);
        unnamed = std::exchange(other.unnamed, false);
        temporary = std::exchange(other.temporary, {});
        fd = std::move(other.fd);
    }
    return *this;
}

report_file::~report_file()
{
    if (!temporary.empty())
        ::unlink(temporary.c_str());
}

std::optional<report_file> open_report_file(const std::string& path, std::string& fault)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            fault = std::strerror(errno);
            return std::nullopt;
        }
        // A new file, with the mode of an ordinary new file; where its
        // folder does not let it be made, the making says why.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return create_beside(path, 0666 & ~mask, fault);
    }
    std::string target = path;
    if (S_ISLNK(status.st_mode) && ::stat(path.c_str(), &status) != 0) {
        fault = errno == ENOENT ? "a symbolic link to no file" : std::strerror(errno);
        return std::nullopt;
    }
    if (S_ISREG(status.st_mode)) {
        // The temporary file goes beside the file a link ends at, so that
        // the rename replaces that file and not the link. (A link to a
        // device or a pipe, /dev/stdout, is opened as it is.)
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr) {
            fault = std::strerror(errno);
            return std::nullopt;
        }
        target = resolved;
        std::free(resolved);
        // A file its owner keeps from being written is not replaced either.
        if (::access(target.c_str(), W_OK) != 0) {
            fault = std::strerror(errno);
            return std::nullopt;
        }
        return create_beside(target, status.st_mode & 0777, fault);
    }
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
        report_file file;
        file.path = target;
        file.fd.reset(::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
        if (!file.fd) {
            fault = std::strerror(errno);
            return std::nullopt;
        }
        return file;
    }
    fault = S_ISDIR(status.st_mode) ? std::strerror(EISDIR) : "not a regular file, a character device or a FIFO";
    return std::nullopt;
}

bool commit_report_file(report_file& file, std::string_view text, std::string& fault)
{
    if (!write_all(file.fd.get(), text) || (file.unnamed && !name_unnamed(file))) {
        fault = std::strerror(errno);
        file.fd.reset();
        return false;
    }
    const int fd = file.fd.release();
    if (::close(fd) != 0 || (!file.temporary.empty() && ::rename(file.temporary.c_str(), file.path.c_str()) != 0)) {
        fault = std::strerror(errno);
        return false;
    }
    file.temporary.clear(); // renamed: it is the file now
    return true;
}

bool replace_same_file(const report_file& a, const report_file& b)
{
    const std::string first = replaced_name(a);
    return !first.empty() && first == replaced_name(b);
}
