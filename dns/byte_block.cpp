// The hex dump of DNS messages: bytes in groups of two, sixteen to a line.
#include "byte_block.h"

#include <cstdio>

void print_byte_block(std::FILE* stream, std::span<const std::uint8_t> bytes)
{
    // An empty block is its indent alone.
    if (bytes.empty())
        std::fprintf(stream, "  ");
    write_hex_rows(stream, bytes, BYTE_BLOCK_ROWS);
}
