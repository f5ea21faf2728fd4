// The escapes of master-file text, both ways: label bytes from \X and \DDD,
// names into text with \DDD where a byte would be misread.
#include "zone_escape.h"

#include "byte_reader.h"
#include "domain.h"

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

bool read_label_byte(std::string_view text, std::size_t& i, std::uint8_t& byte, std::string& fault)
{
    if (text[i] != '\\') {
        byte = static_cast<std::uint8_t>(text[i]);
        ++i;
        return true;
    }
    if (i + 1 >= text.size()) {
        fault = "bad escape: '\\' at the end";
        return false;
    }
    if (!is_digit(text[i + 1])) {
        byte = static_cast<std::uint8_t>(text[i + 1]);
        i += 2;
        return true;
    }
    // \DDD: exactly three decimal digits, a value up to 255.
    const std::string_view digits = text.substr(i + 1, 3);
    unsigned value = 0;
    bool valid = digits.size() == 3;
    for (const char c : digits) {
        valid = valid && is_digit(c);
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (!valid || value > 255) {
        fault = "bad escape " + quoted(text.substr(i, 4)) + " (\\DDD takes three digits, at most 255)";
        return false;
    }
    byte = static_cast<std::uint8_t>(value);
    i += 4;
    return true;
}

void append_name_text(std::span<const std::uint8_t> name, std::string& text)
{
    byte_reader labels{name};
    std::uint8_t label_length = 0;
    if (!read_u8(labels, label_length) || label_length == 0) {
        text += '.';
        return;
    }
    std::span<const std::uint8_t> label;
    while (read_bytes(labels, label_length, label)) {
        text += escape_bytes(std::string_view(reinterpret_cast<const char*>(label.data()), label.size()),
                             MEANINGFUL_BYTES);
        text += '.';
        if (!read_u8(labels, label_length) || label_length == 0)
            return;
    }
}

std::string quoted(std::string_view text)
{
    // A field may be as long as an entry: past its first bytes the message
    // gives its length alone.
    const std::string_view shown_part = text.substr(0, QUOTED_FIELD_LENGTH);
    // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about the
    // same text built with operator+, a false positive of its own.
    std::string shown = "'";
    shown += escape_bytes(shown_part);
    shown += '\'';
    if (shown_part.size() < text.size()) {
        shown += "... (";
        shown += std::to_string(text.size());
        shown += " bytes)";
    }
    return shown;
}
