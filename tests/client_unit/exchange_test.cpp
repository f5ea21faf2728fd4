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
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
class Exchange : public testing::Test {
protected:
    void SetUp() override
    {
        peer = make_bound();
        sock.reset(make_bound());
        const sockaddr_in peer_address = local_address(peer);
        ASSERT_EQ(connect(sock.get(), reinterpret_cast<const sockaddr*>(&peer_address), sizeof peer_address), 0);
        timeval limit{1, 0};
        setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    void TearDown() override
    {
        if (answering.joinable())
            answering.join();
        sock.reset();
        if (peer >= 0)
            close(peer);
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
        const sockaddr_in to = local_address(sock.get());
        ASSERT_EQ(sendto(peer, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                         sizeof to),
                  static_cast<ssize_t>(datagram.size()));
    }
    // Answers the next message the peer gets (within a second) with `reply`,
    // from a thread, as a server does; the message is kept for
    // peer_received.
    void answer_next(bytes reply) { answer_next_with({{std::chrono::milliseconds(0), std::move(reply)}}); }
    // The same with several datagrams, in order, each sent once its time
    // after the message's arrival has passed.
    void answer_next_with(std::vector<std::pair<std::chrono::milliseconds, bytes>> replies)
    {
        const sockaddr_in to = local_address(sock.get());
        answering = std::thread([this, to, replies = std::move(replies)] {
            bytes data(2048);
            const ssize_t n = recv(peer, data.data(), data.size(), 0);
            if (n < 0)
                return;
            const auto arrived = std::chrono::steady_clock::now();
            data.resize(static_cast<std::size_t>(n));
            answered = data;
            for (const auto& [after, reply] : replies) {
                std::this_thread::sleep_until(arrived + after);
                sendto(peer, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
            }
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
    unique_fd sock;
    sent_lines sent;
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
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER), sent); });
    EXPECT_EQ(peer_received(), build_packet(ethernet_line(DHCPDISCOVER)));
    ASSERT_EQ(got.out.rfind(SEND_BANNER, 0), 0u) << got.out;
    const auto banner_at = got.out.find(received_banner(256));
    ASSERT_NE(banner_at, std::string::npos) << got.out;
    const std::string tail = "Magic Cookie = [OK]\nMessage Type = DHCP Offer\n"
                             "IP Address Lease Time = 0 Days, 1:00:00\nServer Identifier = 192.0.2.1\n\n";
    EXPECT_EQ(got.out.substr(got.out.size() - tail.size()), tail);
    EXPECT_NE(got.out.find("Your IP Address (yiaddr) = 192.0.2.100\n", banner_at), std::string::npos);
    EXPECT_EQ(got.err, "");
    EXPECT_GE(sock.get(), 0);
}

TEST_F(Exchange, DebugShowsBothMessagesInHex)
{
    answer_next(offer());
    const auto got = capture_output(
        [&] { build_and_send(sock, ethernet_line(DHCPDISCOVER), sent, client_settings{.debug = true}); });
    // Two dumps: the 244 bytes sent, 8 rows, and the 256 received, 8 rows,
    // each closed by an empty line.
    EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 8 + 1 + 8 + 1);
    EXPECT_NE(got.err.find(" 35 01 01 ff\n\n"), std::string::npos);
}

TEST_F(Exchange, ReleaseWaitsForNothing)
{
    answer_next(offer()); // sent after the release, never read
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPRELEASE), sent); });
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
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER), sent); });
    const std::string error = "Message Type = DHCP Discover\nERROR: Failed to read response from server\n";
    EXPECT_EQ(got.out.substr(got.out.size() - error.size()), error);
    EXPECT_GE(sock.get(), 0); // the socket stays open
}

TEST_F(Exchange, LongReplyCutTo576Bytes)
{
    bytes reply = offer();
    reply.resize(700, 255); // End bytes: the first 576 still form a valid reply
    answer_next(reply);
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER), sent); });
    EXPECT_NE(got.out.find(received_banner(576)), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("Server Identifier = 192.0.2.1\n\n"), std::string::npos);
}

TEST_F(Exchange, InvalidReplyDumpedRawAndSocketClosed)
{
    fixed_part f;
    f.giaddr = hex("0a000001");
    const bytes reply = cat({fixed_bytes(f), COOKIE, OFFER_OPTIONS});
    answer_next(reply);
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER), sent); });
    const std::string tail = received_banner(reply.size()) + "ERROR: giaddr was 10.0.0.1 expected 0.0.0.0\n" +
                             "\n+++++++++++++++++++++++++++++\nCLIENT RECEIVED INVALID DATA:\n" +
                             "\n+++++++++++++++++++++++++++++\n";
    EXPECT_EQ(got.out.substr(got.out.size() - tail.size()), tail);
    EXPECT_NE(got.err.find(" 00 00 00 00 00 00 00 00 . 0a 00 00 01 0a 1b 2c 3d\n"), std::string::npos) << got.err;
    EXPECT_EQ(sock.get(), -1);
}

TEST_F(Exchange, EmptyDatagramRefusedByItsOp)
{
    answer_next({});
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER), sent); });
    const std::string tail = received_banner(0) + "ERROR: Op was 0; expected 2" +
                             "\n+++++++++++++++++++++++++++++\nCLIENT RECEIVED INVALID DATA:\n" +
                             "\n+++++++++++++++++++++++++++++\n";
    EXPECT_EQ(got.out.substr(got.out.size() - tail.size()), tail);
    EXPECT_EQ(got.err, "\n");
    EXPECT_EQ(sock.get(), -1);
}

TEST_F(Exchange, ClosedSocketsNumberNeverUsedAgain)
{
    answer_next(hex("01"));
    capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER), sent); });
    ASSERT_EQ(sock.get(), -1);
    peer_received(); // the discover

    // The freed descriptor number is likely given to the next socket; this
    // one is connected to the peer, so a stray send on it would arrive there.
    const int other = make_bound();
    const sockaddr_in peer_address = local_address(peer);
    connect(other, reinterpret_cast<const sockaddr*>(&peer_address), sizeof peer_address);

    const auto request = capture_output([&] { build_and_send(sock, ethernet_line(DHCPREQUEST), sent); });
    EXPECT_EQ(request.out.rfind("+++++++++++++++++++++++++\nCLIENT SENDING 256 BYTES:\n", 0), 0u) << request.out;
    EXPECT_NE(request.out.find("Message Type = DHCP Request\nRequest = 0.0.0.0\nServer Identifier = 0.0.0.0\n"
                               "ERROR: Failed to read response from server\n"),
              std::string::npos);
    const auto release = capture_output([&] { build_and_send(sock, ethernet_line(DHCPRELEASE), sent); });
    EXPECT_NE(release.out.find("NO RESPONSE IS NEEDED FOR DHCPRELEASE"), std::string::npos);
    EXPECT_TRUE(peer_received(MSG_DONTWAIT).empty());
    close(other);
}

// --- datagrams that came after the previous exchange -------------------------

std::string set_aside_line(std::size_t size)
{
    return "NOTE: set aside " + std::to_string(size) + " bytes that arrived after the previous reply\n";
}

bytes xid_bytes(std::uint32_t xid)
{
    return {static_cast<std::uint8_t>(xid >> 24), static_cast<std::uint8_t>(xid >> 16),
            static_cast<std::uint8_t>(xid >> 8), static_cast<std::uint8_t>(xid)};
}

// A DHCPACK to the line of `xid`, 20 bytes of padding after End: 300 bytes,
// which the reply check refuses, so that one shown as a reply closes the
// socket.
bytes late_ack(std::uint32_t xid = 42)
{
    fixed_part f;
    f.xid = xid_bytes(xid);
    bytes ack = cat({fixed_bytes(f), COOKIE, hex("350105 3604c0000201 ff")});
    ack.resize(300, 0);
    return ack;
}

TEST_F(Exchange, LateDatagramsSetAsideBeforeTheBannerThenTheReplyShown)
{
    queue_late(late_ack());
    queue_late({});
    queue_late(bytes(1000, 0xab)); // whole size counted, beyond the 576 a reply may take
    answer_next(offer());
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER), sent); });
    const std::string notes = set_aside_line(300) + set_aside_line(0) + set_aside_line(1000);
    ASSERT_EQ(got.out.rfind(notes + SEND_BANNER, 0), 0u) << got.out;
    EXPECT_NE(got.out.find(received_banner(256) + "------"), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("Message Type = DHCP Offer\n"), std::string::npos);
    EXPECT_EQ(got.out.find("DHCP ACK"), std::string::npos);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(peer_received(), build_packet(ethernet_line(DHCPDISCOVER)));
    EXPECT_GE(sock.get(), 0);
}

TEST_F(Exchange, LateDatagramSetAsideBeforeARelease)
{
    queue_late(late_ack());
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPRELEASE), sent); });
    ASSERT_EQ(got.out.rfind(set_aside_line(300) + "+++++++++++++++++++++++++\nCLIENT SENDING 250 BYTES:\n", 0), 0u)
        << got.out;
    EXPECT_EQ(peer_received().size(), 250u);
}

TEST_F(Exchange, NothingWaitingNothingSaid)
{
    answer_next(offer());
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER), sent); });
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
    capture_output([&] { build_and_send(sock, ethernet_line(DHCPRELEASE), sent); });
    pollfd waiting{sock.get(), 0, 0};
    ASSERT_EQ(poll(&waiting, 1, 1000), 1);
    ASSERT_TRUE(waiting.revents & POLLERR);

    peer = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(bind(peer, reinterpret_cast<const sockaddr*>(&port), sizeof port), 0);
    timeval limit{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    queue_late(late_ack());
    answer_next(offer());
    const auto got = capture_output([&] { build_and_send(sock, ethernet_line(DHCPDISCOVER), sent); });
    ASSERT_EQ(got.out.rfind(set_aside_line(300) + SEND_BANNER, 0), 0u) << got.out;
    EXPECT_NE(got.out.find(received_banner(256)), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("Message Type = DHCP Offer\n"), std::string::npos);
    EXPECT_EQ(got.out.find("ERROR"), std::string::npos);
}

// --- copies of earlier lines' replies that come during the wait -------------

using std::chrono_literals::operator""ms;

message_fields discover_with_xid(std::uint32_t xid)
{
    message_fields fields = ethernet_line(DHCPDISCOVER);
    fields.xid = xid;
    return fields;
}

// A valid OFFER of 192.0.2.100 to the line of `xid`: 256 bytes.
bytes offer_to(std::uint32_t xid)
{
    fixed_part f;
    f.xid = xid_bytes(xid);
    f.yiaddr = hex("c0000264");
    return cat({fixed_bytes(f), COOKIE, OFFER_OPTIONS});
}

std::string xid_line(std::uint32_t xid)
{
    char text[64];
    std::snprintf(text, sizeof text, "Transaction ID (xid) = %u (0x%x)\n", xid, xid);
    return text;
}

const std::string DISCOVER_DUMP_END = "Message Type = DHCP Discover\n";

bool anything_waiting(int sock)
{
    std::uint8_t byte = 0;
    return recv(sock, &byte, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
}

// A server that answers line 1 twice sends the copy only once line 2's
// message has come, just before line 2's own reply: the copy arrives while
// line 2 waits, and is set aside there.
TEST_F(Exchange, CopyOfTheFirstLinesReplyDuringTheSecondLinesWaitSetAside)
{
    answer_next(offer_to(42));
    const auto first = capture_output([&] { build_and_send(sock, discover_with_xid(42), sent); });
    ASSERT_NE(first.out.find(xid_line(42), first.out.find("CLIENT RECEIVED")), std::string::npos) << first.out;
    peer_received();

    answer_next_with({{0ms, late_ack(42)}, {0ms, offer_to(43)}});
    const auto got = capture_output([&] { build_and_send(sock, discover_with_xid(43), sent); });
    ASSERT_EQ(got.out.rfind(SEND_BANNER, 0), 0u) << got.out;
    const auto banner_at = got.out.find(DISCOVER_DUMP_END + set_aside_line(300) + received_banner(256));
    ASSERT_NE(banner_at, std::string::npos) << got.out;
    EXPECT_NE(got.out.find(xid_line(43), banner_at), std::string::npos) << got.out;
    EXPECT_NE(got.out.find("Message Type = DHCP Offer\n", banner_at), std::string::npos);
    EXPECT_EQ(got.out.find("DHCP ACK"), std::string::npos);
    EXPECT_EQ(got.err, "");
    EXPECT_GE(sock.get(), 0);
    EXPECT_FALSE(anything_waiting(sock.get()));
}

struct copy_case {
    const char* label;
    std::set<std::uint32_t> earlier; // xids of the lines sent before
    std::uint32_t xid;               // this line's
    std::vector<bytes> datagrams;    // what the server sends back, in order
    std::vector<std::size_t> notes;  // sizes of the datagrams set aside
    std::size_t reply_size;          // of the datagram taken as the reply
    std::string after_banner;        // shown after its receive banner
};

class CopyDuringTheWait : public Exchange, public testing::WithParamInterface<copy_case> {};

// The server sends the datagrams back to back as soon as the message has
// come, so what is set aside and what is taken as the reply depends on their
// bytes alone.
TEST_P(CopyDuringTheWait, SetAsideOrTakenAsTheReply)
{
    const copy_case& c = GetParam();
    sent.xids = c.earlier;
    std::vector<std::pair<std::chrono::milliseconds, bytes>> replies;
    for (const bytes& datagram : c.datagrams)
        replies.emplace_back(0ms, datagram);
    answer_next_with(std::move(replies));
    const auto got = capture_output([&] { build_and_send(sock, discover_with_xid(c.xid), sent); });

    std::string notes;
    for (std::size_t size : c.notes)
        notes += set_aside_line(size);
    ASSERT_EQ(got.out.rfind(SEND_BANNER, 0), 0u) << got.out;
    const auto banner_at = got.out.find(DISCOVER_DUMP_END + notes + received_banner(c.reply_size));
    ASSERT_NE(banner_at, std::string::npos) << got.out;
    EXPECT_NE(got.out.find(c.after_banner, banner_at), std::string::npos) << got.out;
    EXPECT_EQ(peer_received(), build_packet(discover_with_xid(c.xid)));
    EXPECT_TRUE(sent.xids.contains(c.xid));
}

const std::string REFUSED_PADDING = "ERROR: Invalid option structure\n";

INSTANTIATE_TEST_SUITE_P(
    Exchange, CopyDuringTheWait,
    testing::Values(
        copy_case{"CopyOfTheLineBeforeThat", {42, 43}, 44, {late_ack(42), offer_to(44)}, {300}, 256, xid_line(44)},
        copy_case{"CopiesOfTwoLines", {42, 43}, 44, {late_ack(43), late_ack(42), offer_to(44)}, {300, 300}, 256,
                  xid_line(44)},
        copy_case{"CopyLongerThanTheBufferCountedWhole",
                  {42},
                  43,
                  {cat({late_ack(42), zeros(700)}), offer_to(43)},
                  {1000},
                  256,
                  xid_line(43)},
        // The xid just holds in 8 bytes; in 7 there is none, so those are
        // the reply, refused as a cut fixed part.
        copy_case{"EightBytesHoldAnXid", {0}, 43, {hex("02010600 00000000"), offer_to(43)}, {8}, 256, xid_line(43)},
        copy_case{"SevenBytesHoldNoXid", {0}, 43, {hex("02010600 000000"), offer_to(43)}, {}, 7,
                  "ERROR: Magic cookie was 0; expected 63825363\n"},
        // A copy with this line's own xid cannot be told from its reply.
        copy_case{"CopyCarryingThisLinesXidTakenAsTheReply", {42}, 42, {late_ack(42), offer_to(42)}, {}, 300,
                  REFUSED_PADDING},
        // The reply check does not compare xid: a wrong one still answers.
        copy_case{"XidOfNoLineSentIsTheReply", {42}, 43, {offer_to(7), offer_to(43)}, {}, 256, xid_line(7)}),
    label_name{});

// Copies that keep coming do not lengthen the wait: it ends one second after
// the send, and a reply that comes later is not taken. (A wait begun afresh
// after each copy would still be running when the reply comes.)
TEST_F(Exchange, WaitEndsOneSecondAfterTheSendWhateverWasSetAside)
{
    sent.xids = {42};
    answer_next_with({{400ms, late_ack(42)}, {800ms, late_ack(42)}, {1400ms, offer_to(43)}});
    const auto got = capture_output([&] { build_and_send(sock, discover_with_xid(43), sent); });
    EXPECT_NE(got.out.find(DISCOVER_DUMP_END + set_aside_line(300)), std::string::npos) << got.out;
    const std::string error = "ERROR: Failed to read response from server\n";
    ASSERT_GE(got.out.size(), error.size());
    EXPECT_EQ(got.out.substr(got.out.size() - error.size()), error) << got.out;
    EXPECT_EQ(got.out.find("CLIENT RECEIVED"), std::string::npos);
    EXPECT_GE(sock.get(), 0);
}

} // namespace
