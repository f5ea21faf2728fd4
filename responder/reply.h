// Building the bytes of a DHCPOFFER, DHCPACK or DHCPNAK for a request.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "dhcp.h"
#include "request.h"

// Everything that decides the bytes of one reply. A good reply is what
// plan_reply gives; a fault (faults.h) changes some of these fields.
// Addresses are host-order numbers.
struct reply_fields {
    std::uint8_t message_type = 0;           // option 53
    std::uint32_t yiaddr = 0;
    std::optional<std::uint32_t> giaddr;     // when set, in place of the request's giaddr
    std::uint32_t cookie = MAGIC_COOKIE;
    std::optional<std::uint32_t> server_id;  // option 54
    std::optional<std::uint32_t> lease_time; // option 51, seconds
    bool pad = false;                        // one Pad byte after option 53
    std::optional<std::uint32_t> subnet_mask; // option 1, before End
    std::size_t cut_to = 0;                  // when non-zero, only the first cut_to bytes are sent
    bool operator==(const reply_fields&) const = default;
};

// The good reply of `message_type` (DHCPOFFER, DHCPACK or DHCPNAK) with the
// rules of RFC 2131 table 3: yiaddr and the lease time in an OFFER and an
// ACK, neither in a NAK; the server identifier always.
reply_fields plan_reply(std::uint8_t message_type, std::uint32_t yiaddr, std::uint32_t server_id,
                        std::uint32_t lease_time);

// The reply's bytes: op 2, htype, hlen, xid, flags, giaddr and chaddr copied
// from the request (RFC 2131 table 3), ciaddr, siaddr, hops, secs, sname and
// file zero, then the cookie and the options, ended by End, with no padding
// behind it.
std::vector<std::uint8_t> build_reply(const dhcp_request& request, const reply_fields& fields);
