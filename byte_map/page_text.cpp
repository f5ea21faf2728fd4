// The escapes of the page's text: UTF-8 checked once, then HTML's or JSON's
// own escapes over the characters that need them.
#include "page_text.h"

#include <cstdint>

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD"; // U+FFFD

// A character HTML refuses in its input (a control but tab, newline and
// carriage return; a noncharacter), which the page writes as U+FFFD.
bool refused_in_html(std::uint32_t code)
{
    if (code < 0x20)
        return code != '\t' && code != '\n' && code != '\r';
    if (code >= 0x7F && code <= 0x9F)
        return true;
    return (code >= 0xFDD0 && code <= 0xFDEF) || (code & 0xFFFE) == 0xFFFE;
}

// Reads one UTF-8 sequence of `text` at `at` (RFC 3629: no overlong form,
// no surrogate, nothing above U+10FFFF); its length, or 0 where it is not
// one.
std::size_t read_utf8(std::string_view text, std::size_t at, std::uint32_t& code)
{
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t first = byte(at);
    if (first < 0x80) {
        code = first;
        return 1;
    }
    std::size_t length = 0;
    std::uint32_t least = 0;
    if ((first & 0xE0) == 0xC0) {
        length = 2, code = first & 0x1F, least = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, code = first & 0x0F, least = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, code = first & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (text.size() - at < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Calls `put(piece, code)` for each character of `text`, a refused or
// broken one as U+FFFD.
template <typename Put> void for_each_character(std::string_view text, Put put)
{
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code = 0;
        std::size_t length = read_utf8(text, at, code);
        if (length == 0 || refused_in_html(code))
            put(REPLACEMENT, 0xFFFD);
        else
            put(text.substr(at, length), code);
        at += length == 0 ? 1 : length;
    }
}

} // namespace

void append_html_text(std::string& out, std::string_view text)
{
    for_each_character(text, [&](std::string_view piece, std::uint32_t code) {
        switch (code) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += piece;
        }
    });
}

std::string html_text(std::string_view text)
{
    std::string out;
    append_html_text(out, text);
    return out;
}

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    for_each_character(text, [&](std::string_view piece, std::uint32_t code) {
        switch (code) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '<': out += "\\u003c"; break;
        case '>': out += "\\u003e"; break;
        case '&': out += "\\u0026"; break;
        default: out += piece;
        }
    });
    out += '"';
}
