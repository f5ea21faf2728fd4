// The escapes of master-file text (RFC 1035 section 5.1) that the reader and
// the writer share: which label bytes the text must write \DDD, a label byte
// read back from \X or \DDD, a name written as text, a field as messages
// show it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// Label bytes that the text would misread stand as \DDD as well as those
// outside printable ASCII: space . ; \ " ( ), and $, which at the start of a
// line would begin a directive.
constexpr std::string_view MEANINGFUL_BYTES = " .;\\\"()$";

// The field that opens rdata in the generic form of RFC 3597 section 5.
constexpr std::string_view GENERIC_MARK = "\\#";

// Reads the label byte at `text[i]`: the byte itself, \X for the character
// X, or \DDD for the value of three decimal digits (at most 255), and moves
// `i` past it. False, with the fault in words, on a bad escape.
bool read_label_byte(std::string_view text, std::size_t& i, std::uint8_t& byte, std::string& fault);

// Appends the text of a well-formed binary-format name, final dot included,
// each label byte of MEANINGFUL_BYTES or outside printable ASCII as \DDD.
void append_name_text(std::span<const std::uint8_t> name, std::string& text);

// A field of the text as the error messages show it, in quotes, its bytes
// of 0x80 and above (and a tab kept by a backslash) escaped: 'FIELD', or for
// a field of more than QUOTED_FIELD_LENGTH bytes its first ones (counted
// before escaping) and its length, 'FIRST-BYTES'... (N bytes).
constexpr std::size_t QUOTED_FIELD_LENGTH = 60;
std::string quoted(std::string_view text);
