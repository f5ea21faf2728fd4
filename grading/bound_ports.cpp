// Reading the kernel's tables of UDP sockets. A line of /proc/net/udp:
//
//    sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ...
//     0: 0100007F:0FA0 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 20417 ...
//
// The local address is the 32-bit words of the address as they stand in
// memory, each printed in hex (so 127.0.0.1 reads 0100007F on a
// little-endian machine), then the port in hex; /proc/net/udp6 prints the
// four words of an IPv6 address alike. The inode is the tenth field.
#include "bound_ports.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <iterator>
#include <utility>

#include "byte_reader.h"
#include "descriptor.h"

namespace {

constexpr std::size_t INODE_FIELD = 9;
constexpr std::size_t WORD_DIGITS = 8;

std::string_view text_of(std::span<const std::uint8_t> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The fields of a line, split at blanks.
std::vector<std::string_view> split_fields(std::span<const std::uint8_t> line)
{
    std::vector<std::string_view> fields;
    byte_reader reader{line};
    while (remaining(reader) > 0) {
        std::span<const std::uint8_t> field;
        read_until(reader, ' ', field);
        if (!field.empty())
            fields.push_back(text_of(field));
        std::uint8_t blank = 0;
        read_u8(reader, blank);
    }
    return fields;
}

template <typename Number>
bool read_hex(std::string_view text, Number& value)
{
    if (text.empty())
        return false;
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    return fault == std::errc{} && end == text.data() + text.size();
}

// "0100007F:0FA0": the address's words (one for IPv4, four for IPv6) and the
// port.
bool read_local_address(std::string_view text, bool ipv6, bound_socket& socket)
{
    const std::size_t words = ipv6 ? 4 : 1;
    const std::size_t colon = text.find(':');
    if (colon != words * WORD_DIGITS || !read_hex(text.substr(colon + 1), socket.port))
        return false;
    std::array<std::uint32_t, 4> memory{};
    for (std::size_t i = 0; i < words; ++i) {
        if (!read_hex(text.substr(i * WORD_DIGITS, WORD_DIGITS), memory[i]))
            return false;
    }
    // Each word back into memory as the kernel read it there.
    char shown[INET6_ADDRSTRLEN] = {};
    if (ipv6) {
        in6_addr address{};
        std::memcpy(&address, memory.data(), sizeof address);
        inet_ntop(AF_INET6, &address, shown, sizeof shown);
    } else {
        in_addr address{};
        std::memcpy(&address, memory.data(), sizeof address);
        inet_ntop(AF_INET, &address, shown, sizeof shown);
    }
    socket.address = shown;
    socket.ipv6 = ipv6;
    return true;
}

// The whole of a file of /proc, read with read(2): these tables are read
// every few hundred microseconds while a one-shot server starts.
std::optional<std::string> read_whole(const char* path)
{
    const unique_fd file{open(path, O_RDONLY | O_CLOEXEC)};
    if (!file)
        return std::nullopt;
    std::string text;
    char chunk[8192];
    for (;;) {
        const ssize_t got = read(file.get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;
        if (got == 0)
            return text;
        text.append(chunk, static_cast<std::size_t>(got));
    }
}

} // namespace

std::vector<bound_socket> read_socket_table(std::string_view text, bool ipv6)
{
    std::vector<bound_socket> sockets;
    byte_reader reader{{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}};
    bool heading = true;
    while (remaining(reader) > 0) {
        std::span<const std::uint8_t> line;
        read_until(reader, '\n', line);
        std::uint8_t newline = 0;
        read_u8(reader, newline);
        if (std::exchange(heading, false))
            continue;
        const std::vector<std::string_view> fields = split_fields(line);
        bound_socket socket;
        if (fields.size() <= INODE_FIELD || !read_local_address(fields[1], ipv6, socket))
            continue;
        const std::string_view inode = fields[INODE_FIELD];
        const auto [end, fault] = std::from_chars(inode.data(), inode.data() + inode.size(), socket.inode);
        if (fault != std::errc{} || end != inode.data() + inode.size())
            continue;
        sockets.push_back(std::move(socket));
    }
    return sockets;
}

std::optional<std::vector<bound_socket>> read_bound_sockets()
{
    const std::optional<std::string> udp = read_whole("/proc/net/udp");
    const std::optional<std::string> udp6 = read_whole("/proc/net/udp6");
    if (!udp && !udp6)
        return std::nullopt;
    std::vector<bound_socket> sockets;
    if (udp)
        sockets = read_socket_table(*udp, false);
    if (udp6) {
        std::vector<bound_socket> more = read_socket_table(*udp6, true);
        sockets.insert(sockets.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }
    return sockets;
}

bool takes_loopback(const bound_socket& socket, bool v6only)
{
    if (!socket.ipv6)
        return socket.address == "127.0.0.1" || socket.address == "0.0.0.0";
    if (socket.address == "::")
        return !v6only;
    return socket.address == "::ffff:127.0.0.1" || socket.address == "::ffff:0.0.0.0";
}

std::vector<bound_socket> sockets_on_port(std::span<const bound_socket> sockets, std::uint16_t port)
{
    std::vector<bound_socket> found;
    for (const bound_socket& socket : sockets) {
        if (socket.port == port)
            found.push_back(socket);
    }
    return found;
}

bool nothing_bound_to(std::uint16_t port)
{
    const auto sockets = read_bound_sockets();
    return sockets && sockets_on_port(*sockets, port).empty();
}

std::string describe_nothing_bound(std::uint16_t port, std::string_view more)
{
    return "nothing is bound to UDP port " + std::to_string(port) +
           " on this machine, so no server can answer: start it first" + std::string(more);
}
