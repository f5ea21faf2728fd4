// Assembling the message of one script line. The options after the cookie
// depend on the type (RFC 2131 section 4.4, table 5):
//   every type      [53 1 mtype]
//   DHCPREQUEST     [54 4 sid] [50 4 reqid]
//   DHCPRELEASE     [54 4 sid], and reqid as ciaddr
// then End [255]. No Pad options and no padding to a minimum size.
#include "packet.h"

#include <cassert>
#include <span>

std::vector<std::uint8_t> build_packet(const message_fields& fields)
{
    bootp_header header;
    build_message(header, BOOTREQUEST, fields.htype, fields.hlen, fields.xid, fields.chaddr);
    // A client releasing its lease names it in ciaddr (RFC 2131 section 4.4.6).
    if (fields.mtype == DHCPRELEASE)
        header.ciaddr = fields.reqid;

    const auto fixed = encode_bootp_header(header);
    std::vector<std::uint8_t> message(fixed.begin(), fixed.end());
    const std::uint8_t type[] = {fields.mtype};
    bool appended = append_cookie(message) && append_option(message, OPTION_MESSAGE_TYPE, type);
    if (fields.mtype == DHCPREQUEST || fields.mtype == DHCPRELEASE)
        appended = appended && append_option(message, OPTION_SERVER_ID, fields.sid);
    if (fields.mtype == DHCPREQUEST)
        appended = appended && append_option(message, OPTION_REQUESTED_ADDRESS, fields.reqid);
    appended = appended && append_option(message, OPTION_END, std::span<const std::uint8_t>{});
    // Every option is short, so only memory that cannot be had stops it.
    assert(appended && "message != NULL");
    return message;
}
