// Reading a client's datagram with the DHCP module: the 236-byte fixed part,
// the magic cookie, then the shared walk over the options (RFC 2132 section
// 2), which checks that the length byte is there and that each option fits
// before the rules here look at the option's data.
#include "request.h"

#include <cstdio>

#include "byte_reader.h"
#include "dhcp_message.h"
#include "format_text.h"
#include "option_table.h"
#include "option_walk.h"

namespace {

// The fields the responder keeps, from the fixed part read by the DHCP
// module, addresses turned into host-order numbers.
void take_fixed_part(const bootp_header& header, dhcp_request& request)
{
    request.op = header.op;
    request.htype = header.htype;
    request.hlen = header.hlen;
    request.xid = header.xid;
    request.flags = header.flags;
    request.ciaddr = address_number(header.ciaddr);
    request.giaddr = address_number(header.giaddr);
    request.chaddr = header.chaddr;
}

// The options the responder acts on, each of the one length the option
// table gives it; every other is stepped over whole.
bool take_option(const walked_option& step, dhcp_request& request, bool& has_type, std::string& fault)
{
    if (step.code != OPTION_MESSAGE_TYPE && step.code != OPTION_REQUESTED_ADDRESS && step.code != OPTION_SERVER_ID)
        return true;
    const std::size_t wanted = fixed_length(step.code);
    if (step.length != wanted) {
        fault = format_text("option %u has length %u; it must be %zu", unsigned{step.code}, unsigned{step.length},
                             wanted);
        return false;
    }
    byte_reader value{step.data};
    std::uint32_t address = 0;
    switch (step.code) {
    case OPTION_MESSAGE_TYPE:
        read_u8(value, request.message_type);
        has_type = true;
        break;
    case OPTION_REQUESTED_ADDRESS:
        read_u32_be(value, address);
        request.requested_address = address;
        break;
    case OPTION_SERVER_ID:
        read_u32_be(value, address);
        request.server_id = address;
        break;
    default:
        break;
    }
    return true;
}

// The options after the cookie. Pad bytes are stepped over and End ends the
// walk (RFC 2132 sections 3.1 and 3.2); an option the responder does not act
// on is stepped over whole, once it is known to fit.
//
//   [code][len][data: len bytes]   every option but Pad and End
bool read_options(std::span<const std::uint8_t> datagram, dhcp_request& request, std::string& fault)
{
    bool has_type = false;
    option_walk walk = begin_option_walk(datagram, MINIMUM_MESSAGE_LENGTH);
    for (bool walking = true; walking;) {
        const walked_option step = next_option(walk);
        switch (step.kind) {
        case option_kind::pad:
            break;
        case option_kind::end:
        case option_kind::done:
            walking = false;
            break;
        case option_kind::no_length:
            fault = format_text("option %u at offset %zu has no length byte", unsigned{step.code}, step.offset);
            return false;
        case option_kind::past_end:
            fault = format_text("option %u at offset %zu has length %u and runs past the end of the datagram",
                                 unsigned{step.code}, step.offset, unsigned{step.length});
            return false;
        case option_kind::option:
            if (!take_option(step, request, has_type, fault))
                return false;
            break;
        }
    }
    if (!has_type) {
        fault = "no DHCP message type option (53)";
        return false;
    }
    if (request.message_type < DHCPDISCOVER || request.message_type > DHCPINFORM) {
        fault = format_text("DHCP message type %u is not one of 1 to 8", unsigned{request.message_type});
        return false;
    }
    return true;
}

} // namespace

bool read_request(std::span<const std::uint8_t> datagram, dhcp_request& request, std::string& fault)
{
    request = dhcp_request{};
    if (datagram.size() < MINIMUM_MESSAGE_LENGTH) {
        fault = format_text("too short: %zu bytes, fewer than the %zu of the fixed part and the magic cookie",
                             datagram.size(), MINIMUM_MESSAGE_LENGTH);
        return false;
    }
    take_fixed_part(read_bootp_header(datagram), request);
    if (request.op != BOOTREQUEST) {
        fault = format_text("op was %u; a client sends 1 (BOOTREQUEST)", unsigned{request.op});
        return false;
    }
    if (request.hlen > CHADDR_LENGTH) {
        fault = format_text("hlen was %u; chaddr holds at most %zu bytes", unsigned{request.hlen}, CHADDR_LENGTH);
        return false;
    }
    // The length check above leaves room for the fixed part and the cookie.
    const std::uint32_t cookie = read_cookie(datagram.subspan(BOOTP_HEADER_LENGTH));
    if (cookie != MAGIC_COOKIE) {
        fault = format_text("magic cookie was %08x; expected %08x", cookie, MAGIC_COOKIE);
        return false;
    }
    return read_options(datagram, request, fault);
}
