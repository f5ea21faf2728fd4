// Building the battery's client messages with the DHCP module's builder.
#include "client_messages.h"

#include <array>
#include <cassert>
#include <span>

// Fills the fixed part for build_client_message, and can also be called alone to get the header a
// message was sent with. The client number becomes the last byte of chaddr, so client 3 sends from
// 02:00:00:00:00:03.
bootp_header build_client_header(const client_message& message)
{
    // Locally administered unicast addresses (bit 1 of the first byte set),
    // one per client.
    const std::array<std::uint8_t, 6> chaddr = {0x02, 0, 0, 0, 0, static_cast<std::uint8_t>(message.client)};
    bootp_header header;
    build_message(header, BOOTREQUEST, 1, 6, message.xid, chaddr);
    const bool ending = message.type == DHCPDECLINE || message.type == DHCPRELEASE;
    header.secs = ending ? 0 : CHECK_SECS;
    header.ciaddr = message.ciaddr;
    return header;
}

std::vector<std::uint8_t> build_client_message(const client_message& message)
{
    const auto fixed = encode_bootp_header(build_client_header(message));
    std::vector<std::uint8_t> bytes(fixed.begin(), fixed.end());
    const std::uint8_t type[] = {message.type};
    // Each append runs only if the ones before it succeeded, so one failure stops the rest. A
    // request with both optional addresses adds 4 + 3 + 6 + 6 + 1 = 20 bytes after the fixed part.
    bool appended = append_cookie(bytes) && append_option(bytes, OPTION_MESSAGE_TYPE, type);
    if (message.server_id)
        appended = appended && append_option(bytes, OPTION_SERVER_ID, *message.server_id);
    if (message.requested)
        appended = appended && append_option(bytes, OPTION_REQUESTED_ADDRESS, *message.requested);
    appended = appended && append_option(bytes, OPTION_END, std::span<const std::uint8_t>{});
    assert(appended && "message != NULL");
    return bytes;
}
