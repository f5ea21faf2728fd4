// Domain names in binary format (RFC 1035 section 3.1: length-prefixed labels
// ended by a zero byte) and dotted text, and the names of type and class codes.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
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
// root), every byte of a label kept, a zero byte too, so that the text shown
// through escape_bytes holds all of the name ("ho\000t.stu."). The walk
// stays inside `name` and its first 512 bytes. `fields`, when asked for,
// receives the position after the terminating zero; `stop`, when asked for,
// the position after a byte of 64 or more met in the place of a length byte
// (where the walk stops and leaves `fields` unwritten). Absent when the
// window holds no zero byte or a label would leave it.
std::optional<std::string> rebuild_domain(std::span<const std::uint8_t> name,
                                          std::optional<std::size_t>* fields = nullptr,
                                          std::optional<std::size_t>* stop = nullptr);

// How name_text shows a name.
struct name_text_form {
    // Bytes written \DDD inside a label beside those that escape_bytes always
    // escapes. With the dot, the space and the backslash, two names that
    // differ never read the same ("a.b." is two labels, "a\046b." one).
    std::string_view also_escaped = ". \\";
    // Where given, the name is read as rebuild_domain reads it, and this
    // text stands for a name that does not read so. Absent: every byte is a
    // label's length byte or a label's byte, read up to the first zero length
    // byte or the end of the bytes, a label cut short where the bytes end.
    std::optional<std::string_view> unreadable;
};

// A binary-format name as dotted text for a reader: every label followed by
// a dot, "." for the root, each label's bytes through escape_bytes.
std::string name_text(std::span<const std::uint8_t> name, const name_text_form& form = {});

// The bytes of a binary-format name handled as a zero-terminated string: up to
// and including the first zero byte; empty when there is none.
std::span<const std::uint8_t> terminated_name(std::span<const std::uint8_t> bytes);

// The length, terminating zero included, of the well-formed name at the start
// of `bytes`: labels of 1 to 63 bytes, none holding a zero byte, at most 255
// bytes in all, the terminator inside `bytes`. Absent otherwise, with the
// fault in words.
std::optional<std::size_t> measure_name(std::span<const std::uint8_t> bytes, std::string& fault);
// The same measure by two walks: one that says why a name is not well
// formed, a label at a time, and one without the words, which tests up to
// eight label bytes at once (inline, as the loader calls it for every name).
// measure_name takes the fast walk first and the other only where it finds
// no well-formed name; the two agree on every name.
std::optional<std::size_t> measure_name_in_words(std::span<const std::uint8_t> bytes, std::string& fault);
inline std::optional<std::size_t> measure_name_fast(std::span<const std::uint8_t> bytes);

namespace name_walk {

constexpr std::uint64_t ONES = 0x0101010101010101;
constexpr std::uint64_t HIGHS = 0x8080808080808080;

// Whether `count` bytes (1 to 63) from `start` of `bytes` hold a zero byte.
// Where eight bytes can be read from a position, they are tested at once as
// one word (a byte is zero exactly where subtracting one borrows into its
// top bit without a top bit of its own); the bytes past the label are made
// nonzero first. What is left near the end of `bytes` is tested a byte at a
// time.
inline bool holds_zero(std::span<const std::uint8_t> bytes, std::size_t start, std::size_t count)
{
    std::size_t position = start;
    const std::size_t end = start + count;
    if constexpr (std::endian::native == std::endian::little) {
        while (position < end && bytes.size() - position >= sizeof(std::uint64_t)) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.subspan(position, sizeof word).data(), sizeof word);
            const std::size_t taken = std::min(end - position, sizeof word);
            if (taken < sizeof word)
                word |= ~std::uint64_t{0} << (8 * taken);
            if ((word - ONES) & ~word & HIGHS)
                return true;
            position += taken;
        }
    }
    for (; position < end; ++position)
        if (bytes[position] == 0)
            return true;
    return false;
}

} // namespace name_walk

inline std::optional<std::size_t> measure_name_fast(std::span<const std::uint8_t> bytes)
{
    std::size_t position = 0;
    for (;;) {
        if (position >= bytes.size())
            return std::nullopt;
        const std::size_t length = bytes[position];
        if (length == 0)
            return position + 1;
        // The label and the byte after it stay within 255 bytes and inside
        // `bytes`, as measure_name's walk asks.
        if (length > MAX_LABEL_LENGTH || position + length + 2 > MAX_NAME_LENGTH ||
            length >= bytes.size() - position || name_walk::holds_zero(bytes, position + 1, length))
            return std::nullopt;
        position += length + 1;
    }
}

// Whether a type code is one of the seven that the simulator knows.
bool known_type(std::uint16_t code);
const char* qtype(std::uint16_t code);
const char* qclass(std::uint16_t code);
// The code of a type mnemonic, compared exactly and with case; 0 if unknown.
std::uint16_t qtype_lookup(std::string_view text);
