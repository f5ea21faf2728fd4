// The checker's socket: sends to the server's port, and takes the first
// datagram that arrives within the wait, whoever sent it.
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

received_reply wait_for_reply(int sock, int wait_seconds, std::uint16_t& sender_port)
{
    received_reply got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(wait_seconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return got;
        pollfd waiting{sock, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return got;
        got.bytes.assign(REPLY_BUFFER_LENGTH, 0);
        sockaddr_in sender{};
        socklen_t sender_length = sizeof sender;
        // MSG_TRUNC: the datagram's whole length, even past the buffer.
        const ssize_t length = recvfrom(sock, got.bytes.data(), got.bytes.size(), MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&sender), &sender_length);
        if (length < 0)
            continue; // an error the socket reported, not a datagram
        got.arrived = true;
        got.length = static_cast<std::size_t>(length);
        got.bytes.resize(std::min(got.length, got.bytes.size()));
        sender_port = ntohs(sender.sin_port);
        got.sender = address_bytes(ntohl(sender.sin_addr.s_addr));
        got.sender_port = sender_port;
        return got;
    }
}
