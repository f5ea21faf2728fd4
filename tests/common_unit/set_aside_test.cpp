// set_aside_waiting: datagrams waiting on a UDP socket taken off it, one line
// each with the datagram's whole size, silently on every error. Real sockets
// on the loopback interface: a client socket connected to a peer of the test.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "gtest_helpers.h"
#include "set_aside.h"

using test_helpers::capture_output;

namespace {

sockaddr_in bound_address(int sock)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    return address;
}

int bound_socket()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    return s;
}

std::string line(std::size_t size, const std::string& prefix = "")
{
    return prefix + "NOTE: set aside " + std::to_string(size) + " bytes that arrived after the previous reply\n";
}

class SetAside : public testing::Test {
protected:
    void SetUp() override
    {
        peer = bound_socket();
        sock = bound_socket();
        const sockaddr_in to = bound_address(peer);
        ASSERT_EQ(connect(sock, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
    }
    void TearDown() override
    {
        close(sock);
        if (peer >= 0)
            close(peer);
    }
    void send_from_peer(std::size_t size)
    {
        const std::vector<std::uint8_t> datagram(size, 0x5a);
        const sockaddr_in to = bound_address(sock);
        ASSERT_EQ(sendto(peer, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(size));
    }
    bool anything_waiting() const
    {
        std::uint8_t byte = 0;
        return recv(sock, &byte, 1, MSG_DONTWAIT | MSG_PEEK) >= 0;
    }
    int peer = -1;
    int sock = -1;
};

TEST_F(SetAside, EveryDatagramInOrderWithItsWholeSize)
{
    const std::vector<std::size_t> sizes = {300, 0, 1, 576, 577, 9000};
    std::string expected;
    for (std::size_t size : sizes) {
        send_from_peer(size);
        expected += line(size, "> ");
    }
    std::size_t count = 0;
    const auto got = capture_output([&] { count = set_aside_waiting(sock, SIZE_MAX, "> "); });
    EXPECT_EQ(got.out, expected);
    EXPECT_EQ(got.err, "");
    EXPECT_EQ(count, sizes.size());
    EXPECT_FALSE(anything_waiting());
}

TEST_F(SetAside, AtMostTheLimit)
{
    for (std::size_t size : {10, 20, 30})
        send_from_peer(size);
    std::size_t count = 0;
    const auto got = capture_output([&] { count = set_aside_waiting(sock, 2, ""); });
    EXPECT_EQ(got.out, line(10) + line(20));
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(anything_waiting());
}

TEST_F(SetAside, NullPrefixIsNone)
{
    send_from_peer(7);
    const auto got = capture_output([&] { set_aside_waiting(sock, SIZE_MAX, nullptr); });
    EXPECT_EQ(got.out, line(7));
}

// Nothing waiting, a negative descriptor, a closed one, one that is not a
// socket: nothing said, nothing set aside.
TEST_F(SetAside, SilentWhereNothingCanBeTaken)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    // A number far above those in use, so that no file opened meanwhile
    // (the output capture's, say) takes it again.
    const int closed = fcntl(sock, F_DUPFD, 900);
    ASSERT_GE(closed, 900);
    close(closed);
    for (int descriptor : {sock, -1, closed, ends[0]}) {
        std::size_t count = 9;
        const auto got = capture_output([&] { count = set_aside_waiting(descriptor, SIZE_MAX, ""); });
        EXPECT_EQ(got.out + got.err, "") << descriptor;
        EXPECT_EQ(count, 0u) << descriptor;
    }
    close(ends[0]);
    close(ends[1]);
}

// A send to a port where nobody listens draws an ICMP port unreachable, kept
// on the connected socket as a pending ECONNREFUSED that the next receive
// gives ahead of any datagram. The error is cleared without a word; the
// datagram that came behind it (from a new socket on the same port) is still
// set aside.
TEST_F(SetAside, PendingRefusalClearedAndTheDatagramsBehindItTaken)
{
    const sockaddr_in port = bound_address(peer);
    close(peer);
    const std::uint8_t byte = 1;
    send(sock, &byte, 1, 0);
    pollfd waiting{sock, 0, 0};
    ASSERT_EQ(poll(&waiting, 1, 1000), 1);
    ASSERT_TRUE(waiting.revents & POLLERR);

    peer = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(bind(peer, reinterpret_cast<const sockaddr*>(&port), sizeof port), 0);
    send_from_peer(44);
    send_from_peer(55);
    std::size_t count = 0;
    const auto got = capture_output([&] { count = set_aside_waiting(sock, SIZE_MAX, ""); });
    EXPECT_EQ(got.out, line(44) + line(55));
    EXPECT_EQ(count, 2u);
    int error = -1;
    socklen_t length = sizeof error;
    getsockopt(sock, SOL_SOCKET, SO_ERROR, &error, &length);
    EXPECT_EQ(error, 0);
}

TEST_F(SetAside, PendingRefusalAloneSaysNothing)
{
    close(peer);
    peer = -1;
    const std::uint8_t byte = 1;
    send(sock, &byte, 1, 0);
    pollfd waiting{sock, 0, 0};
    ASSERT_EQ(poll(&waiting, 1, 1000), 1);
    std::size_t count = 9;
    const auto got = capture_output([&] { count = set_aside_waiting(sock, SIZE_MAX, ""); });
    EXPECT_EQ(got.out + got.err, "");
    EXPECT_EQ(count, 0u);
}

} // namespace
