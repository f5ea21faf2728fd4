// dhcp-responder: a small DHCP server for the client simulator. It listens
// on 127.0.0.1 at the user's port, answers DHCPDISCOVER and DHCPREQUEST from
// a pool of addresses, and narrates every datagram on standard error, until
// a count of datagrams or a time has passed.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "address.h"
#include "answer.h"
#include "command_line.h"
#include "endpoint.h"
#include "leases.h"
#include "narration.h"
#include "port.h"
#include "reply.h"
#include "request.h"

namespace {

// Says, in one line, why the socket could not be set up.
void report_setup_failure(const user_port& port, int error)
{
    if (port.port) {
        std::fprintf(stderr, "ERROR: cannot listen on %s port %u: %s\n", RESPONDER_ADDRESS, unsigned{*port.port},
                     std::strerror(error));
        return;
    }
    std::fprintf(stderr, "ERROR: %s\n", explain_missing_port(port).c_str());
}

// One datagram: read, decided on, answered or not, each step narrated.
void handle_datagram(int sock, const responder_options& options, lease_pool& pool,
                     std::span<const std::uint8_t> datagram, std::size_t length, const sockaddr_in& peer)
{
    const std::string from = peer_text(peer);
    if (options.dump) {
        std::fprintf(stderr, "Datagram from %s:\n", from.c_str());
        dump_bytes(datagram);
    }
    if (length > datagram.size()) {
        std::fprintf(stderr, "Refused %zu bytes from %s: longer than the %zu bytes this responder takes\n", length,
                     from.c_str(), datagram.size());
        return;
    }

    dhcp_request request;
    std::string fault;
    if (!read_request(datagram, request, fault)) {
        std::fprintf(stderr, "Refused %zu bytes from %s: %s\n", length, from.c_str(), fault.c_str());
        return;
    }
    std::fprintf(stderr, "Received %zu bytes from %s: %s\n", length, from.c_str(), describe_request(request).c_str());

    const answer decision = answer_request(pool, options.config, request);
    std::fprintf(stderr, "  %s\n", decision.reason.c_str());
    if (!decision.reply)
        return;

    const std::vector<std::uint8_t> reply = build_reply(request, *decision.reply);
    std::fprintf(stderr, "Sending %s of %zu bytes to %s\n", message_type_name(decision.reply->message_type).c_str(),
                 reply.size(), from.c_str());
    if (options.dump)
        dump_bytes(reply);
    if (!send_datagram(sock, reply, peer))
        std::fprintf(stderr, "ERROR: the reply to %s was not sent: %s\n", from.c_str(), std::strerror(errno));
}

} // namespace

int main(int argc, char** argv)
{
    responder_options options;
    if (!get_responder_args(argc, argv, options)) {
        responder_usage();
        return 1;
    }
    if (options.help) {
        responder_usage();
        return 0;
    }

    const user_port port = get_port();
    const unique_fd sock = port.port ? open_responder_socket(*port.port) : unique_fd{};
    if (!sock) {
        report_setup_failure(port, errno);
        return 1;
    }
    std::fprintf(stderr, "Listening on %s port %u\n", RESPONDER_ADDRESS, unsigned{*port.port});
    std::fprintf(stderr, "Server identifier %s, pool %s to %s, lease %u seconds%s%s\n",
                 dotted_address(address_bytes(options.config.server_id)).c_str(),
                 dotted_address(address_bytes(options.config.pool_first)).c_str(),
                 dotted_address(address_bytes(options.config.pool_last)).c_str(), options.config.lease_time,
                 options.config.fault ? ", faulty replies: " : "",
                 options.config.fault ? fault_name(*options.config.fault) : "");

    lease_pool pool = make_pool(options.config.pool_first, options.config.pool_last);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
    std::array<std::uint8_t, DATAGRAM_LIMIT> buffer{};
    long taken = 0;
    int status = 0;
    for (;;) {
        if (options.count && taken == *options.count) {
            std::fprintf(stderr, "Stopping after %ld datagram%s\n", taken, taken == 1 ? "" : "s");
            break;
        }
        const received_datagram received = receive_datagram(sock.get(), buffer, deadline);
        if (received.status == receive_status::time_up) {
            std::fprintf(stderr, "Stopping after %ld second%s\n", options.seconds, options.seconds == 1 ? "" : "s");
            break;
        }
        if (received.status == receive_status::failed) {
            std::fprintf(stderr, "ERROR: receive failed: %s\n", std::strerror(errno));
            status = 1;
            break;
        }
        ++taken;
        const std::size_t kept = std::min(received.length, buffer.size());
        handle_datagram(sock.get(), options, pool, std::span<const std::uint8_t>(buffer).first(kept), received.length,
                        received.peer);
    }
    return status;
}
