// The lenient reply reader, a set of rules over the walk of the message that
// the DHCP module gives: the options field is walked as
//   [code][length][data ...]   any option
//   [0]                        Pad, one byte, anywhere
//   [255]                      End, which ends the field
// and with Option Overload (52) the `file` field, then the `sname` field,
// are walked the same way (RFC 2132 section 9.3). The reader takes the
// value of each option field in the order the walk read it, then the reason
// the walk stopped, if it did.
#include "reply_reader.h"

#include <algorithm>
#include <cstdio>

#include "byte_reader.h"
#include "message_walk.h"
#include "option_table.h"
#include "report.h"

namespace {

// The options whose values the rules grade: each must have the one length
// that the option table gives it. Any other option may have any length.
constexpr std::uint8_t CHECKED_OPTIONS[] = {OPTION_LEASE_TIME, OPTION_OVERLOAD, OPTION_MESSAGE_TYPE,
                                            OPTION_SERVER_ID};

// The length that `code` must have here; 0 for any length.
std::size_t checked_length(std::uint8_t code)
{
    const bool checked =
        std::find(std::begin(CHECKED_OPTIONS), std::end(CHECKED_OPTIONS), code) != std::end(CHECKED_OPTIONS);
    return checked ? fixed_length(code) : 0;
}

// One option of a field, its value being `data`: its length by the rule
// above, then its value.
bool take_option(std::uint8_t code, option_field area, std::span<const std::uint8_t> data, reply_view& reply,
                 std::string& fault)
{
    const std::size_t wanted = checked_length(code);
    if (wanted != 0 && data.size() != wanted) {
        fault = "option " + std::to_string(code) + " has length " + std::to_string(data.size()) + ", expected " +
                std::to_string(wanted);
        return false;
    }
    reply.codes.push_back(code);
    switch (code) {
    case OPTION_MESSAGE_TYPE:
        reply.message_type = data[0];
        break;
    case OPTION_SERVER_ID:
        reply.server_id = address_from(data);
        break;
    case OPTION_REQUESTED_ADDRESS:
        reply.requested_address = address_from(data);
        break;
    case OPTION_LEASE_TIME: {
        byte_reader value{data};
        std::uint32_t seconds = 0;
        read_u32_be(value, seconds);
        reply.lease = seconds;
        break;
    }
    case OPTION_OVERLOAD:
        // Only the options field may overload the two others; there the
        // walk follows the values 1 to 3, and any other is malformed.
        if (area == option_field::options && (data[0] < 1 || data[0] > 3)) {
            fault = "option 52 has the value " + std::to_string(data[0]) + ", expected 1, 2 or 3";
            return false;
        }
        break;
    default:
        break;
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

    // With Option Overload, `file` is read next and `sname` after it.
    const dhcp_walk walk = walk_dhcp_message(message);
    for (const dhcp_field& field : walk.fields)
        if (field.kind == dhcp_field_kind::option_value &&
            !take_option(field.code, field.area, message.subspan(field.offset, field.length), reply, fault))
            return false;

    const walk_stop& stop = walk.stop;
    const std::string code = std::to_string(stop.code);
    switch (stop.kind) {
    case walk_stop_kind::none:
        return true;
    case walk_stop_kind::bad_cookie: {
        char text[64];
        std::snprintf(text, sizeof text, "magic cookie: got 0x%08x, expected 0x%08x", stop.cookie, MAGIC_COOKIE);
        fault = text;
        return false;
    }
    case walk_stop_kind::no_length:
        fault = "option " + code + " in " + field_name(stop.area) + " has no length byte";
        return false;
    case walk_stop_kind::past_end:
        fault = "option " + code + " in " + field_name(stop.area) + " runs past the end (length " +
                std::to_string(stop.length) + ", " + count_text(stop.left, "byte", "bytes") + " left)";
        return false;
    case walk_stop_kind::short_message:
        break;
    }
    // The length was checked above: the fixed part and the cookie are whole.
    fault = stop.reason;
    return false;
}

bool has_option(const reply_view& reply, std::uint8_t code)
{
    return std::find(reply.codes.begin(), reply.codes.end(), code) != reply.codes.end();
}
