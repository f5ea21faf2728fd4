// The strict check of a received reply: a BOOTREPLY with no next server, no
// client or relay address (RFC 2131 section 2), a well-formed options area of
// only the options 50, 51, 53 and 54, each of its length in the option
// table, a message type, a server identifier,
// and no lease in a DHCPNAK (RFC 2131 section 4.3.1, table 3). Strictness is
// the rule here: the walk is the shared one, with End read as one byte among
// the others rather than as the end of the field.
#include "strict_check.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdarg>
#include <cstdio>

#include "byte_reader.h"
#include "dhcp_message.h"
#include "option_table.h"
#include "option_walk.h"

namespace {

// Appends the text, formatted as by printf and checked by -Wformat.
__attribute__((format(printf, 2, 3))) void add_fault(std::string& fault, const char* format, ...)
{
    char text[160];
    va_list values;
    va_start(values, format);
    std::vsnprintf(text, sizeof text, format, values);
    va_end(values);
    fault += text;
}

// One of the address checks of valid_bootp.
bool valid_zero_address(const char* field, const ipv4_address& address, std::string& fault)
{
    if (is_zero_address(address))
        return true;
    add_fault(fault, "ERROR: %s was %s", field, dotted_address(address).c_str());
    add_fault(fault, " expected %s\n", "0.0.0.0");
    return false;
}

// The options the client takes, each of the length the option table gives
// it; every other option, and one of another length, is refused.
constexpr std::uint8_t TAKEN_OPTIONS[] = {OPTION_REQUESTED_ADDRESS, OPTION_LEASE_TIME, OPTION_MESSAGE_TYPE,
                                          OPTION_SERVER_ID};

bool take_option(std::uint8_t code, std::span<const std::uint8_t> data, option_flags& flags)
{
    const option_row* row = find_option(code);
    if (std::find(std::begin(TAKEN_OPTIONS), std::end(TAKEN_OPTIONS), code) == std::end(TAKEN_OPTIONS) ||
        row == nullptr || !allows_length(*row, data.size()))
        return false;
    byte_reader value{data};
    switch (code) {
    case OPTION_REQUESTED_ADDRESS:
        flags.has_reqid = address_from(data);
        break;
    case OPTION_LEASE_TIME: {
        std::uint32_t seconds = 0;
        read_u32_be(value, seconds);
        flags.has_lease = seconds;
        break;
    }
    case OPTION_MESSAGE_TYPE: {
        std::uint8_t type = 0;
        read_u8(value, type);
        flags.has_dhcp_type = type;
        break;
    }
    case OPTION_SERVER_ID:
        flags.has_sid = address_from(data);
        break;
    default:
        break;
    }
    return true;
}

// The values of `flags` as the check compares them, zero where absent.
void fill_values(const option_flags& flags, dhcp_options& options)
{
    options.reqid = flags.has_reqid.value_or(ipv4_address{});
    options.lease = flags.has_lease.value_or(0);
    options.dhcp_type = flags.has_dhcp_type.value_or(0);
    options.sid = flags.has_sid.value_or(ipv4_address{});
}

} // namespace

bool get_options(std::span<const std::uint8_t> area, dhcp_options& options, option_flags& flags,
                 std::string& fault)
{
    const std::uint32_t cookie = read_cookie(area);
    if (cookie != MAGIC_COOKIE) {
        add_fault(fault, "ERROR: Magic cookie was %x; expected %x\n", cookie, MAGIC_COOKIE);
        return false;
    }
    flags.cookie_ok = true;

    // End does not stop the walk: every byte of the area must belong to an
    // option, and Pad is refused as any option the client does not take.
    walk_rules rules;
    rules.end_closes_field = false;
    option_walk walk = begin_option_walk(area, COOKIE_LENGTH, rules);
    for (;;) {
        const walked_option step = next_option(walk);
        switch (step.kind) {
        case option_kind::done:
            fill_values(flags, options);
            return true;
        case option_kind::end:
            break;
        case option_kind::option:
            if (!take_option(step.code, step.data, flags)) {
                fill_values(flags, options);
                return false;
            }
            break;
        case option_kind::pad:
        case option_kind::no_length:
        case option_kind::past_end:
            fill_values(flags, options);
            return false;
        }
    }
}

bool valid_bootp(std::span<const std::uint8_t> message, std::uint8_t expected_op, bool allow_yiaddr,
                 std::string& fault)
{
    const bootp_header header = read_bootp_header(message);
    if (header.op != expected_op) {
        // No newline: the caller's next banner, which starts with one, ends
        // the line.
        add_fault(fault, "ERROR: Op was %u; expected %d", unsigned{header.op}, int{expected_op});
        return false;
    }
    if (!allow_yiaddr && !valid_zero_address("yiaddr", header.yiaddr, fault))
        return false;
    return valid_zero_address("siaddr", header.siaddr, fault) && valid_zero_address("ciaddr", header.ciaddr, fault) &&
           valid_zero_address("giaddr", header.giaddr, fault);
}

bool valid_dhcp(std::span<const std::uint8_t> message, std::size_t options_length, std::string& fault)
{
    // yiaddr may carry the address that the server gives.
    if (!valid_bootp(message, BOOTREPLY, true, fault))
        return false;

    // The values read here serve only the check; none leaves it.
    assert(options_length == 0 || BOOTP_HEADER_LENGTH + options_length <= message.size());
    const auto area = options_length == 0 ? std::span<const std::uint8_t>{}
                                          : message.subspan(BOOTP_HEADER_LENGTH, options_length);
    dhcp_options options;
    option_flags flags;
    if (!get_options(area, options, flags, fault)) {
        add_fault(fault, "ERROR: Invalid option structure\n");
        return false;
    }
    if (!flags.has_dhcp_type) {
        add_fault(fault, "ERROR: DHCP message type was not found\n");
        return false;
    }
    // Every reply names its server, whatever its type.
    if (is_zero_address(options.sid)) {
        add_fault(fault, "ERROR: Server Identifer was %s", dotted_address(options.sid).c_str());
        add_fault(fault, "; must be non-zero for DHCPOFFER\n");
        return false;
    }
    if (options.dhcp_type == DHCPNAK && options.lease != 0) {
        add_fault(fault, "ERROR: Must have a zero lease for NAK\n");
        return false;
    }
    return true;
}

std::size_t received_options_length(std::size_t received)
{
    return received > BOOTP_HEADER_LENGTH ? received - BOOTP_HEADER_LENGTH : 0;
}

bool valid_received(std::span<const std::uint8_t> datagram, std::string& fault)
{
    std::array<std::uint8_t, DHCP_BUFFER_LENGTH> buffer{};
    const std::size_t count = std::min(datagram.size(), buffer.size());
    std::copy_n(datagram.begin(), count, buffer.begin());
    return valid_dhcp(buffer, received_options_length(count), fault);
}
