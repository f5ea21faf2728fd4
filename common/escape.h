// Bytes from outside the program (names from datagrams and files, a login
// name from the environment) as text that is safe to print on a terminal.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// A byte below 0x20, 0x7F, a byte of 0x80 and above, and any byte of
// `also_escaped` is written \DDD, its value in three decimal digits (the
// escape of RFC 1035 section 5.1); every other byte stands as itself. So no
// byte of outside text ever reaches a terminal raw.
std::string escape_bytes(std::string_view bytes, std::string_view also_escaped = {});

// The most bytes of a login name or of an option's value that a line shows:
// text of any length keeps its line short.
constexpr std::size_t SHOWN_VALUE_LENGTH = 64;

// A login name or an option's value as a line shows it: its first
// SHOWN_VALUE_LENGTH bytes, escaped as escape_bytes does. Paths are shown
// whole, with escape_bytes, so that a line that names a file stays usable.
std::string escape_value(std::string_view text);

// An option's value as a refusal quotes what the user typed: escape_value
// between single quotes ('5s').
std::string quote_value(std::string_view text);
