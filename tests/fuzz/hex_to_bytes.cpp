// hex_to_bytes: turns the fuzz corpora's hex text into the raw inputs that the
// fuzz targets read.
//
//   hex_to_bytes OUT_DIR PREFIX FILE.hex...
//
// Writes OUT_DIR/PREFIX<name> for every FILE.hex, <name> being the file name
// without ".hex". The text is pairs of hex digits; spaces, tabs and line ends
// between digit pairs are ignored, and '#' starts a comment that runs to the
// end of the line. Anything else stops the tool with "FILE:LINE: what is
// wrong" and status 1.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "hex_digit.h"

namespace {

// The bytes that the hex text stands for; absent after a message naming the
// line at fault.
std::optional<std::vector<unsigned char>> read_hex(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot open\n", path.c_str());
        return std::nullopt;
    }
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<unsigned char> bytes;
    int line = 1;
    int high = -1; // the first digit of a pair, while its second is awaited
    bool comment = false;
    for (const char c : text) {
        if (c == '\n') {
            ++line;
            comment = false;
        }
        if (comment || c == '\n' || c == ' ' || c == '\t' || c == '\r')
            continue;
        if (c == '#') {
            comment = true;
            continue;
        }
        const std::optional<std::uint8_t> digit = read_hex_digit(c);
        if (!digit) {
            std::fprintf(stderr, "%s:%d: '%c' is not a hex digit\n", path.c_str(), line,
                         (c >= 0x20 && c < 0x7f) ? c : '?');
            return std::nullopt;
        }
        if (high < 0) {
            high = *digit;
        } else {
            bytes.push_back(static_cast<unsigned char>(high << 4 | *digit));
            high = -1;
        }
    }
    if (high >= 0) {
        std::fprintf(stderr, "%s:%d: odd number of hex digits\n", path.c_str(), line);
        return std::nullopt;
    }
    return bytes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: hex_to_bytes OUT_DIR PREFIX FILE.hex...\n");
        return 2;
    }
    const std::filesystem::path out_dir = argv[1];
    const std::string prefix = argv[2];
    for (int i = 3; i < argc; ++i) {
        const auto bytes = read_hex(argv[i]);
        if (!bytes)
            return 1;
        const auto out_path = out_dir / (prefix + std::filesystem::path(argv[i]).stem().string());
        std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
        if (!out) {
            std::fprintf(stderr, "%s: cannot write\n", out_path.c_str());
            return 1;
        }
    }
    return 0;
}
