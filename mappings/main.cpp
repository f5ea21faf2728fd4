// mappings: compiles record text into the mappings file that quorin loads,
// and turns a mappings file back into record text.
//
//   mappings compile IN.zone OUT.bin    writes OUT.bin, or nothing on an error
//   mappings decompile IN.bin           writes the records to standard output
//   mappings -h                         the usage text on standard output, status 0
#include "zone_reader.h"
#include "zone_writer.h"

#include "escape.h"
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

// The whole content of the mappings file at `path`; absent after a message.
// Read to its end whatever kind of file it is, but never past the largest
// image that quorin loads, so that an endless input such as /dev/zero ends
// the run with one line instead of filling the memory.
std::optional<std::vector<std::uint8_t>> read_file(const char* path)
{
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "mappings: cannot open %s: %s\n", escape_bytes(path).c_str(), std::strerror(errno));
        return std::nullopt;
    }
    std::vector<std::uint8_t> content;
    std::uint8_t chunk[65536];
    std::size_t got = 0;
    int read_errno = 0;
    try {
        while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
            if (got > MAX_IMAGE_LENGTH - std::min(content.size(), MAX_IMAGE_LENGTH)) {
                read_errno = EFBIG;
                break;
            }
            content.insert(content.end(), chunk, chunk + got);
        }
        if (read_errno == 0 && std::ferror(file) != 0)
            read_errno = errno != 0 ? errno : EIO;
    } catch (const std::bad_alloc&) {
        read_errno = ENOMEM;
    }
    std::fclose(file);
    if (read_errno != 0) {
        std::fprintf(stderr, "mappings: cannot read %s: %s\n", escape_bytes(path).c_str(), std::strerror(read_errno));
        return std::nullopt;
    }
    return content;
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
        std::fprintf(stderr, "mappings: cannot create a file beside %s: %s\n", escape_bytes(path).c_str(),
                     std::strerror(errno));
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
    std::fprintf(stderr, "mappings: cannot write %s: %s\n", escape_bytes(path).c_str(), std::strerror(saved_errno));
    return false;
}

// Reads the text as a stream, so that what it holds at most is the image and
// one entry; where memory runs out all the same, one line says so and
// nothing is written.
int compile_file(const char* in_path, const char* out_path)
{
    std::FILE* file = std::fopen(in_path, "rb");
    if (file == nullptr) {
        std::fprintf(stderr, "mappings: cannot open %s: %s\n", escape_bytes(in_path).c_str(), std::strerror(errno));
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
                             escape_bytes(in_path).c_str(), escape_bytes(in_path).c_str());
        } else if (replace_file(out_path, *image)) {
            status = EXIT_SUCCESS;
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mappings: cannot compile %s: %s\n", escape_bytes(in_path).c_str(), std::strerror(ENOMEM));
    }
    std::fclose(file);
    return status;
}

int decompile_file(const char* in_path)
{
    const auto image = read_file(in_path);
    if (!image)
        return STATUS_FAILED;
    std::string error;
    std::optional<std::string> text;
    try {
        text = decompile_records(*image, error);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "mappings: cannot decompile %s: %s\n", escape_bytes(in_path).c_str(),
                     std::strerror(ENOMEM));
        return STATUS_FAILED;
    }
    if (!text) {
        std::fprintf(stderr, "%s: %s\n", escape_bytes(in_path).c_str(), error.c_str());
        return STATUS_FAILED;
    }
    std::fwrite(text->data(), 1, text->size(), stdout);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, "mappings: cannot write the records: %s\n", std::strerror(errno));
        return STATUS_FAILED;
    }
    return EXIT_SUCCESS;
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
