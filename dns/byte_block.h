// The hex dump in which quorin shows every DNS message.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>

#include "hex_dump.h"

// The rows of a byte block: two spaces, then sixteen bytes in groups of two.
constexpr hex_layout BYTE_BLOCK_ROWS{16, "  ", false, "", {{{2, " "}}}, false};

// Two-space indent, bytes as lowercase hex pairs grouped by two, sixteen to a
// line, on `stream`; a newline follows the last byte (none for an empty
// block).
void print_byte_block(std::FILE* stream, std::span<const std::uint8_t> bytes);
