// Writing JSON values: the escaping of strings, byte by byte, with the
// UTF-8 check of RFC 3629 section 4 (read_utf8).
#include "json_text.h"

#include <cstdint>
#include <cstdio>

#include "markup_text.h"
#include "report.h"

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    // The loop has no step of its own: a valid UTF-8 sequence moves i by its whole length,
    // anything else by one byte.
    for (std::size_t i = 0; i < text.size();) {
        // Plain char may be signed, and a byte such as 0xC3 would then be negative and fail the
        // test for 0x80 and above.
        const auto byte = static_cast<std::uint8_t>(text[i]);
        if (byte >= 0x80) {
            std::uint32_t code = 0;
            const std::size_t length = read_utf8(text, i, code);
            if (length == 0) {
                out += "\\ufffd";
                ++i;
            } else {
                out.append(text.substr(i, length));
                i += length;
            }
            continue;
        }
        switch (byte) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (byte < 0x20 || byte == 0x7f) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned{byte});
                out += escaped;
            } else {
                out += static_cast<char>(byte);
            }
        }
        ++i;
    }
    return out + "\"";
}

std::string json_string_or_null(const std::optional<std::string>& text)
{
    return text ? json_string(*text) : "null";
}

std::string json_string_or_null(const char* text)
{
    // The test must come first, since a string_view cannot be made from a null pointer.
    return text ? json_string(text) : "null";
}

std::string json_number(std::size_t value)
{
    return std::to_string(value);
}

std::string json_seconds(double seconds)
{
    return seconds_text(seconds);
}
