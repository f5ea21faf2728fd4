// The responder's socket: bound to the loopback address without
// SO_REUSEADDR, so that a second responder (or a quorin) on the same port is
// refused at bind instead of silently sharing the port; receives wait with
// poll until the run's deadline.
#include "endpoint.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cassert>
#include <cerrno>

unique_fd open_responder_socket(std::uint16_t port)
{
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    const int converted = inet_pton(AF_INET, RESPONDER_ADDRESS, &local.sin_addr);
    assert(converted == 1);

    unique_fd sock{socket(AF_INET, SOCK_DGRAM, 0)};
    if (sock && bind(sock.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0)
        sock.reset(); // errno kept
    return sock;
}

received_datagram receive_datagram(int sock, std::span<std::uint8_t> buffer,
                                   std::chrono::steady_clock::time_point deadline)
{
    received_datagram result;
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.status = receive_status::time_up;
            return result;
        }
        pollfd waiting{sock, POLLIN, 0};
        const int ready = poll(&waiting, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return result;
        if (ready == 0)
            continue; // the deadline check above ends the wait
        socklen_t peer_length = sizeof result.peer;
        // MSG_TRUNC gives the datagram's real length, so that one longer than
        // the buffer is known for what it is.
        const ssize_t received = recvfrom(sock, buffer.data(), buffer.size(), MSG_TRUNC,
                                          reinterpret_cast<sockaddr*>(&result.peer), &peer_length);
        if (received < 0 && errno == EINTR)
            continue;
        if (received < 0)
            return result;
        result.status = receive_status::datagram;
        result.length = static_cast<std::size_t>(received);
        return result;
    }
}

bool send_datagram(int sock, std::span<const std::uint8_t> bytes, const sockaddr_in& peer)
{
    const ssize_t sent =
        sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    return sent == static_cast<ssize_t>(bytes.size());
}

std::string peer_text(const sockaddr_in& peer)
{
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text) == nullptr)
        return "?";
    return std::string(text) + ":" + std::to_string(ntohs(peer.sin_port));
}
