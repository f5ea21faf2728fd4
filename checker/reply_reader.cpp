// The lenient reply reader. The options area is walked as
//   [code][length][data ...]   any option
//   [0]                        Pad, one byte, anywhere
//   [255]                      End, which ends the walk
// and with Option Overload (52) the `file` field, then the `sname` field,
// are walked the same way (RFC 2132 section 9.3).
#include "reply_reader.h"

#include <algorithm>
#include <cstdio>

#include "byte_reader.h"

namespace {

constexpr std::size_t FILE_OFFSET = 108;
constexpr std::size_t SNAME_OFFSET = 44;

// The one valid length of an option whose data has a fixed size; 0 for an
// option of any length.
std::size_t fixed_length(std::uint8_t code)
{
    switch (code) {
    case OPTION_LEASE_TIME:
    case OPTION_SERVER_ID:
        return 4;
    case OPTION_MESSAGE_TYPE:
    case OPTION_OVERLOAD:
        return 1;
    default:
        return 0;
    }
}

ipv4_address address_of(std::span<const std::uint8_t> data)
{
    ipv4_address address{};
    std::copy_n(data.begin(), std::min(data.size(), address.size()), address.begin());
    return address;
}

// Walks one area of options; `where` names it in a fault ("options",
// "file", "sname"). `overload` receives option 52's value when it is read.
bool walk_options(std::span<const std::uint8_t> area, const char* where, reply_view& reply,
                  std::optional<std::uint8_t>* overload, std::string& fault)
{
    byte_reader reader{area};
    std::uint8_t code = 0;
    while (read_u8(reader, code)) {
        if (code == OPTION_PAD)
            continue;
        if (code == OPTION_END)
            return true;
        std::uint8_t length = 0;
        std::span<const std::uint8_t> data;
        if (!read_u8(reader, length)) {
            fault = "option " + std::to_string(code) + " in " + where + " has no length byte";
            return false;
        }
        if (!read_bytes(reader, length, data)) {
            fault = "option " + std::to_string(code) + " in " + where + " runs past the end (length " +
                    std::to_string(length) + ", " + std::to_string(remaining(reader)) + " bytes left)";
            return false;
        }
        const std::size_t wanted = fixed_length(code);
        if (wanted != 0 && length != wanted) {
            fault = "option " + std::to_string(code) + " has length " + std::to_string(length) + ", expected " +
                    std::to_string(wanted);
            return false;
        }
        reply.codes.push_back(code);
        switch (code) {
        case OPTION_MESSAGE_TYPE:
            reply.message_type = data[0];
            break;
        case OPTION_SERVER_ID:
            reply.server_id = address_of(data);
            break;
        case OPTION_REQUESTED_ADDRESS:
            reply.requested_address = address_of(data);
            break;
        case OPTION_LEASE_TIME: {
            byte_reader value{data};
            std::uint32_t seconds = 0;
            read_u32_be(value, seconds);
            reply.lease = seconds;
            break;
        }
        case OPTION_OVERLOAD:
            // Only the options area may overload the two fields.
            if (overload) {
                if (data[0] < 1 || data[0] > 3) {
                    fault = "option 52 has the value " + std::to_string(data[0]) + ", expected 1, 2 or 3";
                    return false;
                }
                *overload = data[0];
            }
            break;
        default:
            break;
        }
    }
    return true;
}

} // namespace

bool read_reply(std::span<const std::uint8_t> datagram, std::size_t length, reply_view& reply, std::string& fault)
{
    reply = reply_view{};
    reply.length = length;
    if (length > REPLY_BUFFER_LENGTH || datagram.size() < length) {
        fault = std::to_string(length) + " bytes, more than the " + std::to_string(REPLY_BUFFER_LENGTH) +
                " bytes read";
        return false;
    }
    if (length < MINIMUM_MESSAGE_LENGTH) {
        fault = "shorter than 240 bytes: got " + std::to_string(length);
        return false;
    }
    const auto message = datagram.first(length);
    reply.header = read_bootp_header(message);

    byte_reader reader{message, BOOTP_HEADER_LENGTH};
    std::uint32_t cookie = 0;
    read_u32_be(reader, cookie);
    if (cookie != MAGIC_COOKIE) {
        char text[64];
        std::snprintf(text, sizeof text, "magic cookie: got 0x%08x, expected 0x%08x", cookie, MAGIC_COOKIE);
        fault = text;
        return false;
    }

    std::optional<std::uint8_t> overload;
    if (!walk_options(message.subspan(MINIMUM_MESSAGE_LENGTH), "options", reply, &overload, fault))
        return false;
    // With Option Overload, `file` is read next and `sname` after it.
    if (overload && (*overload & 1) &&
        !walk_options(message.subspan(FILE_OFFSET, FILE_LENGTH), "file", reply, nullptr, fault))
        return false;
    if (overload && (*overload & 2) &&
        !walk_options(message.subspan(SNAME_OFFSET, SNAME_LENGTH), "sname", reply, nullptr, fault))
        return false;
    return true;
}

bool has_option(const reply_view& reply, std::uint8_t code)
{
    return std::find(reply.codes.begin(), reply.codes.end(), code) != reply.codes.end();
}

std::string message_type_text(std::uint8_t type)
{
    static const char* const names[] = {"DHCPDISCOVER", "DHCPOFFER", "DHCPREQUEST", "DHCPDECLINE",
                                        "DHCPACK",      "DHCPNAK",   "DHCPRELEASE", "DHCPINFORM"};
    if (type >= 1 && type <= 8)
        return names[type - 1];
    return "type " + std::to_string(type);
}
