// mappings: compiles record text into the mappings file that quorin loads,
// and turns a mappings file back into record text.
//
//   mappings compile IN.zone OUT.bin    writes OUT.bin, or nothing on an error;
//                                       a device or a FIFO is written into
//   mappings decompile IN.bin           writes the records to standard output
//   mappings -h                         the usage text on standard output, status 0
#include "zone_reader.h"
#include "zone_writer.h"

#include "escape.h"
#include "temporary_name.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace {

constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 2;
// -h asks for the usage text and gets it, on standard output: a success.
constexpr int STATUS_HELP = EXIT_SUCCESS;

// The synopsis alone, one line, is what a wrong command line gets on
// standard error; -h adds what each command does.
void print_usage(std::FILE* stream, bool whole)
{
    std::fprintf(stream, "usage: mappings compile IN.zone OUT.bin | mappings decompile IN.bin\n");
    if (!whole)
        return;
    std::fprintf(stream, "  compile IN.zone OUT.bin   compile record text into a mappings file for quorin\n");
    std::fprintf(stream, "  decompile IN.bin          write the records of a mappings file as text on stdout\n");
}

bool write_all(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

// Where compile writes. A regular file is replaced whole or not at all: the
// records go into a temporary file beside it, renamed over it once all are
// written. A character device or a FIFO (/dev/null, a pipe) cannot be
// replaced and is written into directly. A symbolic link is followed to the
// file it ends at, which is written by the same rules; the link stays.
struct output_file {
    std::string path;      // the file written: OUT, or the file its links end at
    std::string temporary; // written in place of `path` until the rename; empty when written directly
    int fd = -1;
};

constexpr const char* OUTPUT_KINDS = "give a regular file, a character device or a FIFO";

void refuse_output(const char* out_path, const char* why)
{
    std::fprintf(stderr, "mappings: cannot write %s: %s\n", escape_bytes(out_path).c_str(), why);
}

// The temporary file beside `path`, with the permission bits `mode`.
std::optional<output_file> create_beside(std::string path, mode_t mode)
{
    output_file out;
    out.temporary = temporary_template(path);
    out.fd = ::mkstemp(out.temporary.data());
    if (out.fd < 0) {
        std::fprintf(stderr, "mappings: cannot create a file beside %s: %s\n", escape_bytes(path).c_str(),
                     std::strerror(errno));
        return std::nullopt;
    }
    out.path = std::move(path);
    if (::fchmod(out.fd, mode) != 0) {
        std::fprintf(stderr, "mappings: cannot write %s: %s\n", escape_bytes(out.path).c_str(), std::strerror(errno));
        ::close(out.fd);
        ::unlink(out.temporary.c_str());
        return std::nullopt;
    }
    return out;
}

// Opens what compile writes for `out_path`; absent after one line when it
// cannot be written, nothing created then.
std::optional<output_file> open_output(const char* out_path)
{
    struct stat status {};
    if (::lstat(out_path, &status) != 0) {
        // A new file, with the mode of an ordinary new file (mkstemp makes
        // it private); where it cannot be made, mkstemp says why.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return create_beside(out_path, 0666 & ~mask);
    }
    const bool link = S_ISLNK(status.st_mode);
    if (link && ::stat(out_path, &status) != 0) {
        // As cp, nothing is created where a link points to no file.
        refuse_output(out_path, errno == ENOENT ? "a symbolic link to no file" : std::strerror(errno));
        return std::nullopt;
    }
    if (S_ISREG(status.st_mode)) {
        // The temporary file goes beside the file itself, so that the rename
        // replaces it and not the link. The set-id bits go, as a write by
        // anyone but root drops them.
        std::string path = out_path;
        if (link) {
            char* resolved = ::realpath(out_path, nullptr);
            if (resolved == nullptr) {
                refuse_output(out_path, std::strerror(errno));
                return std::nullopt;
            }
            path = resolved;
            std::free(resolved);
        }
        return create_beside(std::move(path), status.st_mode & 0777);
    }
    if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
        output_file out;
        out.path = out_path;
        out.fd = ::open(out_path, O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (out.fd < 0) {
            refuse_output(out_path, std::strerror(errno));
            return std::nullopt;
        }
        return out;
    }
    if (S_ISDIR(status.st_mode)) {
        refuse_output(out_path, std::strerror(EISDIR));
    } else {
        const char* kind = S_ISBLK(status.st_mode)    ? "a block device is not written"
                           : S_ISSOCK(status.st_mode) ? "a socket is not written"
                                                      : "not a file that can be written";
        refuse_output(out_path, (std::string(kind) + "; " + OUTPUT_KINDS).c_str());
    }
    return std::nullopt;
}

// Closes what was written and puts a temporary file in place of its file;
// false after one line, the temporary file removed.
bool finish_output(output_file& out)
{
    const int fd = std::exchange(out.fd, -1);
    if (::close(fd) == 0 && (out.temporary.empty() || ::rename(out.temporary.c_str(), out.path.c_str()) == 0))
        return true;
    std::fprintf(stderr, "mappings: cannot write %s: %s\n", escape_bytes(out.path).c_str(), std::strerror(errno));
    if (!out.temporary.empty())
        ::unlink(out.temporary.c_str());
    return false;
}

// After a fault: a temporary file is removed, so that the old file stays as
// it was; what went into a device or a FIFO stays there.
void abandon_output(output_file& out)
{
    if (out.fd >= 0)
        ::close(std::exchange(out.fd, -1));
    if (!out.temporary.empty())
        ::unlink(out.temporary.c_str());
}

// Reads the text as a stream and writes each run of records as it comes, so
// that what a run holds at most is one entry and one run, whatever the size
// of the zone; where memory runs out all the same, one line says so and
// nothing is left of a temporary file.
int compile_file(const char* in_path, const char* out_path)
{
    std::FILE* file = std::fopen(in_path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "mappings: cannot open %s: %s\n", escape_bytes(in_path).c_str(), std::strerror(errno));
        return STATUS_FAILED;
    }
    auto out = open_output(out_path);
    if (!out) {
        std::fclose(file);
        return STATUS_FAILED;
    }
    image_sink sink;
    sink.write = [&out](std::span<const std::uint8_t> bytes, std::string& fault) {
        if (write_all(out->fd, bytes))
            return true;
        fault = "mappings: cannot write " + escape_bytes(out->path) + ": " + std::strerror(errno);
        return false;
    };
    bool compiled = false;
    try {
        std::string fault;
        bool looks_compiled = false;
        compiled = compile_stream(file, in_path, sink, fault, looks_compiled);
        if (!compiled) {
            std::fprintf(stderr, "%s\n", fault.c_str());
            if (looks_compiled)
                std::fprintf(stderr, "%s looks like a compiled mappings file; read it with: mappings decompile %s\n",
                             escape_bytes(in_path).c_str(), escape_bytes(in_path).c_str());
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mappings: cannot compile %s: %s\n", escape_bytes(in_path).c_str(), std::strerror(ENOMEM));
    }
    std::fclose(file);
    if (!compiled) {
        abandon_output(*out);
        return STATUS_FAILED;
    }
    return finish_output(*out) ? EXIT_SUCCESS : STATUS_FAILED;
}

// Reads the file as a stream and writes each record's line as it is read, so
// that a run holds a few records' bytes whatever the size of the file; a
// fault ends the run with its line after the lines of the records before it.
int decompile_file(const char* in_path)
{
    std::FILE* file = std::fopen(in_path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "mappings: cannot open %s: %s\n", escape_bytes(in_path).c_str(), std::strerror(errno));
        return STATUS_FAILED;
    }
    int status = STATUS_FAILED;
    try {
        std::string fault;
        if (decompile_stream(file, in_path, stdout, fault))
            status = EXIT_SUCCESS;
        else
            std::fprintf(stderr, "%s\n", fault.c_str());
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "mappings: cannot decompile %s: %s\n", escape_bytes(in_path).c_str(),
                     std::strerror(ENOMEM));
    }
    std::fclose(file);
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "compile") == 0)
        return compile_file(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "decompile") == 0)
        return decompile_file(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "-h") == 0) {
        print_usage(stdout, true);
        return STATUS_HELP;
    }
    print_usage(stderr, false);
    return STATUS_USAGE;
}
