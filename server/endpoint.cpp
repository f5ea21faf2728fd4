// The UDP endpoint of server mode: the socket on the loopback address, the
// one datagram it takes, the strict checks that decide whether the datagram is
// a query this server answers, and the messages it sends back.
#include "endpoint.h"

#include <arpa/inet.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "byte_block.h"
#include "byte_reader.h"
#include "domain.h"
#include "port.h"
#include "query_check.h"

namespace {

// The sender's address as dotted text.
std::string dotted_address(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr)
        return "?";
    return text;
}

} // namespace

unique_fd setup_socket(const char* address, const user_port& port, unsigned timeout, const narration& settings)
{
    if (tracing(settings))
        std::fprintf(settings.stream, "Looking up port number for %s\n",
                     port.login.source != login_source::none ? printable_login(port.login.name).c_str()
                                                             : "(no login name)");
    if (tracing(settings) && port.port)
        std::fprintf(settings.stream, "Port number is %u\n", unsigned{*port.port});
    if (!port.port)
        return {};

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(*port.port);
    // The caller names the loopback address. Text that did not convert would
    // leave the address zero, INADDR_ANY, and the socket open on every
    // interface, so it is a fault of the caller, not a run-time condition.
    const int converted = inet_pton(AF_INET, address, &local.sin_addr);
    assert(converted == 1);

    if (tracing(settings))
        std::fprintf(settings.stream, "Setting up UDP IPv4 socket\n");
    unique_fd sock{socket(AF_INET, SOCK_DGRAM, 0)};
    if (!sock) {
        // Kept for the caller, who says why; printing may change errno.
        const int saved = errno;
        if (settings.stream)
            std::fprintf(settings.stream, "Failed to get socket\n");
        errno = saved;
        return {};
    }

    if (tracing(settings))
        std::fprintf(settings.stream, "Setting up socket options for file descriptor %d\n", sock.get());
    // No SO_REUSEADDR: on Linux a UDP socket that sets it shares its port
    // with any later socket that sets it too, whoever owns that one, and
    // either may then take the query. Without it a second server on a port
    // in use fails its bind. A UDP port has no TIME_WAIT, so the next run
    // binds it again as soon as this one has closed it.
    // A time-out of 0 seconds leaves the receive without a limit.
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeout);
    limit.tv_usec = 0;
    setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    if (tracing(settings))
        std::fprintf(settings.stream, "Binding port for this socket\n");
    if (bind(sock.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
        const int saved = errno;
        if (settings.stream)
            std::fprintf(settings.stream, "Failed on bind\n");
        errno = saved;
        return {}; // closes the socket, errno kept
    }

    if (settings.stream)
        std::fprintf(settings.stream, "Listening on %s port %hd\n", dotted_address(local).c_str(),
                     static_cast<short>(*port.port));
    return sock;
}

std::unique_ptr<message_buffer> get_request(int sock, sockaddr_in& peer, socklen_t& peer_length,
                                            const narration& settings)
{
    if (tracing(settings))
        std::fprintf(settings.stream, "Receiving packet from file descriptor %d\n", sock);

    // Zero-filled, so that every check may read the whole buffer: bytes past
    // the end of the datagram read as zero. A longer datagram is cut to the
    // first BUFFER_LENGTH bytes by the receive itself.
    auto buffer = std::make_unique<message_buffer>();
    const ssize_t received =
        recvfrom(sock, buffer->data(), buffer->size(), 0, reinterpret_cast<sockaddr*>(&peer), &peer_length);
    if (received < 0) {
        if (settings.stream)
            std::fprintf(settings.stream, "No response received. Shutting down.\n");
        return nullptr;
    }
    assert(peer_length == sizeof(sockaddr_in));

    const std::span<const std::uint8_t> datagram(buffer->data(), static_cast<std::size_t>(received));
    if (datagram.size() < HEADER_LENGTH) {
        if (settings.stream) {
            std::fprintf(settings.stream, "ERROR: message was smaller than DNS required header\n");
            print_byte_block(settings.stream, datagram);
            std::fprintf(settings.stream, "\n");
        }
        return nullptr;
    }

    if (settings.stream) {
        std::fprintf(settings.stream, "Received %zd bytes from %s:%hu:\n", received, dotted_address(peer).c_str(),
                     ntohs(peer.sin_port));
        print_byte_block(settings.stream, datagram);
        std::fprintf(settings.stream, "\n");
    }

    if (valid_request(*buffer, settings))
        return buffer;

    if (tracing(settings))
        std::fprintf(settings.stream, "Data received was not valid; sending error\n");
    send_error(sock, {(*buffer)[0], (*buffer)[1]}, peer, peer_length, settings);
    return nullptr;
}

bool valid_request(const message_buffer& buffer, const narration& settings)
{
    return valid_query(buffer, settings);
}

void send_response(int sock, std::span<const std::uint8_t> message, const sockaddr_in& peer, socklen_t peer_length,
                   const narration& settings)
{
    if (settings.stream) {
        std::fprintf(settings.stream, "Sending response to %s:%hu\n", dotted_address(peer).c_str(),
                     ntohs(peer.sin_port));
        print_byte_block(settings.stream, message);
        std::fprintf(settings.stream, "\n");
    }
    sendto(sock, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&peer), peer_length);
}

void send_error(int sock, std::array<std::uint8_t, 2> xid, const sockaddr_in& peer, socklen_t peer_length,
                const narration& settings)
{
    if (tracing(settings))
        std::fprintf(settings.stream, "Sending error packet for XID %u\n", unsigned{xid[0]} << 8 | xid[1]);

    const auto reply = build_error_reply(xid);
    send_response(sock, reply, peer, peer_length, settings);
}
