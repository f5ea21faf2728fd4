// The query socket: a socket of its own for each query, so that a late reply
// to one query is never taken as the next one's.
#include "endpoint.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>

namespace {

// How often a wait looks whether the one-shot server has ended: a one-shot
// answer takes about a millisecond, and silence ends with the server.
constexpr auto LOOK_INTERVAL = std::chrono::microseconds(200);

// Takes one queued datagram; false when none is there.
bool take_datagram(int sock, received_reply& got)
{
    got.bytes.assign(REPLY_BUFFER_LENGTH, 0);
    sockaddr_in sender{};
    socklen_t sender_length = sizeof sender;
    const ssize_t length = recvfrom(sock, got.bytes.data(), got.bytes.size(), MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&sender), &sender_length);
    if (length < 0) {
        got.bytes.clear();
        return false;
    }
    got.arrived = true;
    got.bytes.resize(static_cast<std::size_t>(length));
    char text[INET_ADDRSTRLEN] = {};
    got.sender_address = inet_ntop(AF_INET, &sender.sin_addr, text, sizeof text) ? text : "?";
    got.sender_port = ntohs(sender.sin_port);
    return true;
}

} // namespace

received_reply wait_for_reply(int sock, double seconds, const std::function<bool()>& gone)
{
    received_reply got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return got;
        const bool ended = gone && gone();
        const auto look = gone ? std::min<std::chrono::nanoseconds>(left, LOOK_INTERVAL) : left;
        const timespec timeout{static_cast<time_t>(look.count() / 1'000'000'000),
                               static_cast<long>(look.count() % 1'000'000'000)};
        pollfd waiting{sock, POLLIN, 0};
        const int ready = ppoll(&waiting, 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR)
            return got;
        if (ready > 0 && take_datagram(sock, got))
            return got;
        // The server ended before this look, and nothing was queued after it.
        if (ended)
            return got;
    }
}
