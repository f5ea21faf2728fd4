// The whole message of one script line: fixed part, cookie, options, End.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "dhcp_message.h"
#include "hardware_type.h"

// The values that one script line gives a message.
struct message_fields {
    std::uint8_t mtype = 0;
    std::uint8_t htype = 0;
    std::uint8_t hlen = 0; // from the hardware type's table
    std::uint32_t xid = 0;
    std::array<std::uint8_t, CHADDR_LENGTH> chaddr{};
    ipv4_address sid{};   // option 54 of a DHCPREQUEST or DHCPRELEASE
    ipv4_address reqid{}; // option 50 of a DHCPREQUEST; ciaddr of a DHCPRELEASE
};

// The message, exactly as long as its bytes: 244 for most types, 256 for a
// DHCPREQUEST, 250 for a DHCPRELEASE.
std::vector<std::uint8_t> build_packet(const message_fields& fields);
