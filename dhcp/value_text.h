// The pieces of text in which the option table and the message walk show
// the values of a message's fields.
#pragma once

#include <cstdint>
#include <span>
#include <string>

// The bytes as hex digits, two a byte: "0a1b2c".
std::string hex_digits(std::span<const std::uint8_t> data);

// The big-endian number of 1, 2 or 4 bytes; 0 for any other count.
std::uint32_t big_endian_number(std::span<const std::uint8_t> data);

// Text from a message between double quotes, each byte that a terminal
// must not see raw, and the quote, written \DDD: "boot/\034".
std::string quoted_text(std::span<const std::uint8_t> data);
