// The page's data as its script reads it: JSON strings, UTF-8 checked once
// (markup_text.h), then JSON's own escapes over the characters that need
// them.
#include "page_text.h"

#include <cstdint>

#include "markup_text.h"

void append_json_string(std::string& out, std::string_view text)
{
    out += '"';
    for_each_markup_character(text, [&](std::string_view piece, std::uint32_t code) {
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
