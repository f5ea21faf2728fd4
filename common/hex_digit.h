// One hex digit's value, for every reader of hex text: zone text's generic
// rdata, the dumps that wire-map reads back, JSON's \u escapes and the
// tests' own hex. Header-only, so that the smallest tools take it too.
#pragma once

#include <cstdint>
#include <optional>

enum class hex_case : std::uint8_t {
    either, // 0-9, a-f, A-F
    lower,  // 0-9, a-f: the dumps' own digits
};

// The value of `c` as a hex digit; none where it is not one.
inline std::optional<std::uint8_t> read_hex_digit(char c, hex_case accepted = hex_case::either)
{
    if (c >= '0' && c <= '9')
        return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<std::uint8_t>(c - 'a' + 10);
    if (accepted == hex_case::either && c >= 'A' && c <= 'F')
        return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}
