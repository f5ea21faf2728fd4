// The messages of the checker's clients: the fixed part as every client of
// the battery fills it, the magic cookie, option 53, the options of the
// message, End.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dhcp_message.h"

// The seconds that every DHCPDISCOVER and DHCPREQUEST reports since the
// client began; a DHCPDECLINE and a DHCPRELEASE carry 0 (RFC 2131 table 5).
constexpr std::uint16_t CHECK_SECS = 3;

struct client_message {
    std::uint8_t type = DHCPDISCOVER; // option 53
    int client = 1;                   // C1 to C5: chaddr 02:00:00:00:00:0N
    std::uint32_t xid = 0;
    ipv4_address ciaddr{};                     // set for a DHCPRELEASE only
    std::optional<ipv4_address> server_id;     // option 54
    std::optional<ipv4_address> requested;     // option 50
};

// The fixed part of the message, as sent.
bootp_header build_client_header(const client_message& message);

// The bytes: op 1, htype 1, hlen 6, hops 0, secs 3 (0 in a DHCPDECLINE or a
// DHCPRELEASE), flags 0, giaddr
// 0.0.0.0, the client's chaddr, the cookie, [53 1 type], [54 4 ...],
// [50 4 ...], [255]. No options 55, 57 or 61.
std::vector<std::uint8_t> build_client_message(const client_message& message);
