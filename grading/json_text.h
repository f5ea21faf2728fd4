// JSON text (RFC 8259) of the values a report holds: strings, numbers,
// nulls, written into a string.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// `text` as a JSON string, quotes included. '"' and '\' are escaped, the
// control bytes below 0x20 written \b \f \n \r \t or \u00XX, and 0x7F as
// \u007f. Valid UTF-8 sequences are kept as they are; each byte that does
// not belong to one (a stray continuation byte, a cut or overlong sequence,
// a surrogate or a code point above U+10FFFF) is written \ufffd, so that the
// text is always valid JSON in UTF-8.
std::string json_string(std::string_view text);

// The string, or null.
std::string json_string_or_null(const std::optional<std::string>& text);
std::string json_string_or_null(const char* text);

// A count, and a length of time in seconds to hundredths ("4", "0.2").
std::string json_number(std::size_t value);
std::string json_seconds(double seconds);
