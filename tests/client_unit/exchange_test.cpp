// One exchange over real UDP sockets on the loopback interface: a peer socket
// of the test stands in for the server. A thread of the test answers the
// message the exchange sends, since the exchange sends and receives in one
// call; a datagram queued before the exchange starts is one that came late.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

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
        if (answering.joinable())
            answering.join();
        if (sock >= 0)
            close(sock);
        if (peer >= 0)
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
    // Queues `datagram` for the client now, from the peer's address: before
    // an exchange starts, it is one that came after the last exchange.
    void queue_late(const bytes& datagram)
    {
        const sockaddr_in to = local_address(sock);
        ASSERT_EQ(sendto(peer, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to),
                  static_cast<ssize_t>(datagram.size()));
    }
    // Answers the next message the peer gets (within a second) with `reply`,
    // from a thread, as a server does; the message is kept for
    // peer_received.
    void answer_next(bytes reply)
    {
        const sockaddr_in to = local_address(sock);
        answering = std::thread([this, to, reply = std::move(reply)] {
            bytes data(2048);
            const ssize_t n = recv(peer, data.data(), data.size(), 0);
            if (n < 0)
                return;
            data.resize(static_cast<std::size_t>(n));
            answered = data;
            sendto(peer, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        });
    }
    // What the peer got: the message answered, else the next datagram, or
    // nothing within a second.
    bytes peer_received(int flags = 0)
    {
        if (answering.joinable())
            answering.join();
        if (answered) {
            bytes data = std::move(*answered);
            answered.reset();
            return data;
        }
        bytes data(2048);
        const ssize_t n = recv(peer, data.data(), data.size(), flags);
        data.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
        return data;
    }
    int peer = -1;
    int sock = -1;
    std::thread answering;
    std::optional<bytes> answered;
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
    answer_next(offer());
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
    answer_next(offer());
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    // Two dumps: the 244 bytes sent, 8 rows, and the 256 received, 8 rows,
    // each closed by an empty line.
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 8 + 1 + 8 + 1);
    EXPECT_NE(got.err.find(" 35 01 01 ff\n\n"), std::string::npos);
}

TEST_F(Exchange, ReleaseWaitsForNothing)
{
    answer_next(offer()); // sent after the release, never read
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
    answer_next(reply);
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    EXPECT_NE(got.out.find(received_banner(576)), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("Server Identifier = 192.0.2.1\n\n"), std::string::npos);
}

TEST_F(Exchange, InvalidReplyDumpedRawAndSocketClosed)
{
    fixed_part f;
    f.giaddr = hex("0a000001");
    const bytes reply = cat({fixed_bytes(f), COOKIE, OFFER_OPTIONS});
    answer_next(reply);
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
    answer_next({});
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
    answer_next(hex("01"));
    capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    ASSERT_EQ(sock, -1);
    peer_received(); // the discover

    // The freed descriptor number is likely given to the next socket; this
    // one is connected to the peer, so a stray send on it would arrive there.
    const int other = make_bound();
    const sockaddr_in peer_address = local_address(peer);
    connect(other, reinterpret_cast<const sockaddr*>(&peer_address), sizeof peer_address);

    const auto request = capture_output([&] { build_and_send(sock, ethernet_line(DHCPREQUEST)); });
    EXPECT_EQ(request.out.rfind("+++++++++++++++++++++++++\nCLIENT SENDING 256 BYTES:\n", 0), 0u) << request.out;
    EXPECT_NE(request.out.find("Message Type = DHCP Request\nRequest = 0.0.0.0\nServer Identifier = 0.0.0.0\n"
                               "ERROR: Failed to read response from server\n"),
              std::string::npos);
    const auto release = capture_output([&] { build_and_send(sock, ethernet_line(DHCPRELEASE)); });
    EXPECT_NE(release.out.find("NO RESPONSE IS NEEDED FOR DHCPRELEASE"), std::string::npos);
    EXPECT_TRUE(peer_received(MSG_DONTWAIT).empty());
    close(other);
}

// --- datagrams that came after the previous exchange -------------------------

std::string set_aside_line(std::size_t size)
{
    return "NOTE: set aside " + std::to_string(size) + " bytes that arrived after the previous reply\n";
}

// A DHCPACK to the same xid, 20 bytes of padding after End: 300 bytes.
bytes late_ack()
{
    bytes ack = cat({fixed_bytes(fixed_part{}), COOKIE, hex("350105 3604c0000201 ff")});
    ack.resize(300, 0);
    return ack;
}

TEST_F(Exchange, LateDatagramsSetAsideBeforeTheBannerThenTheReplyShown)
{
    queue_late(late_ack());
    queue_late({});
    queue_late(bytes(1000, 0xab)); // whole size counted, beyond the 576 a reply may take
    answer_next(offer());
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    const std::string notes = set_aside_line(300) + set_aside_line(0) + set_aside_line(1000);
    ASSERT_EQ(got.out.rfind(notes + SEND_BANNER, 0), 0u) << got.out;
    EXPECT_NE(got.out.find(received_banner(256) + "------"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("Message Type = DHCP Offer\n"), std::string::npos);
    EXPECT_EQ(got.out.find("DHCP ACK"), std::string::npos);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(peer_received(), build_packet(ethernet_line(DHCPDISCOVER)));
    EXPECT_GE(sock, 0);
}

TEST_F(Exchange, LateDatagramSetAsideBeforeARelease)
{
    queue_late(late_ack());
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPRELEASE)); });
    ASSERT_EQ(got.out.rfind(set_aside_line(300) + "+++++++++++++++++++++++++\nCLIENT SENDING 250 BYTES:\n", 0), 0u)
        << got.out;
    EXPECT_EQ(peer_received().size(), 250u);
}

TEST_F(Exchange, NothingWaitingNothingSaid)
{
    answer_next(offer());
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    EXPECT_EQ(got.out.rfind(SEND_BANNER, 0), 0u) << got.out;
    EXPECT_EQ(got.out.find("NOTE"), std::string::npos);
}

// A DHCPRELEASE sent to a port where nobody listens draws an ICMP port
// unreachable, which the kernel keeps on the connected socket as a pending
// ECONNREFUSED for its next receive. Then a server comes to the port, and a
// datagram of it waits behind that refusal: both are taken off in silence
// but for the datagram's line, and the next message gets its own reply.
TEST_F(Exchange, RefusalLeftByAReleaseClearedAndTheDatagramBehindItSetAside)
{
    const sockaddr_in port = local_address(peer);
    close(peer);
    peer = -1;
    capture_output([&] { build_and_send(sock, ethernet_line(DHCPRELEASE)); });
    pollfd waiting{sock, 0, 0};
    ASSERT_EQ(poll(&waiting, 1, 1000), 1);
    ASSERT_TRUE(waiting.revents & POLLERR);

    peer = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(bind(peer, reinterpret_cast<const sockaddr*>(&port), sizeof port), 0);
    timeval limit{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    queue_late(late_ack());
    answer_next(offer());
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER)); });
    ASSERT_EQ(got.out.rfind(set_aside_line(300) + SEND_BANNER, 0), 0u) << got.out;
    EXPECT_NE(got.out.find(received_banner(256)), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("Message Type = DHCP Offer\n"), std::string::npos);
    EXPECT_EQ(got.out.find("ERROR"), std::string::npos);
}

} // namespace
