// The one-shot server's process: a bound port seen in the kernel's tables on
// every address form that 127.0.0.1 reaches, a command that ends not waited
// for and one that cannot start told at once, the command's own socket told
// from another's and from one bound elsewhere, and a command that stays
// killed with its whole process group and what escaped it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <tuple>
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

// An IPv6 UDP socket bound to `address` (text), V6ONLY as given, at a port
// the system chooses, and that port.
std::uint16_t bind_udp6(unique_fd& sock, const char* address, int v6only)
{
    sock = unique_fd{socket(AF_INET6, SOCK_DGRAM, 0)};
    EXPECT_EQ(setsockopt(sock.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof v6only), 0);
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    inet_pton(AF_INET6, address, &local.sin6_addr);
    EXPECT_EQ(bind(sock.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    socklen_t length = sizeof local;
    getsockname(sock.get(), reinterpret_cast<sockaddr*>(&local), &length);
    return ntohs(local.sin6_port);
}

TEST(OneShotServer, SeesAPortBoundWhere127001ReachesIt)
{
    for (const in_addr_t address : {htonl(INADDR_LOOPBACK), htonl(INADDR_ANY)}) {
        unique_fd sock;
        const std::uint16_t port = bind_udp(sock, address);
        EXPECT_TRUE(udp_port_bound(port));
        sock.reset();
        EXPECT_FALSE(udp_port_bound(port));
    }
    // (address, V6ONLY, seen): "::" holds the port whatever its flag.
    const std::tuple<const char*, int, bool> cases[] = {
        {"::", 0, true}, {"::", 1, true}, {"::ffff:127.0.0.1", 0, true}, {"::1", 0, false}};
    for (const auto& [address, v6only, seen] : cases) {
        unique_fd sock;
        const std::uint16_t port = bind_udp6(sock, address, v6only);
        EXPECT_EQ(udp_port_bound(port), seen) << address;
    }
}

// A Python server that binds the address and port given, then waits to be
// killed (the test's python3 is the system's).
one_shot_command python_binding(const std::string& family, const std::string& address, std::uint16_t port,
                                int v6only = 0)
{
    const std::string program = "import socket, time\n"
                                "s = socket.socket(socket." + family + ", socket.SOCK_DGRAM)\n" +
                                (family == "AF_INET6" ? "s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, " +
                                                            std::to_string(v6only) + ")\n"
                                                      : std::string()) +
                                "s.bind(('" + address + "', " + std::to_string(port) + "))\n"
                                "time.sleep(30)\n";
    return {{"/usr/bin/python3", "-c", program}, std::nullopt, port, false};
}

// A port that nothing binds now.
std::uint16_t free_port()
{
    unique_fd sock;
    return bind_udp(sock, htonl(INADDR_LOOPBACK));
}

TEST(OneShotServer, TellsTheCommandsOwnSocketWhereverItIsBound)
{
    const std::uint16_t port = free_port();
    // (family, address, V6ONLY, bound to the port, else bound elsewhere)
    const std::tuple<const char*, const char*, int, bool> cases[] = {
        {"AF_INET", "127.0.0.1", 0, true},  {"AF_INET", "0.0.0.0", 0, true},
        {"AF_INET6", "::", 0, true},        {"AF_INET6", "::ffff:127.0.0.1", 0, true},
        {"AF_INET6", "::", 1, false},       {"AF_INET6", "::1", 0, false},
    };
    for (const auto& [family, address, v6only, reached] : cases) {
        std::string fault;
        auto server = start_server(python_binding(family, address, port, v6only), fault);
        ASSERT_TRUE(server) << fault;
        const listen_outcome outcome = wait_until_bound(*server, port, 10);
        EXPECT_EQ(outcome.state, reached ? listening::bound : listening::elsewhere) << address << v6only;
        EXPECT_EQ(outcome.where.port, port);
        EXPECT_EQ(outcome.where.address, address);
        EXPECT_EQ(outcome.v6only, v6only == 1);
        finish_server(*server, 0);
        EXPECT_FALSE(udp_port_bound(port)) << "the socket outlived the kill";
    }
}

TEST(OneShotServer, CommandOnAnotherPortIsToldAtOnce)
{
    // Two ports below the ephemeral range, where the system puts a client's
    // socket (a socket there is waited past).
    const std::uint16_t port = 31517;
    const std::uint16_t other = 31518;
    if (udp_port_bound(port) || udp_port_bound(other))
        GTEST_SKIP() << "ports 31517 and 31518 are taken here";
    std::string fault;
    auto server = start_server(python_binding("AF_INET", "127.0.0.1", other), fault);
    ASSERT_TRUE(server) << fault;
    const auto start = std::chrono::steady_clock::now();
    const listen_outcome outcome = wait_until_bound(*server, port, 10);
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 5);
    finish_server(*server, 0);
    EXPECT_EQ(outcome.state, listening::elsewhere);
    EXPECT_EQ(outcome.where.port, other);
}

// A socket on an ephemeral port may be a client's, and is waited past; when
// the time is up and it is all the command bound, it is named.
TEST(OneShotServer, CommandOnAnEphemeralPortIsNamedWhenTheTimeIsUp)
{
    const std::uint16_t port = 31519;
    if (udp_port_bound(port))
        GTEST_SKIP() << "port 31519 is taken here";
    std::string fault;
    auto server = start_server(python_binding("AF_INET", "127.0.0.1", 0), fault);
    ASSERT_TRUE(server) << fault;
    const listen_outcome outcome = wait_until_bound(*server, port, 2);
    finish_server(*server, 0);
    EXPECT_EQ(outcome.state, listening::elsewhere);
    EXPECT_GE(outcome.where.port, 32768);
}

// A port already taken is refused before the command starts; were it to be
// taken after, that socket is still not the command's.
TEST(OneShotServer, AnothersSocketOnThePortIsNotTheCommands)
{
    unique_fd sock;
    const std::uint16_t port = bind_udp(sock, htonl(INADDR_LOOPBACK));
    std::string fault;
    EXPECT_FALSE(start_server({{"sleep", "30"}, std::nullopt, port, false}, fault));
    EXPECT_EQ(fault, "port " + std::to_string(port) +
                         " is already in use: stop what listens there, or grade it without --");
    auto server = start_server({{"sleep", "30"}, std::nullopt, 0, false}, fault);
    ASSERT_TRUE(server) << fault;
    EXPECT_EQ(wait_until_bound(*server, port, 0.3).state, listening::timed_out);
    finish_server(*server, 0);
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
    std::string fault;
    auto server = start_server({{"/bin/true"}, std::nullopt, port, false}, fault);
    ASSERT_TRUE(server) << fault;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(wait_until_bound(*server, port, 5).state, listening::ended);
    EXPECT_LT(seconds_of(start), 2);
    EXPECT_TRUE(server_ended(*server));
    finish_server(*server, 0);
}

TEST(OneShotServer, CommandThatCannotStartIsToldAtOnce)
{
    // (command, the fault)
    const std::pair<const char*, const char*> cases[] = {
        {"/no/such/program", "cannot start /no/such/program: No such file or directory"},
        {"no-such-program-on-path", "cannot start no-such-program-on-path: No such file or directory"},
        {"/dev/null", "cannot start /dev/null: Permission denied"},
        {"/\033]0;x\007", "cannot start /\\027]0;x\\007: No such file or directory"},
    };
    for (const auto& [program, expected] : cases) {
        std::string fault;
        EXPECT_FALSE(start_server({{program}, std::nullopt, 0, false}, fault));
        EXPECT_EQ(fault, expected);
    }
}

// A command that outlives its answer is killed after the wait, and so is
// what it started: the group goes with it. (A sleep name has no blanks, so
// the state is the third field of its stat line.)
TEST(OneShotServer, CommandThatStaysIsKilledWithItsGroup)
{
    std::string fault;
    auto server = start_server({{"sh", "-c", "sleep 30 & echo $!; wait"}, std::nullopt, 0, true}, fault);
    ASSERT_TRUE(server) << fault;
    const auto start = std::chrono::steady_clock::now();
    finish_server(*server, 0.2);
    EXPECT_LT(seconds_of(start), 2);
    EXPECT_TRUE(server->ended);
    EXPECT_TRUE(WIFSIGNALED(server->command.status));
    const std::string output = take_server_output(*server).text;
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

TEST(OneShotServer, LognamePortAndOutputReachTheCommand)
{
    setenv("PORT", "99", 1);
    std::string fault;
    const std::string script = "echo \"$LOGNAME $PORT\"; env | grep -c ^PORT=; echo err >&2";
    auto server = start_server({{"sh", "-c", script}, std::string("stu05"), 31520, true}, fault);
    unsetenv("PORT");
    ASSERT_TRUE(server) << fault;
    finish_server(*server, 5);
    EXPECT_EQ(take_server_output(*server).text, "stu05 31520\n1\nerr\n");
}

// What left the command's process group and session (setsid) is this
// process's to end, as its subreaper.
TEST(OneShotServer, WhatEscapedTheGroupIsEndedToo)
{
    ASSERT_TRUE(become_subreaper());
    std::string fault;
    auto server = start_server({{"sh", "-c", "setsid sleep 30 & echo $!"}, std::nullopt, 0, true}, fault);
    ASSERT_TRUE(server) << fault;
    // The command ends at once; the sleep stays, so the whole has not ended.
    for (int i = 0; i < 100 && !server->command.reaped; ++i) {
        server_ended(*server);
        usleep(10000);
    }
    ASSERT_TRUE(server->command.reaped);
    EXPECT_FALSE(server_ended(*server));
    finish_server(*server, 0.1);
    EXPECT_TRUE(server->ended);
    const pid_t sleeper = static_cast<pid_t>(std::stol(take_server_output(*server).text));
    // Reaped here: not even a zombie is left.
    EXPECT_NE(kill(sleeper, 0), 0);
}

// The file that keeps a command's output goes with the server that owns it,
// taken or not: a battery that drops a server leaves no descriptor open.
TEST(OneShotServer, KeptOutputClosesWithTheServer)
{
    const auto open_descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    const auto before = open_descriptors();
    for (int i = 0; i < 3; ++i) {
        std::string fault;
        auto server = start_server({{"/bin/true"}, std::nullopt, 0, true}, fault);
        ASSERT_TRUE(server) << fault;
        finish_server(*server, 5);
    }
    EXPECT_EQ(open_descriptors(), before);
}

} // namespace
