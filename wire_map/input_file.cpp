// Inputs read whole, and their names.
#include "input_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

#include "descriptor.h"
#include "escape.h"

// Turns a path argument into what the program needs of it: its bytes, a name fit to print, and a
// link for a browser. Files and standard input go through one read loop, while the name and the
// link are made from the path alone and need no earlier read.
bool read_input(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& fault)
{
    unique_fd owned;
    int fd = STDIN_FILENO;
    if (path != "-") {
        owned.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
        if (!owned) {
            fault = std::strerror(errno);
            return false;
        }
        fd = owned.get();
    }
    bytes.clear();
    std::uint8_t chunk[65536];
    for (;;) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            // A signal that interrupts the read is no failure: the same read is tried again.
            if (errno == EINTR)
                continue;
            fault = std::strerror(errno);
            return false;
        }
        if (got == 0)
            return true;
        // A read may give fewer bytes than the chunk holds, as pipes do, so just those got are
        // appended and only 0 ends the loop.
        const auto read = std::span(chunk).first(static_cast<std::size_t>(got));
        bytes.insert(bytes.end(), read.begin(), read.end());
    }
}

std::string input_name(const std::string& path)
{
    return path == "-" ? "standard input" : escape_bytes(path);
}

std::string file_url(const std::string& path)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return "";
    const std::string absolute = resolved;
    std::free(resolved);
    std::string url = "file://";
    for (const char c : absolute) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            std::strchr("-._~/", c) != nullptr) {
            url += c;
        } else {
            char escaped[4];
            // A space becomes %20. The byte is unsigned so that 0xC3 gives %C3 and not a
            // sign-extended number too long for the array.
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            url += escaped;
        }
    }
    return url;
}
