// One stored record of the mappings file, as the DNS core's modules read it.
#pragma once

#include <cstdint>
#include <span>

// One stored record as the other modules read it: the owner name and the
// rdata are views into the table's file image, which outlives every use of
// them. Numbers are in host order; rdata is laid out as in the file (MX
// preference and SOA numbers still little-endian).
struct resource_record {
    std::span<const std::uint8_t> name; // binary format, terminating zero included
    std::uint16_t type = 0;
    std::uint32_t ttl = 0;
    std::uint16_t rdlength = 0;
    std::span<const std::uint8_t> rdata; // exactly rdlength bytes
};
