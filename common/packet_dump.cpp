// The hex rows of a byte block.
#include "packet_dump.h"

#include <cstdio>

void dump_packet(std::span<const std::uint8_t> bytes)
{
    // Whatever standard output holds comes first, so that the two streams
    // interleave in the order written when they share a terminal or a file.
    std::fflush(stdout);
    for (std::size_t k = 1; k <= bytes.size(); ++k) {
        std::fprintf(stderr, " %02x", unsigned{bytes[k - 1]});
        if (k % 32 == 0)
            std::fprintf(stderr, "\n");
        else if (k % 16 == 0)
            std::fprintf(stderr, "  ");
        else if (k % 8 == 0)
            std::fprintf(stderr, " .");
    }
    if (bytes.size() % 32 != 0)
        std::fprintf(stderr, "\n");
    std::fprintf(stderr, "\n");
}
