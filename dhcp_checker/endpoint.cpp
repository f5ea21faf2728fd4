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

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

unique_fd open_check_socket()
{
    unique_fd sock{socket(AF_INET, SOCK_DGRAM, 0)};
    const sockaddr_in address = loopback(0);
    if (sock && bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        sock.reset(); // errno kept
    return sock;
}

bool send_to_server(int sock, std::uint16_t port, std::span<const std::uint8_t> bytes)
{
    const sockaddr_in server = loopback(port);
    const ssize_t sent =
        sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    return sent == static_cast<ssize_t>(bytes.size());
}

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
        return got;
    }
}
