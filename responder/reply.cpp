// The bytes of a reply, written through the bounded writer:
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

#include "byte_reader.h"

namespace {

// Room for the fixed part, the cookie and every option a reply may carry.
constexpr std::size_t REPLY_ROOM = 300;

} // namespace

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
    std::vector<std::uint8_t> bytes(REPLY_ROOM, 0);
    byte_writer writer{bytes};
    const std::uint8_t no_names[SNAME_LENGTH + FILE_LENGTH] = {};
    bool written = write_u8(writer, BOOTREPLY) && write_u8(writer, request.htype) && write_u8(writer, request.hlen) &&
                   write_u8(writer, 0) &&                 // hops
                   write_u32_be(writer, request.xid) &&   //
                   write_u16_be(writer, 0) &&             // secs
                   write_u16_be(writer, request.flags) && // the broadcast bit, as the client set it
                   write_u32_be(writer, 0) &&             // ciaddr
                   write_u32_be(writer, fields.yiaddr) &&  //
                   write_u32_be(writer, 0) &&             // siaddr
                   write_u32_be(writer, fields.giaddr.value_or(request.giaddr)) && //
                   write_bytes(writer, request.chaddr) && write_bytes(writer, no_names) &&
                   write_u32_be(writer, fields.cookie);
    assert(written && writer.position == MINIMUM_MESSAGE_LENGTH);

    const std::uint8_t type_option[] = {OPTION_MESSAGE_TYPE, 1, fields.message_type};
    written = write_bytes(writer, type_option);
    if (fields.pad)
        written = written && write_u8(writer, OPTION_PAD);
    if (fields.server_id)
        written = written && write_u8(writer, OPTION_SERVER_ID) && write_u8(writer, 4) &&
                  write_u32_be(writer, *fields.server_id);
    if (fields.lease_time)
        written = written && write_u8(writer, OPTION_LEASE_TIME) && write_u8(writer, 4) &&
                  write_u32_be(writer, *fields.lease_time);
    if (fields.subnet_mask)
        written = written && write_u8(writer, OPTION_SUBNET_MASK) && write_u8(writer, 4) &&
                  write_u32_be(writer, *fields.subnet_mask);
    written = written && write_u8(writer, OPTION_END);
    assert(written);

    std::size_t length = writer.position;
    if (fields.cut_to != 0 && fields.cut_to < length)
        length = fields.cut_to;
    bytes.resize(length);
    return bytes;
}
