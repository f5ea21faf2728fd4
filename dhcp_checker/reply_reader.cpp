// The lenient reply reader, a set of rules over the shared option walk: the
// options field is walked as
//   [code][length][data ...]   any option
//   [0]                        Pad, one byte, anywhere
//   [255]                      End, which ends the field
// and with Option Overload (52) the `file` field, then the `sname` field,
// are walked the same way (RFC 2132 section 9.3).
#include "reply_reader.h"

#include <algorithm>
#include <cstdio>

#include "byte_reader.h"
#include "option_table.h"
#include "option_walk.h"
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

ipv4_address address_of(std::span<const std::uint8_t> data)
{
    ipv4_address address{};
    std::copy_n(data.begin(), std::min(data.size(), address.size()), address.begin());
    return address;
}

// One option of a field: its length by the rule above, then its value.
bool take_option(const walked_option& step, reply_view& reply, std::string& fault)
{
    const std::size_t wanted = checked_length(step.code);
    if (wanted != 0 && step.length != wanted) {
        fault = "option " + std::to_string(step.code) + " has length " + std::to_string(step.length) +
                ", expected " + std::to_string(wanted);
        return false;
    }
    reply.codes.push_back(step.code);
    const std::span<const std::uint8_t> data = step.data;
    switch (step.code) {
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
        // Only the options field may overload the two others; there the
        // walk follows the values 1 to 3, and any other is malformed.
        if (step.field == option_field::options && (data[0] < 1 || data[0] > 3)) {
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

    const std::uint32_t cookie = read_cookie(message.subspan(BOOTP_HEADER_LENGTH));
    if (cookie != MAGIC_COOKIE) {
        char text[64];
        std::snprintf(text, sizeof text, "magic cookie: got 0x%08x, expected 0x%08x", cookie, MAGIC_COOKIE);
        fault = text;
        return false;
    }

    // With Option Overload, `file` is read next and `sname` after it.
    walk_rules rules;
    rules.follow_overload = true;
    option_walk walk = begin_option_walk(message, MINIMUM_MESSAGE_LENGTH, rules);
    for (;;) {
        const walked_option step = next_option(walk);
        const std::string code = std::to_string(step.code);
        switch (step.kind) {
        case option_kind::done:
            return true;
        case option_kind::pad:
        case option_kind::end:
            break;
        case option_kind::no_length:
            fault = "option " + code + " in " + field_name(step.field) + " has no length byte";
            return false;
        case option_kind::past_end:
            fault = "option " + code + " in " + field_name(step.field) + " runs past the end (length " +
                    std::to_string(step.length) + ", " + count_text(step.left, "byte", "bytes") + " left)";
            return false;
        case option_kind::option:
            if (!take_option(step, reply, fault))
                return false;
            break;
        }
    }
}

bool has_option(const reply_view& reply, std::uint8_t code)
{
    return std::find(reply.codes.begin(), reply.codes.end(), code) != reply.codes.end();
}
