// The reader of the kernel's UDP tables: lines made here as the kernel
// prints them (each 32-bit word of the address as it stands in memory, in
// hex), read back to the address, port and inode; lines that do not read
// are left out; which addresses 127.0.0.1 reaches.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>

#include "bound_ports.h"

namespace {

constexpr const char* HEADING = "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                                "timeout inode ref pointer drops\n";

// The local_address field of an address (text) and port, as the kernel
// writes it on this machine.
std::string kernel_address(int family, const char* text, std::uint16_t port)
{
    unsigned char bytes[16] = {};
    inet_pton(family, text, bytes);
    std::string field;
    for (std::size_t i = 0; i < (family == AF_INET ? 4u : 16u); i += 4) {
        std::uint32_t word = 0;
        std::memcpy(&word, bytes + i, 4);
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", word);
        field += hex;
    }
    char tail[8];
    std::snprintf(tail, sizeof tail, ":%04X", port);
    return field + tail;
}

std::string table_line(int family, const char* address, std::uint16_t port, unsigned long inode)
{
    const std::string remote = family == AF_INET ? "00000000:0000" : std::string(32, '0') + ":0000";
    return "  123: " + kernel_address(family, address, port) + " " + remote +
           " 07 00000000:00000000 00:00000000 00000000     0        0 " + std::to_string(inode) +
           " 2 0000000000000000 0\n";
}

TEST(BoundPorts, ReadsBothTablesLinesBack)
{
    const std::string udp = HEADING + table_line(AF_INET, "127.0.0.1", 4000, 111) +
                            table_line(AF_INET, "0.0.0.0", 68, 222) + table_line(AF_INET, "192.0.2.1", 4001, 333);
    const auto four = read_socket_table(udp, false);
    ASSERT_EQ(four.size(), 3u);
    EXPECT_EQ(four[0].address, "127.0.0.1");
    EXPECT_EQ(four[0].port, 4000);
    EXPECT_EQ(four[0].inode, 111u);
    EXPECT_FALSE(four[0].ipv6);
    EXPECT_EQ(four[1].address, "0.0.0.0");
    EXPECT_EQ(four[1].port, 68);
    EXPECT_EQ(four[2].address, "192.0.2.1");

    const std::string udp6 = HEADING + table_line(AF_INET6, "::", 4000, 444) +
                             table_line(AF_INET6, "::ffff:127.0.0.1", 4002, 555) +
                             table_line(AF_INET6, "::1", 65535, 666);
    const auto six = read_socket_table(udp6, true);
    ASSERT_EQ(six.size(), 3u);
    EXPECT_EQ(six[0].address, "::");
    EXPECT_EQ(six[1].address, "::ffff:127.0.0.1");
    EXPECT_EQ(six[1].port, 4002);
    EXPECT_EQ(six[2].address, "::1");
    EXPECT_EQ(six[2].port, 65535);
    EXPECT_EQ(six[2].inode, 666u);
    EXPECT_TRUE(six[2].ipv6);
    EXPECT_EQ(sockets_on_port(six, 4000).size(), 1u);
}

TEST(BoundPorts, LeavesOutWhatDoesNotRead)
{
    const std::string good = table_line(AF_INET, "127.0.0.1", 4000, 7);
    const std::string cases[] = {
        "",                                                       // nothing after the heading
        "  0: 0100007F:0FA0\n",                                   // cut short
        "  0: 0100007G:0FA0 00000000:0000 07 0 0 0 0 0 9 2 0 0\n", // not hex
        "  0: 0100007F:10000 00000000:0000 07 0 0 0 0 0 9 2 0 0\n", // a port over 65535
        "  0: 0100007F0FA0 00000000:0000 07 0 0 0 0 0 9 2 0 0\n",  // no colon
        "  0: 0100007F:0FA0 00000000:0000 07 0 0 0 0 0 x9 2 0 0\n", // an inode that is no number
    };
    for (const std::string& bad : cases) {
        const auto sockets = read_socket_table(HEADING + bad + good, false);
        ASSERT_EQ(sockets.size(), 1u) << bad;
        EXPECT_EQ(sockets[0].inode, 7u);
    }
    // The IPv4 form is no IPv6 line, and the heading is never a socket.
    EXPECT_TRUE(read_socket_table(HEADING + good, true).empty());
    EXPECT_TRUE(read_socket_table(good, false).empty());
}

TEST(BoundPorts, TellsWhich127001Reaches)
{
    // (address, IPv6, V6ONLY, reached)
    const std::tuple<const char*, bool, bool, bool> cases[] = {
        {"127.0.0.1", false, false, true},       {"0.0.0.0", false, false, true},
        {"127.0.0.2", false, false, false},      {"192.0.2.1", false, false, false},
        {"::", true, false, true},               {"::", true, true, false},
        {"::ffff:127.0.0.1", true, false, true}, {"::ffff:0.0.0.0", true, false, true},
        {"::1", true, false, false},
    };
    for (const auto& [address, ipv6, v6only, reached] : cases)
        EXPECT_EQ(takes_loopback({4000, address, ipv6, 1}, v6only), reached) << address << v6only;
}

TEST(BoundPorts, SaysNothingIsBound)
{
    EXPECT_EQ(describe_nothing_bound(4000, ", or name a one-shot server after --"),
              "nothing is bound to UDP port 4000 on this machine, so no server can answer: start it first, or "
              "name a one-shot server after --");
}

} // namespace
