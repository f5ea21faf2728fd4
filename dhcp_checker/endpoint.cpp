// The checker's socket: sends to the server's port, and takes each datagram
// that arrives within a wait, whoever sent it.
#include "endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <algorithm>
#include <chrono>

received_reply wait_for_reply(int sock, std::chrono::steady_clock::time_point deadline)
{
    received_reply got;
    for (;;) {
        // Rounded up, so that the wait never ends a little early.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd waiting{sock, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(std::max<long long>(left.count(), 0)));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return got;
        got.bytes.assign(REPLY_BUFFER_LENGTH, 0);
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        // MSG_TRUNC: the datagram's whole length, even past the buffer.
        const ssize_t length = recvfrom(sock, got.bytes.data(), got.bytes.size(), MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&from), &from_length);
        if (length < 0)
            continue; // an error the socket reported, not a datagram
        got.arrived = true;
        got.length = static_cast<std::size_t>(length);
        got.bytes.resize(std::min(got.length, got.bytes.size()));
        got.sender = address_bytes(ntohl(from.sin_addr.s_addr));
        got.sender_port = ntohs(from.sin_port);
        read_received(got);
        return got;
    }
}
