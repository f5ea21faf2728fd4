// The hardware types that the client knows (RFC 1700, ARP hardware types):
// the address length a script line's type gives, and the name the dump shows.
#pragma once

#include <cstdint>

struct hardware_type {
    std::uint8_t htype;
    std::uint8_t hlen;
    const char* name;
};

// The entry of `htype`; nullptr for a type that is not in the table.
const hardware_type* find_hardware_type(std::uint8_t htype);
