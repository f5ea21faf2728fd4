// A client's UDP socket on 127.0.0.1 and its sends.
#include "loopback_udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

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

unique_fd open_loopback_socket()
{
    unique_fd sock{socket(AF_INET, SOCK_DGRAM, 0)};
    const sockaddr_in address = loopback(0);
    if (sock && bind(sock.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        sock.reset(); // errno kept
    return sock;
}

bool send_to_loopback(int sock, std::uint16_t port, std::span<const std::uint8_t> bytes)
{
    const sockaddr_in server = loopback(port);
    const ssize_t sent =
        sendto(sock, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&server), sizeof server);
    return sent == static_cast<ssize_t>(bytes.size());
}
