// Fuzz target: one datagram received in server mode, through the query
// check, the lookup and the response builder, over the sample records.
//
// The datagram really travels: it is sent over loopback UDP to a socket that
// get_request receives on, so the receive's cut at 512 bytes, the
// short-datagram path and the error reply are the server's own. What the
// server does next is repeated from its program flow: the question's name
// and type read back, lookup, build_response.
//
// Beyond the sanitizers, every outcome is checked: a datagram shorter than a
// header gets no reply; a refused one gets exactly the 12-byte error reply
// (its XID, flags 0x8181, counts zero); an accepted one gets a response of at
// most 512 bytes that echoes XID and question, has QR set, and that the
// walker of dns_walk.h reads as a well-formed message.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>

#include "byte_reader.h"
#include "dns_walk.h"
#include "domain.h"
#include "endpoint.h"
#include "fuzz_check.h"
#include "lookup.h"
#include "message.h"
#include "record_table.h"
#include "response.h"

namespace {

// The room to receive the error reply into: more than it may ever hold.
constexpr std::size_t REPLY_ROOM = 2048;

struct harness {
    int server = -1; // where get_request receives
    int sender = -1; // the peer: sends the datagram, receives any reply
    sockaddr_in server_address{};
    record_table records;
};

int bound_socket(sockaddr_in& address)
{
    const int sock = socket(AF_INET, SOCK_DGRAM, 0);
    fuzz_require(sock >= 0, "no UDP socket");
    address = sockaddr_in{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0; // any free port
    socklen_t length = sizeof address;
    fuzz_require(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                     getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0,
                 "cannot bind a UDP socket on loopback");
    // A datagram that never arrives ends the receive instead of the run.
    const timeval limit{1, 0};
    setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    return sock;
}

harness& setup()
{
    static harness h = [] {
        harness made;
        sockaddr_in sender_address{};
        made.server = bound_socket(made.server_address);
        made.sender = bound_socket(sender_address);
        auto records = build_lookup_table(SAMPLE_MAPPINGS, narration{stderr});
        fuzz_require(records.has_value(), "the sample mappings file " SAMPLE_MAPPINGS " does not load");
        made.records = std::move(*records);
        return made;
    }();
    return h;
}

// A reply that has come to the peer, if one has: the server has sent it
// before get_request returned, and loopback delivers it at once.
std::optional<std::size_t> take_reply(const harness& h, std::array<std::uint8_t, REPLY_ROOM>& reply)
{
    const ssize_t got = recv(h.sender, reply.data(), reply.size(), MSG_DONTWAIT);
    if (got < 0)
        return std::nullopt;
    return static_cast<std::size_t>(got);
}

void check_error_reply(std::span<const std::uint8_t> datagram, std::span<const std::uint8_t> reply)
{
    //   [xid as sent][81 81][0 0][0 0][0 0][0 0]
    const std::array<std::uint8_t, HEADER_LENGTH> expected{datagram[0], datagram[1], 0x81, 0x81};
    fuzz_require(std::ranges::equal(reply, expected), "a refused query is not answered with the error reply");
}

void check_response(const message_buffer& query, std::size_t question_end, std::span<const std::uint8_t> response)
{
    fuzz_require(response.size() >= question_end, "response shorter than the question it echoes");
    fuzz_require(response[0] == query[0] && response[1] == query[1], "response does not echo the XID");
    fuzz_require((response[2] & 0x80) != 0, "response does not set QR");
    fuzz_require(std::ranges::equal(response.subspan(4, 2), std::array<std::uint8_t, 2>{0, 1}),
                 "response does not hold one question");
    fuzz_require(std::ranges::equal(response.subspan(HEADER_LENGTH, question_end - HEADER_LENGTH),
                                    std::span(query).subspan(HEADER_LENGTH, question_end - HEADER_LENGTH)),
                 "response does not echo the question");
    const std::string fault = walk_message(response);
    fuzz_require(fault.empty(), "malformed response: " + fault);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    harness& h = setup();
    const narration tracing_server{stderr, true}; // every trace line is made too
    const std::span<const std::uint8_t> datagram(data, size);

    std::array<std::uint8_t, REPLY_ROOM> reply{};
    while (take_reply(h, reply)) {
        // nothing may be left from an earlier input
    }
    const ssize_t sent = sendto(h.sender, data, size, 0, reinterpret_cast<const sockaddr*>(&h.server_address),
                                sizeof h.server_address);
    if (sent < 0 || static_cast<std::size_t>(sent) != size)
        return 0; // too long for one datagram: nothing the server could receive

    sockaddr_in peer{};
    socklen_t peer_length = sizeof peer;
    const auto buffer = get_request(h.server, peer, peer_length, tracing_server);
    const auto error_reply = take_reply(h, reply);
    if (!buffer) {
        if (size < HEADER_LENGTH) {
            fuzz_require(!error_reply, "a datagram shorter than a header is answered");
        } else {
            fuzz_require(error_reply.has_value(), "a refused query gets no error reply");
            check_error_reply(datagram, std::span(reply).first(*error_reply));
        }
        return 0;
    }
    fuzz_require(!error_reply, "an accepted query is also sent an error reply");

    // The server's own steps from here: the checks have made sure that the
    // question name ends inside the buffer with QTYPE and QCLASS behind it.
    const message_buffer query = *buffer;
    const auto question = std::span<const std::uint8_t>(*buffer).subspan(HEADER_LENGTH);
    std::optional<std::size_t> fields;
    const auto domain = rebuild_domain(question, &fields);
    fuzz_require(domain && fields, "an accepted question name does not rebuild");
    byte_reader reader{question, *fields};
    std::uint16_t type = 0;
    fuzz_require(read_u16_be(reader, type), "an accepted question has no room for its type");
    const std::size_t question_end = HEADER_LENGTH + *fields + QUESTION_FIELDS_LENGTH;

    const lookup_result result = lookup(h.records, terminated_name(question), type, 1);
    const std::size_t length = build_response(*buffer, question_end, type, result, tracing_server);
    fuzz_require(length <= BUFFER_LENGTH, "response longer than 512 bytes");
    check_response(query, question_end, std::span<const std::uint8_t>(*buffer).first(length));
    return 0;
}
