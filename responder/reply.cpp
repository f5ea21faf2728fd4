// The bytes of a reply, written with the DHCP module's builder:
//
//   [fixed part, 236 bytes][63 82 53 63]
//   [35 01 type]             DHCP Message Type
//   [36 04 server id]        Server Identifier
//   [33 04 lease time]       IP Address Lease Time, OFFER and ACK only
//   [01 04 mask]             Subnet Mask, the subnet-mask fault only
//   [ff]                     End
//
// 256 bytes for an OFFER or an ACK, 250 for a NAK.
#include "reply.h"

#include <cassert>

#include "dhcp_message.h"

reply_fields plan_reply(std::uint8_t message_type, std::uint32_t yiaddr, std::uint32_t server_id,
                        std::uint32_t lease_time)
{
    assert(message_type == DHCPOFFER || message_type == DHCPACK || message_type == DHCPNAK);
    reply_fields fields;
    fields.message_type = message_type;
    fields.server_id = server_id;
    if (message_type != DHCPNAK) {
        fields.yiaddr = yiaddr;
        fields.lease_time = lease_time;
    }
    return fields;
}

std::vector<std::uint8_t> build_reply(const dhcp_request& request, const reply_fields& fields)
{
    bootp_header header;
    build_message(header, BOOTREPLY, request.htype, request.hlen, request.xid, request.chaddr);
    header.chaddr = request.chaddr; // all 16 bytes, those past hlen too
    header.flags = request.flags; // the broadcast bit, as the client set it
    header.yiaddr = address_bytes(fields.yiaddr);
    header.giaddr = address_bytes(fields.giaddr.value_or(request.giaddr));
    const auto fixed = encode_bootp_header(header);

    std::vector<std::uint8_t> bytes(fixed.begin(), fixed.end());
    const std::uint8_t type[] = {fields.message_type};
    bool written = append_cookie(bytes, fields.cookie) && append_option(bytes, OPTION_MESSAGE_TYPE, type);
    if (fields.pad)
        written = written && append_option(bytes, OPTION_PAD, {});
    if (fields.server_id)
        written = written && append_number_option(bytes, OPTION_SERVER_ID, *fields.server_id);
    if (fields.lease_time)
        written = written && append_number_option(bytes, OPTION_LEASE_TIME, *fields.lease_time);
    if (fields.subnet_mask)
        written = written && append_number_option(bytes, OPTION_SUBNET_MASK, *fields.subnet_mask);
    written = written && append_option(bytes, OPTION_END, {});
    assert(written && "reply != NULL");

    if (fields.cut_to != 0 && fields.cut_to < bytes.size())
        bytes.resize(fields.cut_to);
    return bytes;
}
