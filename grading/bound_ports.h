// The UDP sockets bound in this network namespace, as the kernel lists them
// in /proc/net/udp and /proc/net/udp6: the port and local address of each,
// and its inode, by which a process's descriptors (/proc/PID/fd, links
// "socket:[INODE]") name it. The graders read them to see whether a server
// is there at all before they ask, and dns-check to see a one-shot server
// bind its port.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct bound_socket {
    std::uint16_t port = 0;
    std::string address; // as inet_ntop writes it: "127.0.0.1", "0.0.0.0", "::", "::ffff:127.0.0.1"
    bool ipv6 = false;   // listed in /proc/net/udp6
    unsigned long inode = 0;
};

// Every bound socket of both tables, IPv4 first; a table that cannot be read
// adds nothing (a kernel without IPv6 has no udp6). None when neither can be
// read, so that a caller can tell "nothing bound" from "cannot see".
std::optional<std::vector<bound_socket>> read_bound_sockets();

// The sockets of one table's text (`ipv6`: a udp6 table), its heading and
// any line that does not read as a socket left out.
std::vector<bound_socket> read_socket_table(std::string_view text, bool ipv6);

// Whether a datagram sent to 127.0.0.1 at the socket's port reaches it: bound
// to 127.0.0.1 or to every address, IPv4 or IPv4-mapped IPv6, or to "::",
// which takes IPv4 too unless the socket is IPV6_V6ONLY (the table does not
// show that flag: the caller who can ask the socket passes it).
bool takes_loopback(const bound_socket& socket, bool v6only = false);

// The sockets of `sockets` bound to `port`.
std::vector<bound_socket> sockets_on_port(std::span<const bound_socket> sockets, std::uint16_t port);

// Whether the tables can be read and list no socket bound to `port`, on any
// address: no server can be there to answer.
bool nothing_bound_to(std::uint16_t port);

// The refusal of a grader that finds nothing bound to the port, one sentence
// for an error line: "nothing is bound to UDP port 4000 on this machine, so
// no server can answer: start it first" and `more` after it.
std::string describe_nothing_bound(std::uint16_t port, std::string_view more = {});
