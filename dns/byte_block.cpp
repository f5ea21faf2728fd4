// The hex dump of DNS messages: bytes in groups of two, sixteen to a line.
#include "byte_block.h"

#include <cstdio>

void print_byte_block(std::FILE* stream, std::span<const std::uint8_t> bytes)
{
    std::fprintf(stream, "  ");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::fprintf(stream, "%02x", bytes[i]);
        if (i + 1 == bytes.size())
            std::fprintf(stream, "\n");
        else if ((i + 1) % 16 == 0)
            std::fprintf(stream, "\n  ");
        else if (i % 2 == 1)
            std::fprintf(stream, " ");
    }
}
