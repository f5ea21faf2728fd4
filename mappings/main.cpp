// mappings: compiles record text into the mappings file that quorin loads,
// and turns a mappings file back into record text.
//
//   mappings compile IN.zone OUT.bin    writes OUT.bin, or nothing on an error
//   mappings decompile IN.bin           writes the records to standard output
//   mappings -h                         the usage text on standard output, status 1
#include "zone_reader.h"
#include "zone_writer.h"

#include "record_table.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr int STATUS_FAILED = 1;
constexpr int STATUS_USAGE = 2;
// -h asks for the usage text and gets it, like quorin and client, on
// standard output with status 1.
constexpr int STATUS_HELP = 1;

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

bool write_blocks(int fd, const image_blocks& image)
{
    for (const std::vector<std::uint8_t>& block : image.blocks)
        if (!write_all(fd, block))
            return false;
    return true;
}

// Writes `image` to `path` whole or not at all: into a temporary file beside
// it, renamed over `path` only once everything is written. On failure the
// temporary file is removed and `path` is as it was.
bool replace_file(const char* path, const image_blocks& image)
{
    std::string temporary = std::string(path) + ".tmp.XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        std::fprintf(stderr, "mappings: cannot create a file beside %s: %s\n", path, std::strerror(errno));
        return false;
    }
    // mkstemp makes the file private; give it the mode of an ordinary new file.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    bool written = ::fchmod(fd, 0666 & ~mask) == 0 && write_blocks(fd, image);
    int saved_errno = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        saved_errno = errno;
    }
    if (written && ::rename(temporary.c_str(), path) == 0)
        return true;
    if (written)
        saved_errno = errno;
    ::unlink(temporary.c_str());
    std::fprintf(stderr, "mappings: cannot write %s: %s\n", path, std::strerror(saved_errno));
    return false;
}

// Reads the text as a stream, so that what it holds at most is the image and
// one entry; where memory runs out all the same, one line says so and
// nothing is written.
int compile_file(const char* in_path, const char* out_path)
{
    std::FILE* file = std::fopen(in_path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "mappings: cannot open %s: %s\n", in_path, std::strerror(errno));
        return STATUS_FAILED;
    }
    int status = STATUS_FAILED;
    try {
        std::string error;
        bool looks_compiled = false;
        const auto image = compile_stream(file, in_path, error, looks_compiled);
        if (!image) {
            std::fprintf(stderr, "%s\n", error.c_str());
            if (looks_compiled)
                std::fprintf(stderr, "%s looks like a compiled mappings file; read it with: mappings decompile %s\n",
                             in_path, in_path);
        } else if (replace_file(out_path, *image)) {
            status = EXIT_SUCCESS;
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mappings: cannot compile %s: %s\n", in_path, std::strerror(ENOMEM));
    }
    std::fclose(file);
    return status;
}

// Reads the file as a stream and writes each record's line as it is read, so
// that a run holds a few records' bytes whatever the size of the file; a
// fault ends the run with its line after the lines of the records before it.
int decompile_file(const char* in_path)
{
    std::FILE* file = std::fopen(in_path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "mappings: cannot open %s: %s\n", in_path, std::strerror(errno));
        return STATUS_FAILED;
    }
    int status = STATUS_FAILED;
    try {
        std::string error;
        if (decompile_stream(file, in_path, stdout, error))
            status = EXIT_SUCCESS;
        else
            std::fprintf(stderr, "%s\n", error.c_str());
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "mappings: cannot decompile %s: %s\n", in_path, std::strerror(ENOMEM));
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
