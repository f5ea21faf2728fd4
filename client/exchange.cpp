// The client's UDP endpoint and the exchange of one script line, with the
// banners that frame every message sent and received.
#include "exchange.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "byte_reader.h"
#include "dhcp_message.h"
#include "dump.h"
#include "reply_check.h"
#include "set_aside.h"

namespace {

constexpr const char* SERVER_ADDRESS = "127.0.0.1";

// How long a reply is awaited, from the send: the socket's receive time-out.
constexpr std::chrono::seconds REPLY_WAIT{1};

using wait_clock = std::chrono::steady_clock;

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

// Whether `datagram` (its first bytes, at least) carries the xid of a line
// sent earlier in the run and not `xid`, the one of the line being answered:
// a second reply to an earlier line, or its reply come after its wait. The
// xid follows op, htype, hlen and hops (RFC 2131 section 2); a datagram too
// short to hold one is no earlier line's.
bool from_earlier_line(std::span<const std::uint8_t> datagram, std::uint32_t xid, const sent_lines& sent)
{
    byte_reader reader{datagram};
    std::span<const std::uint8_t> before_xid;
    std::uint32_t carried = 0;
    if (!read_bytes(reader, 4, before_xid) || !read_u32_be(reader, carried))
        return false;
    return carried != xid && sent.xids.contains(carried);
}

// Waits until a datagram (or an error) is there to be received, or the
// deadline has passed; false at the deadline or when the wait fails.
bool wait_for_datagram(int sock, wait_clock::time_point deadline)
{
    const auto now = wait_clock::now();
    if (now >= deadline)
        return false;
    // Rounded up, so that the wait does not end before the deadline.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    pollfd waiting{sock, POLLIN, 0};
    return poll(&waiting, 1, static_cast<int>(left.count())) == 1;
}

// The reply to the line of `xid` in the cleared receive buffer: the first
// datagram to come before `deadline` that is not a copy of an earlier line's
// reply. Each copy is looked at in place (MSG_PEEK, with MSG_TRUNC for its
// whole size), then set aside with its NOTE line, and the wait goes on for
// what remains until the deadline. Gives the reply's length, or -1 when the
// receive fails (time-out, refusal) or the socket has been closed.
ssize_t receive_reply(int sock, std::uint32_t xid, const sent_lines& sent, wait_clock::time_point deadline)
{
    receive_buffer.fill(0);
    if (sock < 0)
        return -1;
    // The first wait is bounded by the socket's own time-out; one after a
    // copy was set aside, by the time left until the deadline.
    int wait_flag = 0;
    for (;;) {
        std::array<std::uint8_t, 8> head{};
        const ssize_t size = recv(sock, head.data(), head.size(), MSG_PEEK | MSG_TRUNC | wait_flag);
        if (size < 0)
            return -1;
        const auto seen = std::min(static_cast<std::size_t>(size), head.size());
        if (!from_earlier_line(std::span(head.data(), seen), xid, sent))
            break;
        set_aside_waiting(sock, 1, "");
        if (!wait_for_datagram(sock, deadline))
            return -1;
        wait_flag = MSG_DONTWAIT;
    }
    // A reply longer than the buffer is cut to its first 576 bytes.
    return recv(sock, receive_buffer.data(), receive_buffer.size(), MSG_WAITALL);
}

} // namespace

unique_fd setup_udp(std::uint16_t port, sockaddr_in& server)
{
    unique_fd sock{socket(AF_INET, SOCK_DGRAM, 0)};
    server = sockaddr_in{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    const int converted = inet_pton(AF_INET, SERVER_ADDRESS, &server.sin_addr);
    assert(converted == 1);

    std::fprintf(stderr, "Setting up UDP on port %hd\n", static_cast<short>(port));
    if (!sock)
        return sock;
    timeval limit{};
    limit.tv_sec = REPLY_WAIT.count();
    limit.tv_usec = 0;
    setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return sock;
}

void build_and_send(unique_fd& sock, const message_fields& fields, sent_lines& sent,
                    const client_settings& settings)
{
    // Whatever waits on the socket now came after the previous line's
    // exchange ended: a second reply to it, or one past its one-second wait.
    // Taken off here, it cannot pass for the reply to this line's message.
    // One that arrives only after this line's send is told by its xid (see
    // receive_reply); the reply check itself does not compare xid.
    set_aside_waiting(sock.get(), SIZE_MAX, "");

    std::vector<std::uint8_t> message = build_packet(fields);

    std::printf("+++++++++++++++++++++++++\n");
    std::printf("CLIENT SENDING %zd BYTES:\n", static_cast<ssize_t>(message.size()));
    std::printf("+++++++++++++++++++++++++\n\n");
    if (settings.debug)
        dump_packet(message);
    dump_msg(message, message.size());
    send_message(sock.get(), message);
    const auto deadline = wait_clock::now() + REPLY_WAIT;
    sent.xids.insert(fields.xid);

    // A client releasing its address gets no answer (RFC 2131 section 4.4.6).
    if (fields.mtype == DHCPRELEASE) {
        std::printf("\n+++++++++++++++++++++++++++++++++++++\n");
        std::printf("NO RESPONSE IS NEEDED FOR DHCPRELEASE\n");
        std::printf("+++++++++++++++++++++++++++++++++++++\n\n");
        return;
    }

    const ssize_t received = receive_reply(sock.get(), fields.xid, sent, deadline);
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

    const std::size_t options_length = received_options_length(count);
    if (!valid_dhcp(receive_buffer, options_length)) {
        std::printf("\n+++++++++++++++++++++++++++++\n");
        std::printf("CLIENT RECEIVED INVALID DATA:\n");
        dump_packet(reply);
        std::printf("\n+++++++++++++++++++++++++++++\n");
        sock.reset();
        return;
    }

    if (settings.debug)
        dump_packet(reply);
    dump_msg(receive_buffer, count);
    std::printf("\n");
}
