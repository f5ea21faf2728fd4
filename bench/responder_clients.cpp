// The responder benchmark's driver: binds CLIENTS clients, one after the
// other, against a dhcp-responder that it starts itself, and reports the wall
// time they took.
//
//   bench_responder_clients RESPONDER CLIENTS SECONDS [OPTION ...]
//       prints "BOUND SECONDS": the clients bound and the time they took
//
// Each client has a hardware address of its own (02:00 and its number) and
// binds as RFC 2131 section 3.1 says: a DHCPDISCOVER answered by a DHCPOFFER,
// then a DHCPREQUEST naming the server and the offered address, answered by a
// DHCPACK; the next client starts when the ACK is in. The responder runs as
// RESPONDER OPTION... -s SECONDS+10, its narration to /dev/null, on the port
// of the login name that get_port finds in this process's environment (which
// the responder inherits). DISCOVERs from another address, sent until one is
// answered, show that it is listening before the clock starts; the driver
// ends it with SIGTERM once the clients are done, after checking that it is
// still running. When SECONDS pass before the last ACK, the driver stops
// there and prints how many clients were bound by then, so that a slow
// responder costs a bounded time. Any reply that is missing, late by more
// than a few seconds, or not the one expected ends the run with one error
// line and status 1.
#include <arpa/inet.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "byte_reader.h"
#include "descriptor.h"
#include "dhcp.h"
#include "port.h"
#include "silent_child.h"

namespace {

using steady = std::chrono::steady_clock;

constexpr int REPLY_WAIT_MS = 5000;
constexpr int PROBE_TRIES = 100; // 50 ms apart: five seconds for the responder to start

// What the driver reads of a reply.
struct reply_fields {
    std::uint32_t xid = 0;
    std::uint32_t yiaddr = 0;
    std::array<std::uint8_t, CHADDR_LENGTH> chaddr{};
    std::uint8_t message_type = 0;
    std::optional<std::uint32_t> server_id;
};

std::array<std::uint8_t, CHADDR_LENGTH> hardware_address(std::uint32_t number)
{
    std::array<std::uint8_t, CHADDR_LENGTH> chaddr{};
    chaddr[0] = 0x02; // locally administered
    chaddr[2] = static_cast<std::uint8_t>(number >> 24);
    chaddr[3] = static_cast<std::uint8_t>(number >> 16);
    chaddr[4] = static_cast<std::uint8_t>(number >> 8);
    chaddr[5] = static_cast<std::uint8_t>(number);
    return chaddr;
}

// A BOOTREQUEST of the given type from an Ethernet address; a DHCPREQUEST also
// carries the requested address (option 50) and the chosen server (54).
std::vector<std::uint8_t> build_message(std::uint8_t type, std::uint32_t xid,
                                        const std::array<std::uint8_t, CHADDR_LENGTH>& chaddr,
                                        std::uint32_t requested, std::uint32_t server)
{
    std::vector<std::uint8_t> message(MINIMUM_MESSAGE_LENGTH + 16);
    byte_writer writer{message};
    bool whole = write_u8(writer, BOOTREQUEST) && write_u8(writer, 1) && write_u8(writer, 6) &&
                 write_u8(writer, 0) && write_u32_be(writer, xid);
    writer.position = CHADDR_OFFSET;
    whole = whole && write_bytes(writer, chaddr);
    writer.position = BOOTP_HEADER_LENGTH;
    whole = whole && write_u32_be(writer, MAGIC_COOKIE) && write_u8(writer, OPTION_MESSAGE_TYPE) &&
            write_u8(writer, 1) && write_u8(writer, type);
    if (type == DHCPREQUEST)
        whole = whole && write_u8(writer, OPTION_REQUESTED_ADDRESS) && write_u8(writer, 4) &&
                write_u32_be(writer, requested) && write_u8(writer, OPTION_SERVER_ID) && write_u8(writer, 4) &&
                write_u32_be(writer, server);
    whole = whole && write_u8(writer, OPTION_END);
    if (!whole) {
        std::fprintf(stderr, "bench_responder_clients: a message does not fit its buffer\n");
        std::exit(1);
    }
    message.resize(writer.position);
    return message;
}

// The fields of a BOOTREPLY, read through the bounded reader; false for
// anything that is not a whole DHCP reply.
bool read_reply(std::span<const std::uint8_t> datagram, reply_fields& reply)
{
    byte_reader reader{datagram};
    std::uint8_t op = 0;
    std::span<const std::uint8_t> skipped;
    std::span<const std::uint8_t> chaddr;
    std::uint32_t cookie = 0;
    if (!read_u8(reader, op) || op != BOOTREPLY || !read_bytes(reader, 3, skipped) ||
        !read_u32_be(reader, reply.xid) || !read_bytes(reader, 8, skipped) || !read_u32_be(reader, reply.yiaddr) ||
        !read_bytes(reader, 8, skipped) || !read_bytes(reader, CHADDR_LENGTH, chaddr) ||
        !read_bytes(reader, SNAME_LENGTH + FILE_LENGTH, skipped) || !read_u32_be(reader, cookie) ||
        cookie != MAGIC_COOKIE)
        return false;
    std::copy(chaddr.begin(), chaddr.end(), reply.chaddr.begin());
    for (;;) {
        std::uint8_t code = 0;
        std::uint8_t length = 0;
        std::span<const std::uint8_t> data;
        if (!read_u8(reader, code))
            return false;
        if (code == OPTION_PAD)
            continue;
        if (code == OPTION_END)
            return reply.message_type != 0;
        if (!read_u8(reader, length) || !read_bytes(reader, length, data))
            return false;
        byte_reader option{data};
        if (code == OPTION_MESSAGE_TYPE && length == 1)
            read_u8(option, reply.message_type);
        std::uint32_t server = 0;
        if (code == OPTION_SERVER_ID && length == 4 && read_u32_be(option, server))
            reply.server_id = server;
    }
}

[[noreturn]] void fail(pid_t responder, const std::string& what)
{
    std::fprintf(stderr, "bench_responder_clients: %s\n", what.c_str());
    if (responder > 0) {
        kill(responder, SIGTERM);
        waitpid(responder, nullptr, 0);
    }
    std::exit(1);
}

// Sends a message and waits for the reply to it; nullopt when none came in
// time, or when the socket reports that nothing listens on the port.
std::optional<reply_fields> exchange(int sock, const std::vector<std::uint8_t>& message, int wait_ms)
{
    if (send(sock, message.data(), message.size(), 0) != static_cast<ssize_t>(message.size()))
        return std::nullopt;
    pollfd waiting{sock, POLLIN, 0};
    if (poll(&waiting, 1, wait_ms) != 1)
        return std::nullopt;
    std::array<std::uint8_t, 1024> buffer{};
    const ssize_t got = recv(sock, buffer.data(), buffer.size(), 0);
    reply_fields reply;
    if (got < 0 || !read_reply(std::span<const std::uint8_t>(buffer).first(static_cast<std::size_t>(got)), reply))
        return std::nullopt;
    return reply;
}

std::string dotted(std::uint32_t address)
{
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 255) + "." +
           std::to_string(address >> 8 & 255) + "." + std::to_string(address & 255);
}

pid_t start_responder(char** argv, int argc, long seconds)
{
    std::vector<std::string> words(argv + 1, argv + 2);
    for (int i = 4; i < argc; ++i)
        words.emplace_back(argv[i]);
    words.insert(words.end(), {"-s", std::to_string(seconds + 10)});
    std::vector<char*> args;
    for (std::string& word : words)
        args.push_back(word.data());
    args.push_back(nullptr);
    return start_silent_child(args.data());
}

} // namespace

int main(int argc, char** argv)
{
    char* end = nullptr;
    const long clients = argc >= 4 ? std::strtol(argv[2], &end, 10) : 0;
    const bool clients_ok = end && *end == '\0' && clients >= 1 && clients <= 1L << 24;
    const long seconds = argc >= 4 ? std::strtol(argv[3], &end, 10) : 0;
    if (!clients_ok || *end != '\0' || seconds < 1 || seconds > 86000) {
        std::fprintf(stderr, "usage: bench_responder_clients RESPONDER CLIENTS SECONDS [OPTION ...]\n"
                             "  CLIENTS 1 to 16777216, SECONDS 1 to 86000\n");
        return 2;
    }
    const user_port port = get_port();
    if (!port.port) {
        std::fprintf(stderr, "bench_responder_clients: %s\n", explain_missing_port(port).c_str());
        return 1;
    }

    unique_fd owned{socket(AF_INET, SOCK_DGRAM, 0)};
    const int sock = owned.get();
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(*port.port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (!owned || connect(sock, reinterpret_cast<const sockaddr*>(&server), sizeof server) < 0) {
        std::fprintf(stderr, "bench_responder_clients: cannot set up the socket: %s\n", std::strerror(errno));
        return 1;
    }

    const pid_t responder = start_responder(argv, argc, seconds);
    if (responder < 0)
        fail(0, std::string("cannot start the responder: ") + std::strerror(errno));

    // The probe: a client of its own, asked until the responder answers.
    const std::vector<std::uint8_t> probe = build_message(DHCPDISCOVER, 0xffffffff, hardware_address(0xffffffff), 0, 0);
    bool listening = false;
    for (int attempt = 0; attempt < PROBE_TRIES && !listening; ++attempt) {
        listening = exchange(sock, probe, 1000).has_value();
        int status = 0;
        if (!listening && waitpid(responder, &status, WNOHANG) == responder)
            fail(0, std::string(argv[1]) + " ended before it answered, status " +
                        std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) +
                        " (run it by hand with the same environment to see why)");
        if (!listening)
            usleep(50000);
    }
    if (!listening)
        fail(responder, std::string(argv[1]) + " did not answer on port " + std::to_string(*port.port));
    // A second answer to a probe, should one come, is no client's reply.
    std::array<std::uint8_t, 1024> stale{};
    while (recv(sock, stale.data(), stale.size(), MSG_DONTWAIT) >= 0) {
    }

    std::unordered_set<std::uint32_t> given;
    const steady::time_point start = steady::now();
    const steady::time_point deadline = start + std::chrono::seconds(seconds);
    long bound = 0;
    for (; bound < clients && steady::now() < deadline; ++bound) {
        const auto number = static_cast<std::uint32_t>(bound);
        const auto chaddr = hardware_address(number);
        const std::uint32_t xid = 2 * number + 1;
        const std::string who = "client " + std::to_string(bound);
        const auto offer = exchange(sock, build_message(DHCPDISCOVER, xid, chaddr, 0, 0), REPLY_WAIT_MS);
        if (!offer || offer->xid != xid || offer->chaddr != chaddr || offer->message_type != DHCPOFFER ||
            !offer->server_id || offer->yiaddr == 0)
            fail(responder, who + ": no DHCPOFFER for its DHCPDISCOVER");
        const auto ack = exchange(sock, build_message(DHCPREQUEST, xid + 1, chaddr, offer->yiaddr, *offer->server_id),
                                  REPLY_WAIT_MS);
        if (!ack || ack->xid != xid + 1 || ack->chaddr != chaddr || ack->message_type != DHCPACK ||
            ack->yiaddr != offer->yiaddr)
            fail(responder, who + ": no DHCPACK of " + dotted(offer->yiaddr) + " for its DHCPREQUEST");
        if (!given.insert(ack->yiaddr).second)
            fail(responder, who + ": " + dotted(ack->yiaddr) + " is bound to an earlier client too");
    }
    const double elapsed = std::chrono::duration<double>(steady::now() - start).count();
    owned.reset();

    int status = 0;
    if (waitpid(responder, &status, WNOHANG) != 0)
        fail(0, std::string(argv[1]) + " ended before the driver was done");
    kill(responder, SIGTERM);
    waitpid(responder, &status, 0);
    std::printf("%ld %.6f\n", bound, elapsed);
    return 0;
}
