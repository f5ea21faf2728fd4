// write-test-page: a test-only program that writes a byte-map page from
// messages given as hex on its command line, so that the browser tests can
// draw any bytes at all (a message cut short, a label of markup, a pair
// that differs) without a capture or a run of the programs.
//
//   write-test-page [-o FILE] [--title TEXT] [--preface TEXT]
//                   [--section HEADING] [--line LEVEL TEXT [--link M FIELD]]
//                   [--heading TEXT] (dns:HEX | dhcp:HEX) [--ref HEX] ...
//
// Arguments act in order: --section starts a section (one is made for a
// message given before any); --line adds a line to the current section and
// --link links the line before it to field FIELD (a name or item) of the
// section's message M; --heading names the next message; --ref marks the
// bytes of the message before it that differ from HEX. HEX is pairs of hex
// digits, spaces allowed. Output: FILE, or standard output by default.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "hex_digit.h"
#include "page.h"

namespace {

std::optional<std::vector<std::uint8_t>> read_hex(const char* text)
{
    std::vector<std::uint8_t> bytes;
    int high = -1;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == ' ')
            continue;
        const std::optional<std::uint8_t> digit = read_hex_digit(*p);
        if (!digit)
            return std::nullopt;
        if (high < 0) {
            high = *digit;
        } else {
            bytes.push_back(static_cast<std::uint8_t>(high * 16 + *digit));
            high = -1;
        }
    }
    if (high >= 0)
        return std::nullopt;
    return bytes;
}

int usage(const char* why)
{
    std::fprintf(stderr, "write-test-page: %s\n", why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    map_page page;
    page.title = "test page";
    const char* output = nullptr;
    std::string heading;
    auto section = [&]() -> map_section& {
        if (page.sections.empty())
            page.sections.push_back({"messages", {}, {}});
        return page.sections.back();
    };
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "-o" || arg == "--title" || arg == "--preface" || arg == "--section" || arg == "--heading" ||
            arg == "--ref") {
            const char* text = value();
            if (text == nullptr)
                return usage((arg + " needs a value").c_str());
            if (arg == "-o") {
                output = text;
            } else if (arg == "--title") {
                page.title = text;
            } else if (arg == "--preface") {
                page.preface.push_back(text);
            } else if (arg == "--section") {
                page.sections.push_back({text, {}, {}});
            } else if (arg == "--heading") {
                heading = text;
            } else {
                std::optional<std::vector<std::uint8_t>> reference = read_hex(text);
                if (!reference)
                    return usage("--ref needs pairs of hex digits");
                if (page.sections.empty() || section().messages.empty())
                    return usage("--ref comes after a message");
                mark_differences(section().messages.back(), *reference);
            }
        } else if (arg == "--line") {
            const char* level = value();
            const char* text = value();
            if (text == nullptr)
                return usage("--line needs a level and a text");
            section().lines.push_back({text, level, std::nullopt, ""});
        } else if (arg == "--link") {
            const char* message = value();
            const char* field = value();
            if (field == nullptr)
                return usage("--link needs a message number and a field");
            if (page.sections.empty() || section().lines.empty())
                return usage("--link comes after a line");
            char* end = nullptr;
            unsigned long number = std::strtoul(message, &end, 10);
            if (*message == '\0' || *end != '\0')
                return usage("--link needs a message number");
            section().lines.back().message = number;
            section().lines.back().field = field;
        } else if (arg.starts_with("dns:") || arg.starts_with("dhcp:")) {
            bool dns = arg.starts_with("dns:");
            std::optional<std::vector<std::uint8_t>> bytes = read_hex(argv[i] + (dns ? 4 : 5));
            if (!bytes)
                return usage(("not pairs of hex digits: " + arg).c_str());
            std::string name = heading.empty() ? (dns ? "DNS message" : "DHCP message") : heading;
            heading.clear();
            section().messages.push_back(dns ? map_dns_message(name, *bytes) : map_dhcp_message(name, *bytes));
        } else {
            return usage(("unknown argument: " + arg).c_str());
        }
    }
    std::FILE* stream = output == nullptr ? stdout : std::fopen(output, "w");
    if (stream == nullptr) {
        std::fprintf(stderr, "write-test-page: %s: %s\n", output, std::strerror(errno));
        return 2;
    }
    bool written = write_page(stream, page);
    if (stream != stdout)
        written = std::fclose(stream) == 0 && written;
    if (!written) {
        std::fprintf(stderr, "write-test-page: the page could not be written\n");
        return 1;
    }
    return 0;
}
