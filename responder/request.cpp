// Reading a client's datagram through the bounded reader: the 236-byte fixed
// part, the magic cookie, then one walk over the options (RFC 2132 section 2)
// that checks the length byte is there and that each option fits before it
// looks at the option's data.
#include "request.h"

#include <cassert>
#include <cstdarg>
#include <cstdio>

#include "byte_reader.h"

namespace {

// The fault text, formatted as by printf and checked by -Wformat.
__attribute__((format(printf, 1, 2))) std::string format_fault(const char* format, ...)
{
    char text[160];
    va_list values;
    va_start(values, format);
    std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    return text;
}

// The fixed part, up to the end of chaddr; sname and file are skipped.
bool read_fixed_part(byte_reader& reader, dhcp_request& request)
{
    std::uint8_t hops = 0;
    std::uint16_t secs = 0;
    std::uint32_t yiaddr = 0;
    std::uint32_t siaddr = 0;
    std::span<const std::uint8_t> chaddr;
    std::span<const std::uint8_t> names;
    const bool whole = read_u8(reader, request.op) && read_u8(reader, request.htype) &&
                       read_u8(reader, request.hlen) && read_u8(reader, hops) && read_u32_be(reader, request.xid) &&
                       read_u16_be(reader, secs) && read_u16_be(reader, request.flags) &&
                       read_u32_be(reader, request.ciaddr) && read_u32_be(reader, yiaddr) &&
                       read_u32_be(reader, siaddr) && read_u32_be(reader, request.giaddr) &&
                       read_bytes(reader, CHADDR_LENGTH, chaddr) &&
                       read_bytes(reader, SNAME_LENGTH + FILE_LENGTH, names);
    if (!whole)
        return false;
    for (std::size_t i = 0; i < CHADDR_LENGTH; ++i)
        request.chaddr[i] = chaddr[i];
    return true;
}

// A 4-byte address option: exactly 4 bytes of data.
bool read_address_option(std::uint8_t code, std::span<const std::uint8_t> data, std::optional<std::uint32_t>& value,
                         std::string& fault)
{
    if (data.size() != 4) {
        fault = format_fault("option %u has length %zu; it must be 4", unsigned{code}, data.size());
        return false;
    }
    byte_reader reader{data};
    std::uint32_t address = 0;
    read_u32_be(reader, address);
    value = address;
    return true;
}

// The options after the cookie. Pad bytes are stepped over and End ends the
// walk (RFC 2132 sections 3.1 and 3.2); an option the responder does not act
// on is stepped over whole, once it is known to fit.
//
//   [code][len][data: len bytes]   every option but Pad and End
bool read_options(byte_reader& reader, dhcp_request& request, std::string& fault)
{
    bool has_type = false;
    while (remaining(reader) > 0) {
        const std::size_t offset = reader.position;
        std::uint8_t code = 0;
        read_u8(reader, code);
        if (code == OPTION_PAD)
            continue;
        if (code == OPTION_END)
            break;
        std::uint8_t length = 0;
        if (!read_u8(reader, length)) {
            fault = format_fault("option %u at offset %zu has no length byte", unsigned{code}, offset);
            return false;
        }
        std::span<const std::uint8_t> data;
        if (!read_bytes(reader, length, data)) {
            fault = format_fault("option %u at offset %zu has length %u and runs past the end of the datagram",
                                 unsigned{code}, offset, unsigned{length});
            return false;
        }
        switch (code) {
        case OPTION_MESSAGE_TYPE:
            if (length != 1) {
                fault = format_fault("option 53 has length %u; it must be 1", unsigned{length});
                return false;
            }
            request.message_type = data[0];
            has_type = true;
            break;
        case OPTION_REQUESTED_ADDRESS:
            if (!read_address_option(code, data, request.requested_address, fault))
                return false;
            break;
        case OPTION_SERVER_ID:
            if (!read_address_option(code, data, request.server_id, fault))
                return false;
            break;
        default:
            break;
        }
    }
    if (!has_type) {
        fault = "no DHCP message type option (53)";
        return false;
    }
    if (request.message_type < DHCPDISCOVER || request.message_type > DHCPINFORM) {
        fault = format_fault("DHCP message type %u is not one of 1 to 8", unsigned{request.message_type});
        return false;
    }
    return true;
}

} // namespace

bool read_request(std::span<const std::uint8_t> datagram, dhcp_request& request, std::string& fault)
{
    request = dhcp_request{};
    if (datagram.size() < MINIMUM_MESSAGE_LENGTH) {
        fault = format_fault("too short: %zu bytes, fewer than the %zu of the fixed part and the magic cookie",
                             datagram.size(), MINIMUM_MESSAGE_LENGTH);
        return false;
    }
    byte_reader reader{datagram};
    // The length check above leaves room for the fixed part and the cookie.
    const bool fixed = read_fixed_part(reader, request);
    assert(fixed);
    if (request.op != BOOTREQUEST) {
        fault = format_fault("op was %u; a client sends 1 (BOOTREQUEST)", unsigned{request.op});
        return false;
    }
    if (request.hlen > CHADDR_LENGTH) {
        fault = format_fault("hlen was %u; chaddr holds at most %zu bytes", unsigned{request.hlen}, CHADDR_LENGTH);
        return false;
    }
    std::uint32_t cookie = 0;
    const bool has_cookie = read_u32_be(reader, cookie);
    assert(has_cookie);
    if (cookie != MAGIC_COOKIE) {
        fault = format_fault("magic cookie was %08x; expected %08x", cookie, MAGIC_COOKIE);
        return false;
    }
    return read_options(reader, request, fault);
}
