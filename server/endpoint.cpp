// The UDP endpoint of server mode: the socket on the loopback address, the
// one datagram it takes, the strict checks that decide whether the datagram is
// a query this server answers, and the messages it sends back.
#include "endpoint.h"

#include <arpa/inet.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>

#include "byte_block.h"
#include "byte_reader.h"
#include "domain.h"
#include "port.h"

namespace {

// A query asks for recursion and nothing else: QR 0 (query), Opcode 0
// (standard query), AA, TC, RA, Z and RCODE all clear (RFC 1035 section 4.1.1).
constexpr std::uint16_t QUERY_FLAGS = FLAG_RD;
// The error reply: QR, RD, RA and RCODE 1, format error.
constexpr std::uint16_t ERROR_FLAGS = 0x8181;
// QTYPE and QCLASS must end within the buffer, so QTYPE may begin at this
// offset at the latest.
constexpr std::size_t LAST_FIELDS_OFFSET = BUFFER_LENGTH - QUESTION_FIELDS_LENGTH;

// The sender's address as dotted text.
std::string dotted_address(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) == nullptr)
        return "?";
    return text;
}

} // namespace

unique_fd setup_socket(const char* address, const user_port& port, unsigned timeout, const narration& settings)
{
    if (settings.debug)
        std::fprintf(stderr, "Looking up port number for %s\n",
                     port.login.source != login_source::none ? printable_login(port.login.name).c_str()
                                                             : "(no login name)");
    if (settings.debug && port.port)
        std::fprintf(stderr, "Port number is %u\n", unsigned{*port.port});
    if (!port.port)
        return {};

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(*port.port);
    // The caller names the loopback address. Text that did not convert would
    // leave the address zero, INADDR_ANY, and the socket open on every
    // interface, so it is a fault of the caller, not a run-time condition.
    const int converted = inet_pton(AF_INET, address, &local.sin_addr);
    assert(converted == 1);

    if (settings.debug)
        std::fprintf(stderr, "Setting up UDP IPv4 socket\n");
    unique_fd sock{socket(AF_INET, SOCK_DGRAM, 0)};
    if (!sock) {
        // Kept for the caller, who says why; printing may change errno.
        const int saved = errno;
        std::fprintf(stderr, "Failed to get socket\n");
        errno = saved;
        return {};
    }

    if (settings.debug)
        std::fprintf(stderr, "Setting up socket options for file descriptor %d\n", sock.get());
    // No SO_REUSEADDR: on Linux a UDP socket that sets it shares its port
    // with any later socket that sets it too, whoever owns that one, and
    // either may then take the query. Without it a second server on a port
    // in use fails its bind. A UDP port has no TIME_WAIT, so the next run
    // binds it again as soon as this one has closed it.
    // A time-out of 0 seconds leaves the receive without a limit.
    timeval limit{};
    limit.tv_sec = static_cast<time_t>(timeout);
    limit.tv_usec = 0;
    setsockopt(sock.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    if (settings.debug)
        std::fprintf(stderr, "Binding port for this socket\n");
    if (bind(sock.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) < 0) {
        const int saved = errno;
        std::fprintf(stderr, "Failed on bind\n");
        errno = saved;
        return {}; // closes the socket, errno kept
    }

    std::fprintf(stderr, "Listening on %s port %hd\n", dotted_address(local).c_str(), static_cast<short>(*port.port));
    return sock;
}

std::unique_ptr<message_buffer> get_request(int sock, sockaddr_in& peer, socklen_t& peer_length,
                                            const narration& settings)
{
    if (settings.debug)
        std::fprintf(stderr, "Receiving packet from file descriptor %d\n", sock);

    // Zero-filled, so that every check may read the whole buffer: bytes past
    // the end of the datagram read as zero. A longer datagram is cut to the
    // first BUFFER_LENGTH bytes by the receive itself.
    auto buffer = std::make_unique<message_buffer>();
    const ssize_t received =
        recvfrom(sock, buffer->data(), buffer->size(), 0, reinterpret_cast<sockaddr*>(&peer), &peer_length);
    if (received < 0) {
        std::fprintf(stderr, "No response received. Shutting down.\n");
        return nullptr;
    }
    assert(peer_length == sizeof(sockaddr_in));

    const std::span<const std::uint8_t> datagram(buffer->data(), static_cast<std::size_t>(received));
    if (datagram.size() < HEADER_LENGTH) {
        std::fprintf(stderr, "ERROR: message was smaller than DNS required header\n");
        print_byte_block(stderr, datagram);
        std::fprintf(stderr, "\n");
        return nullptr;
    }

    std::fprintf(stderr, "Received %zd bytes from %s:%hu:\n", received, dotted_address(peer).c_str(),
                 ntohs(peer.sin_port));
    print_byte_block(stderr, datagram);
    std::fprintf(stderr, "\n");

    if (valid_request(*buffer, settings))
        return buffer;

    if (settings.debug)
        std::fprintf(stderr, "Data received was not valid; sending error\n");
    send_error(sock, {(*buffer)[0], (*buffer)[1]}, peer, peer_length, settings);
    return nullptr;
}

bool valid_header(const message_buffer& buffer)
{
    const dns_header header = read_header(buffer);
    bool valid = true;
    // Each check is made and reported whatever the others found.
    if (header.flags != QUERY_FLAGS) {
        std::fprintf(stderr, "ERROR: flags must set only the query bit\n");
        valid = false;
    }
    if (header.ancount != 0 || header.nscount != 0 || header.arcount != 0) {
        std::fprintf(stderr, "ERROR: only qdcount can be non-zero\n");
        valid = false;
    }
    if (header.qdcount != 1) {
        std::fprintf(stderr, "ERROR: header must have qdcount of 1\n");
        valid = false;
    }
    return valid;
}

bool valid_request(const message_buffer& buffer, const narration& settings)
{
    if (settings.debug)
        std::fprintf(stderr, "Validating received buffer\n");
    if (!valid_header(buffer))
        return false;

    // The question name (RFC 1035 section 4.1.2) runs from the end of the
    // header to the end of the buffer at the most.
    const std::span<const std::uint8_t> question = std::span<const std::uint8_t>(buffer).subspan(HEADER_LENGTH);
    if (std::find(question.begin(), question.end(), 0) == question.end()) {
        std::fprintf(stderr, "ERROR: question field is not null-terminated\n");
        return false;
    }

    if (settings.debug)
        std::fprintf(stderr, "Rebuilding domain name from binary format\n");
    std::optional<std::size_t> fields;
    const std::optional<std::string> name = rebuild_domain(question, &fields);
    if (!name) {
        // A label length carried the walk past the zero byte and out of the
        // buffer.
        std::fprintf(stderr, "ERROR: question field labels run past the end of the message\n");
        return false;
    }
    if (!fields) {
        // A byte of 64 or more in the place of a label length: a compression
        // pointer (top bits 11, RFC 1035 section 4.1.4) or a label type that
        // RFC 1035 does not define (01, 10). A question is written whole.
        std::fprintf(stderr, "ERROR: question field holds a compression pointer or an unknown label type\n");
        return false;
    }

    const std::size_t fields_offset = HEADER_LENGTH + *fields;
    if (fields_offset > LAST_FIELDS_OFFSET) {
        std::fprintf(stderr, "ERROR: question field is too long\n");
        return false;
    }

    // RFC 1035 section 2.3.4: a name takes at most 255 bytes, terminator
    // included; a longer one would be echoed into a response that no DNS
    // tool reads.
    if (*fields > MAX_NAME_LENGTH) {
        std::fprintf(stderr, "ERROR: question name is longer than 255 bytes\n");
        return false;
    }

    byte_reader reader{buffer, fields_offset};
    std::uint16_t type = 0;
    std::uint16_t rclass = 0;
    const bool whole = read_u16_be(reader, type) && read_u16_be(reader, rclass);
    assert(whole);
    const char* type_text = qtype(type);
    const char* class_text = qclass(rclass);
    if (std::string_view(type_text) == "UNKNOWN" || std::string_view(class_text) == "UNKNOWN") {
        std::fprintf(stderr, "ERROR: class or type is unsupported\n");
        return false;
    }

    // The name came from the sender: its bytes are shown escaped.
    std::fprintf(stderr, "Question: %s %s %s\n", escape_bytes(*name).c_str(), type_text, class_text);
    return true;
}

void send_response(int sock, std::span<const std::uint8_t> message, const sockaddr_in& peer, socklen_t peer_length)
{
    std::fprintf(stderr, "Sending response to %s:%hu\n", dotted_address(peer).c_str(), ntohs(peer.sin_port));
    print_byte_block(stderr, message);
    std::fprintf(stderr, "\n");
    sendto(sock, message.data(), message.size(), 0, reinterpret_cast<const sockaddr*>(&peer), peer_length);
}

void send_error(int sock, std::array<std::uint8_t, 2> xid, const sockaddr_in& peer, socklen_t peer_length,
                const narration& settings)
{
    if (settings.debug)
        std::fprintf(stderr, "Sending error packet for XID %u\n", unsigned{xid[0]} << 8 | xid[1]);

    std::array<std::uint8_t, HEADER_LENGTH> reply{};
    byte_writer writer{reply};
    const bool whole = write_bytes(writer, xid) && write_u16_be(writer, ERROR_FLAGS);
    assert(whole);
    // qdcount, ancount, nscount and arcount stay 0.
    send_response(sock, reply, peer, peer_length);
}
