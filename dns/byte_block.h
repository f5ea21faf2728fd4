// The hex dump in which quorin shows every DNS message on standard error.
#pragma once

#include <cstdint>
#include <span>

// Two-space indent, bytes as lowercase hex pairs grouped by two, sixteen to a
// line; a newline follows the last byte (none for an empty block).
void print_byte_block(std::span<const std::uint8_t> bytes);
