// The client's UDP endpoint and the exchange of one script line, with the
// banners that frame every message sent and received.
#include "exchange.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <array>
#include <cassert>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "dhcp_message.h"
#include "dump.h"
#include "flags.h"
#include "port.h"
#include "reply_check.h"
#include "set_aside.h"

namespace {

constexpr const char* SERVER_ADDRESS = "127.0.0.1";

// The one receive buffer of the run, cleared before every receive, so that
// every byte past the received count reads as zero.
std::array<std::uint8_t, DHCP_BUFFER_LENGTH> receive_buffer{};

// Sends unless the socket has been closed; the result is not examined, as a
// lost message shows as a failed receive.
void send_message(int sock, std::span<const std::uint8_t> message)
{
    if (sock >= 0)
        send(sock, message.data(), message.size(), 0);
}

// One datagram into the cleared receive buffer; its length, or -1 when the
// receive fails (time-out, refusal) or the socket has been closed.
ssize_t receive_reply(int sock)
{
    receive_buffer.fill(0);
    if (sock < 0)
        return -1;
    return recv(sock, receive_buffer.data(), receive_buffer.size(), MSG_WAITALL);
}

} // namespace

int setup_udp(sockaddr_in& server)
{
    const char* port_text = get_port();
    if (port_text == nullptr)
        return -1;
    const auto port = static_cast<std::uint16_t>(std::strtol(port_text, nullptr, 10));

    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    server = sockaddr_in{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    const int converted = inet_pton(AF_INET, SERVER_ADDRESS, &server.sin_addr);
    assert(converted == 1);

    std::fprintf(stderr, "Setting up UDP on port %hd\n", static_cast<short>(port));
    if (sock < 0)
        return sock;
    timeval limit{};
    limit.tv_sec = 1;
    limit.tv_usec = 0;
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return sock;
}

void build_and_send(int& sock, const message_fields& fields)
{
    // Whatever waits on the socket now came after the previous line's
    // exchange ended: a second reply to it, or one past its one-second wait.
    // Taken off here, it cannot pass for the reply to this line's message.
    // The reply check does not compare xid, so a reply that arrives only
    // after this line's send would still be taken as this line's.
    set_aside_waiting(sock, SIZE_MAX, "");

    std::vector<std::uint8_t> message = build_packet(fields);

    std::printf("+++++++++++++++++++++++++\n");
    std::printf("CLIENT SENDING %zd BYTES:\n", static_cast<ssize_t>(message.size()));
    std::printf("+++++++++++++++++++++++++\n\n");
    if (debug)
        dump_packet(message);
    dump_msg(message, message.size());
    send_message(sock, message);

    // A client releasing its address gets no answer (RFC 2131 section 4.4.6).
    if (fields.mtype == DHCPRELEASE) {
        std::printf("\n+++++++++++++++++++++++++++++++++++++\n");
        std::printf("NO RESPONSE IS NEEDED FOR DHCPRELEASE\n");
        std::printf("+++++++++++++++++++++++++++++++++++++\n\n");
        return;
    }

    const ssize_t received = receive_reply(sock);
    message = {};
    if (received < 0) {
        std::printf("ERROR: Failed to read response from server\n");
        return;
    }
    const auto count = static_cast<std::size_t>(received);
    const std::span<const std::uint8_t> reply(receive_buffer.data(), count);

    std::printf("\n++++++++++++++++++++++++++\n");
    std::printf("CLIENT RECEIVED %zd BYTES:\n", received);
    std::printf("++++++++++++++++++++++++++\n\n");

    const std::size_t options_length = count > BOOTP_HEADER_LENGTH ? count - BOOTP_HEADER_LENGTH : 0;
    if (!valid_dhcp(receive_buffer, options_length)) {
        std::printf("\n+++++++++++++++++++++++++++++\n");
        std::printf("CLIENT RECEIVED INVALID DATA:\n");
        dump_packet(reply);
        std::printf("\n+++++++++++++++++++++++++++++\n");
        close(sock);
        sock = -1;
        return;
    }

    if (debug)
        dump_packet(reply);
    dump_msg(receive_buffer, count);
    std::printf("\n");
}
