// Outside text (names, labels, logins, file names, a grader's lines) as a
// page or a report in HTML or XML carries it, and the UTF-8 reading that
// every such writer shares (RFC 3629 section 4: no overlong form, no
// surrogate, nothing above U+10FFFF). What is not UTF-8, and the characters
// that HTML and XML refuse in their input (controls but tab, newline and
// carriage return; noncharacters), become U+FFFD.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The length of the UTF-8 sequence of `text` at `at`, its code point in
// `code`; 0 where no valid sequence begins there.
std::size_t read_utf8(std::string_view text, std::size_t at, std::uint32_t& code);

// A character that HTML and XML refuse in their input.
bool refused_in_markup(std::uint32_t code);

inline constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD"; // U+FFFD

// Calls `put(piece, code)` for each character of `text`, in order: its bytes
// and code point, or U+FFFD for a refused character or a byte that begins no
// valid sequence.
template <typename Put> void for_each_markup_character(std::string_view text, Put put)
{
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code = 0;
        const std::size_t length = read_utf8(text, at, code);
        if (length == 0 || refused_in_markup(code))
            put(REPLACEMENT_CHARACTER, 0xFFFD);
        else
            put(text.substr(at, length), code);
        at += length == 0 ? 1 : length;
    }
}

// `text` for HTML or XML text or a quoted attribute value: & < > " ' as
// character references.
void append_markup_text(std::string& out, std::string_view text);
std::string markup_text(std::string_view text);
