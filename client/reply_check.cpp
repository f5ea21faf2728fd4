// The strict check of a received reply: a BOOTREPLY with no next server, no
// client or relay address (RFC 2131 section 2), a well-formed options area of
// only the options 50, 51, 53 and 54, a message type, a server identifier,
// and no lease in a DHCPNAK (RFC 2131 section 4.3.1, table 3).
#include "reply_check.h"

#include <algorithm>
#include <cassert>
#include <cstdio>

#include "dhcp_message.h"

bool valid_dhcp(std::span<const std::uint8_t> message, std::size_t options_length)
{
    // yiaddr may carry the address that the server gives.
    if (!valid_bootp(message, BOOTREPLY, true))
        return false;

    // The values read here serve only the check; none leaves it.
    assert(options_length == 0 || BOOTP_HEADER_LENGTH + options_length <= message.size());
    const auto area = options_length == 0 ? std::span<const std::uint8_t>{}
                                          : message.subspan(BOOTP_HEADER_LENGTH, options_length);
    dhcp_options options;
    option_flags flags;
    if (!get_options(area, options, flags)) {
        std::printf("ERROR: Invalid option structure\n");
        return false;
    }
    if (!flags.has_dhcp_type) {
        std::printf("ERROR: DHCP message type was not found\n");
        return false;
    }
    // Every reply names its server, whatever its type.
    if (std::all_of(options.sid.begin(), options.sid.end(), [](std::uint8_t b) { return b == 0; })) {
        std::printf("ERROR: Server Identifer was %s", dotted_address(options.sid).c_str());
        std::printf("; must be non-zero for DHCPOFFER\n");
        return false;
    }
    if (options.dhcp_type == DHCPNAK && options.lease != 0) {
        std::printf("ERROR: Must have a zero lease for NAK\n");
        return false;
    }
    return true;
}
