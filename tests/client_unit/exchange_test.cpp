// One exchange over real UDP sockets on the loopback interface: a peer socket
// of the test stands in for the server. Its reply is queued before the
// exchange starts, since the exchange sends and receives in one call.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "client_support.h"
#include "exchange.h"
#include "packet.h"

using namespace client_test;

namespace {

const bytes OFFER_OPTIONS = hex("350102 3604c0000201 330400000e10 ff");

bytes offer()
{
    fixed_part f;
    f.yiaddr = hex("c0000264");
    return cat({fixed_bytes(f), COOKIE, OFFER_OPTIONS});
}

sockaddr_in loopback_any_port()
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

sockaddr_in local_address(int sock)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

// The client's socket connected to a peer socket, both bound on 127.0.0.1.
class Exchange : public DebugOff {
protected:
    void SetUp() override
    {
        DebugOff::SetUp();
        peer = make_bound();
        sock = make_bound();
        const sockaddr_in peer_address = local_address(peer);
        ASSERT_EQ(connect(sock, reinterpret_cast<const sockaddr*>(&peer_address), sizeof peer_address), 0);
        timeval limit{1, 0};
        setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    void TearDown() override
    {
        if (sock >= 0)
            close(sock);
        close(peer);
        DebugOff::TearDown();
    }
    static int make_bound()
    {
        const int s = socket(AF_INET, SOCK_DGRAM, 0);
        const sockaddr_in address = loopback_any_port();
        bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        return s;
    }
    // Queues `reply` for the client, from the peer's address.
    void queue_reply(const bytes& reply)
    {
        const sockaddr_in to = local_address(sock);
        ASSERT_EQ(sendto(peer, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(reply.size()));
    }
    // What the peer got, or nothing within a second.
    bytes peer_received(int flags = 0)
    {
        bytes data(2048);
        const ssize_t n = recv(peer, data.data(), data.size(), flags);
        data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return data;
    }
    int peer = -1;
    int sock = -1;
};

const char* const SEND_BANNER = "+++++++++++++++++++++++++\n"
                                "CLIENT SENDING 244 BYTES:\n"
                                "+++++++++++++++++++++++++\n\n";

std::string received_banner(std::size_t count)
{
    return "\n++++++++++++++++++++++++++\nCLIENT RECEIVED " + std::to_string(count) +
           " BYTES:\n++++++++++++++++++++++++++\n\n";
}

TEST_F(Exchange, ValidReplyShownAfterTheMessageSent)
{
    queue_reply(offer());
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    EXPECT_EQ(peer_received(), build_packet(ethernet_line(DHCPDISCOVER)));
    ASSERT_EQ(got.out.rfind(SEND_BANNER, 0), 0u) << got.out;
    const auto banner_at = got.out.find(received_banner(256));
    ASSERT_NE(banner_at, std::string::npos) << got.out;
    const std::string tail = "Magic Cookie = [OK]\nMessage Type = DHCP Offer\n"
                             "IP Address Lease Time = 0 Days, 1:00:00\nServer Identifier = 192.0.2.1\n\n";
    EXPECT_EQ(got.out.substr(got.out.size() - tail.size()), tail);
    EXPECT_NE(got.out.find("Your IP Address (yiaddr) = 192.0.2.100\n", banner_at), std::string::npos);
    EXPECT_EQ(got.err, "");
    EXPECT_GE(sock, 0);
}

TEST_F(Exchange, DebugShowsBothMessagesInHex)
{
    debug = 1;
    queue_reply(offer());
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    // Two dumps: the 244 bytes sent, 8 rows, and the 256 received, 8 rows,
    // each closed by an empty line.
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 8 + 1 + 8 + 1);
    EXPECT_NE(got.err.find(" 35 01 01 ff\n\n"), std::string::npos);
}

TEST_F(Exchange, ReleaseWaitsForNothing)
{
    queue_reply(offer()); // left unread
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPRELEASE)); });
    EXPECT_EQ(peer_received().size(), 250u);
    const std::string tail = "\n+++++++++++++++++++++++++++++++++++++\n"
                             "NO RESPONSE IS NEEDED FOR DHCPRELEASE\n"
                             "+++++++++++++++++++++++++++++++++++++\n\n";
    ASSERT_GE(got.out.size(), tail.size());
    EXPECT_EQ(got.out.substr(got.out.size() - tail.size()), tail);
    EXPECT_EQ(got.out.find("RECEIVED"), std::string::npos);
}

TEST_F(Exchange, NoReplyReported)
{
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    const std::string error = "Message Type = DHCP Discover\nERROR: Failed to read response from server\n";
    EXPECT_EQ(got.out.substr(got.out.size() - error.size()), error);
    EXPECT_GE(sock, 0); // the socket stays open
}

TEST_F(Exchange, LongReplyCutTo576Bytes)
{
    bytes reply = offer();
    reply.resize(700, 255); // End bytes: the first 576 still form a valid reply
    queue_reply(reply);
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    EXPECT_NE(got.out.find(received_banner(576)), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("Server Identifier = 192.0.2.1\n\n"), std::string::npos);
}

TEST_F(Exchange, InvalidReplyDumpedRawAndSocketClosed)
{
    fixed_part f;
    f.giaddr = hex("0a000001");
    const bytes reply = cat({fixed_bytes(f), COOKIE, OFFER_OPTIONS});
    queue_reply(reply);
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    const std::string tail = received_banner(reply.size()) + "ERROR: giaddr was 10.0.0.1 expected 0.0.0.0\n" +
                             "\n+++++++++++++++++++++++++++++\nCLIENT RECEIVED INVALID DATA:\n" +
                             "\n+++++++++++++++++++++++++++++\n";
    EXPECT_EQ(got.out.substr(got.out.size() - tail.size()), tail);
    EXPECT_NE(got.err.find(" 00 00 00 00 00 00 00 00 . 0a 00 00 01 0a 1b 2c 3d\n"), std::string::npos) << got.err;
    EXPECT_EQ(sock, -1);
}

TEST_F(Exchange, EmptyDatagramRefusedByItsOp)
{
    queue_reply({});
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    const std::string tail = received_banner(0) + "ERROR: Op was 0; expected 2" +
                             "\n+++++++++++++++++++++++++++++\nCLIENT RECEIVED INVALID DATA:\n" +
                             "\n+++++++++++++++++++++++++++++\n";
    EXPECT_EQ(got.out.substr(got.out.size() - tail.size()), tail);
    EXPECT_EQ(got.err, "\n");
    EXPECT_EQ(sock, -1);
}

TEST_F(Exchange, ClosedSocketsNumberNeverUsedAgain)
{
    queue_reply(hex("01"));
    capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    ASSERT_EQ(sock, -1);
    peer_received(); // the discover

    // The freed descriptor number is likely given to the next socket; this
    // one is connected to the peer, so a stray send on it would arrive there.
    const int other = make_bound();
    const sockaddr_in peer_address = local_address(peer);
    connect(other, reinterpret_cast<const sockaddr*>(&peer_address), sizeof peer_address);

    const auto request = capture_output([&] { build_and_send(sock, ethernet_line(DHCPREQUEST)); });
    EXPECT_NE(request.out.find("CLIENT SENDING 256 BYTES:"), std::string::npos);
    EXPECT_NE(request.out.find("Message Type = DHCP Request\nRequest = 0.0.0.0\nServer Identifier = 0.0.0.0\n"
                               "ERROR: Failed to read response from server\n"),
              std::string::npos);
    const auto release = capture_output([&] { build_and_send(sock, ethernet_line(DHCPRELEASE)); });
    EXPECT_NE(release.out.find("NO RESPONSE IS NEEDED FOR DHCPRELEASE"), std::string::npos);
    EXPECT_TRUE(peer_received(MSG_DONTWAIT).empty());
    close(other);
}

} // namespace
