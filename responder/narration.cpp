// Text for the narration: every line the responder prints about a datagram
// is made from these pieces.
#include "narration.h"

#include <cstdio>

#include "address.h"
#include "packet_dump.h"

std::string hardware_address(const dhcp_request& request)
{
    if (request.hlen == 0)
        return "(none)";
    std::string text;
    for (std::size_t i = 0; i < request.hlen && i < request.chaddr.size(); ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, i == 0 ? "%02x" : ":%02x", unsigned{request.chaddr[i]});
        text += pair;
    }
    return text;
}

std::string describe_request(const dhcp_request& request)
{
    char xid[16];
    std::snprintf(xid, sizeof xid, "0x%08x", request.xid);
    std::string text = message_type_name(request.message_type) + " xid " + xid + " htype " +
                       std::to_string(request.htype) + " chaddr " + hardware_address(request);
    if (request.requested_address)
        text += " requested " + dotted_address(address_bytes(*request.requested_address));
    if (request.server_id)
        text += " server " + dotted_address(address_bytes(*request.server_id));
    if (request.ciaddr != 0)
        text += " ciaddr " + dotted_address(address_bytes(request.ciaddr));
    return text;
}

void dump_bytes(std::span<const std::uint8_t> bytes)
{
    write_hex_rows(stderr, bytes, OFFSET_ROWS);
}
