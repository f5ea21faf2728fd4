// Domain names in binary format (RFC 1035 section 3.1: length-prefixed labels
// ended by a zero byte) and dotted text, and the names of type and class codes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// escape_bytes, with which names are shown on the terminal and in record
// text, so that their bytes never reach a terminal raw.
#include "narration.h"
#include "escape.h"
// The type codes, TYPE_A and the others, and the one class.
#include "record_types.h"


// The furthest a name walk looks for the end of a name.
constexpr std::size_t NAME_WINDOW = 512;
// RFC 1035 section 2.3.4: labels of at most 63 bytes, names of at most 255.
constexpr std::size_t MAX_LABEL_LENGTH = 63;
constexpr std::size_t MAX_NAME_LENGTH = 255;

// Dotted text into binary format, in a zero-filled buffer of text length + 2
// bytes. Empty pieces between dots are dropped; no text at all is the root.
// Traced when `out` traces.
std::vector<std::uint8_t> convert_domain(std::string_view text, const narration& out = {});

// Binary format into dotted text (every label followed by a dot, "." for the
// root). The walk stays inside `name` and its first 512 bytes. `fields`, when
// asked for, receives the position after the terminating zero; `stop`, when
// asked for, the position after a byte of 64 or more met in the place of a
// length byte (where the walk stops and leaves `fields` unwritten). Absent
// when the window holds no zero byte or a label would leave it.
std::optional<std::string> rebuild_domain(std::span<const std::uint8_t> name,
                                          std::optional<std::size_t>* fields = nullptr,
                                          std::optional<std::size_t>* stop = nullptr);

// The bytes of a binary-format name handled as a zero-terminated string: up to
// and including the first zero byte; empty when there is none.
std::span<const std::uint8_t> terminated_name(std::span<const std::uint8_t> bytes);

// The length, terminating zero included, of the well-formed name at the start
// of `bytes`: labels of 1 to 63 bytes, none holding a zero byte, at most 255
// bytes in all, the terminator inside `bytes`. Absent otherwise, with the
// fault in words.
std::optional<std::size_t> measure_name(std::span<const std::uint8_t> bytes, std::string* fault = nullptr);
// The same measure without the words, by a walk that tests up to eight label
// bytes at once; measure_name takes it first and walks again only where it
// finds no well-formed name.
std::optional<std::size_t> measure_name_fast(std::span<const std::uint8_t> bytes);

// Whether a type code is one of the seven that the simulator knows.
bool known_type(std::uint16_t code);
const char* qtype(std::uint16_t code);
const char* qclass(std::uint16_t code);
// The code of a type mnemonic, compared exactly and with case; 0 if unknown.
std::uint16_t qtype_lookup(std::string_view text);
