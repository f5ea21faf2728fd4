// The one-shot server's process: a bound port seen in /proc/net/udp on
// 127.0.0.1 and on every address, a command that ends or never starts not
// waited for, and one that stays killed with its whole process group.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>

#include "descriptor.h"
#include "one_shot_server.h"

namespace {

// A UDP socket bound to `address` at a port the system chooses, and that port.
std::uint16_t bind_udp(unique_fd& sock, in_addr_t address)
{
    sock = unique_fd{socket(AF_INET, SOCK_DGRAM, 0)};
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = address;
    EXPECT_EQ(bind(sock.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin_port);
}

TEST(OneShotServer, SeesAPortBoundOnLoopbackOrEveryAddress)
{
    for (const in_addr_t address : {htonl(INADDR_LOOPBACK), htonl(INADDR_ANY)}) {
        unique_fd sock;
        const std::uint16_t port = bind_udp(sock, address);
        EXPECT_TRUE(udp_port_bound(port));
        sock.reset();
        EXPECT_FALSE(udp_port_bound(port));
    }
}

double seconds_of(const std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(OneShotServer, CommandThatEndsIsNotWaitedFor)
{
    unique_fd sock;
    const std::uint16_t port = bind_udp(sock, htonl(INADDR_LOOPBACK));
    sock.reset(); // a port that nothing binds
    for (const char* program : {"/bin/true", "/no/such/program"}) {
        std::string fault;
        auto server = start_server({{program}, std::nullopt, false}, fault);
        ASSERT_TRUE(server) << fault;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(wait_until_bound(*server, port, 5));
        EXPECT_LT(seconds_of(start), 2) << program;
        EXPECT_TRUE(server_ended(*server));
        finish_server(*server, 0);
    }
}

// A command that outlives its answer is killed after the wait, and so is
// what it started: the group goes with it. (A sleep name has no blanks, so
// the state is the third field of its stat line.)
TEST(OneShotServer, CommandThatStaysIsKilledWithItsGroup)
{
    std::string fault;
    auto server = start_server({{"sh", "-c", "sleep 30 & echo $!; wait"}, std::nullopt, true}, fault);
    ASSERT_TRUE(server) << fault;
    const auto start = std::chrono::steady_clock::now();
    finish_server(*server, 0.2);
    EXPECT_LT(seconds_of(start), 2);
    EXPECT_TRUE(server->ended);
    EXPECT_TRUE(WIFSIGNALED(server->status));
    const std::string output = take_server_output(*server);
    const pid_t child = static_cast<pid_t>(std::stol(output));
    // The sleep was killed too: gone, or a zombie until init reaps it.
    bool gone = false;
    for (int i = 0; i < 200 && !gone; ++i) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid_field, name, state;
        gone = !(stat >> pid_field >> name >> state) || state == "Z";
        if (!gone)
            usleep(10000);
    }
    EXPECT_TRUE(gone);
}

TEST(OneShotServer, LognameAndOutputReachTheCommand)
{
    std::string fault;
    auto server = start_server({{"sh", "-c", "echo \"$LOGNAME\"; echo err >&2"}, std::string("stu05"), true}, fault);
    ASSERT_TRUE(server) << fault;
    finish_server(*server, 5);
    EXPECT_EQ(take_server_output(*server), "stu05\nerr\n");
}

} // namespace
