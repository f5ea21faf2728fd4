// Outside bytes as printable text: \DDD for every byte that is not printable
// ASCII.
#include "escape.h"

#include <cstdint>
#include <cstdio>

std::string escape_bytes(std::string_view bytes, std::string_view also_escaped)
{
    std::string text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<std::uint8_t>(c);
        const bool control = byte < 0x20 || byte >= 0x7F;
        if (!control && also_escaped.find(c) == std::string_view::npos) {
            text += c;
            continue;
        }
        char escaped[5];
        std::snprintf(escaped, sizeof escaped, "\\%03u", unsigned{byte});
        text += escaped;
    }
    return text;
}

std::string escape_value(std::string_view text)
{
    return escape_bytes(text.substr(0, SHOWN_VALUE_LENGTH));
}

std::string quote_value(std::string_view text)
{
    return "'" + escape_value(text) + "'";
}
