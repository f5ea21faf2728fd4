// The one hex dumper: bytes as rows of two-digit lower-case hex, in the
// layout each program shows its messages in (quorin's byte blocks, the DHCP
// programs' rows, the responder's rows with offsets), and rows of markers
// under the bytes that differ from another message's.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string_view>

// A text written between two bytes of a row after every `every` bytes (0:
// never).
struct hex_gap {
    std::size_t every = 0;
    std::string_view text;
};

// How the rows are laid out.
struct hex_layout {
    std::size_t row_bytes = 16;   // bytes a row
    std::string_view indent;      // what each row starts with
    bool offsets = false;         // after the indent, the row's offset: four hex digits and a space
    std::string_view before_byte; // before each byte's two digits
    // After a byte, the first gap whose count divides its place in the row;
    // none at the row's end, and after the last byte of all only where
    // `gap_after_last` says so.
    std::array<hex_gap, 2> gaps{};
    bool gap_after_last = false;
};

// Writes `bytes` on `stream` in rows as `layout` says, each ended by a
// newline; nothing for no bytes. With `reference`, a row is followed by a row
// of markers, "^^" under each byte that differs from the byte in the same
// place of `reference` (or that `reference` lacks), spaces elsewhere and no
// trailing spaces; a row without a difference has none.
void write_hex_rows(std::FILE* stream, std::span<const std::uint8_t> bytes, const hex_layout& layout,
                    std::optional<std::span<const std::uint8_t>> reference = std::nullopt);
