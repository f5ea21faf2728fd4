// The hex rows of a byte block.
#include "packet_dump.h"

#include <cstdio>

void dump_packet(std::span<const std::uint8_t> bytes)
{
    // Whatever standard output holds comes first, so that the two streams
    // interleave in the order written when they share a terminal or a file.
    std::fflush(stdout);
    write_hex_rows(stderr, bytes, PACKET_ROWS);
    std::fprintf(stderr, "\n");
}
