// The hex rows in which the DHCP programs show a message's bytes, on
// standard error.
#pragma once

#include <cstdint>
#include <span>

// Rows of 32 bytes, " %02x" each, " ." after the 8th and 24th and a wider gap
// after the 16th; an empty line closes the dump.
void dump_packet(std::span<const std::uint8_t> bytes);
