// The hex rows in which the DHCP programs show a message's bytes, on
// standard error.
#pragma once

#include <cstdint>
#include <span>

#include "hex_dump.h"

// The rows: 32 bytes, " %02x" each, " ." after the 8th and 24th and a wider
// gap after the 16th, the gap written after the last byte too.
constexpr hex_layout PACKET_ROWS{32, "", false, " ", {{{16, "  "}, {8, " ."}}}, true};

// The rows of dhcp-responder -d: two spaces, the row's offset, then sixteen
// bytes, " %02x" each.
constexpr hex_layout OFFSET_ROWS{16, "  ", true, " ", {}, false};

// The bytes in PACKET_ROWS on standard error; an empty line closes the dump.
void dump_packet(std::span<const std::uint8_t> bytes);
