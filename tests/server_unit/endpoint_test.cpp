// The query checks of the UDP endpoint, on raw message buffers, and the error
// reply as it goes over a real loopback socket.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "endpoint.h"
#include "query_check.h"
#include "test_support.h"

namespace {

using test_support::bytes;

struct header_fields {
    std::uint16_t flags = 0x0100;
    std::uint16_t qdcount = 1;
    std::uint16_t ancount = 0;
    std::uint16_t nscount = 0;
    std::uint16_t arcount = 0;
};

void put_u16(bytes& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value));
}

// A message buffer as get_request hands it over: the datagram, zero-filled
// to 512 bytes.
message_buffer make_buffer(const header_fields& h, const bytes& after_header)
{
    bytes wire{0x12, 0x34};
    put_u16(wire, h.flags);
    put_u16(wire, h.qdcount);
    put_u16(wire, h.ancount);
    put_u16(wire, h.nscount);
    put_u16(wire, h.arcount);
    wire.insert(wire.end(), after_header.begin(), after_header.end());
    message_buffer buffer{};
    for (std::size_t i = 0; i < wire.size() && i < buffer.size(); ++i)
        buffer[i] = wire[i];
    return buffer;
}

// A question: the name bytes as given, then QTYPE and QCLASS.
bytes question(bytes name, std::uint16_t type, std::uint16_t rclass)
{
    put_u16(name, type);
    put_u16(name, rclass);
    return name;
}

const bytes EXAMPLE_COM{7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0};

// A name of exactly `length` bytes, terminator included, in labels of at most
// 63 bytes of letters; and its dotted text.
bytes long_name(std::size_t length, std::string* text = nullptr)
{
    bytes name;
    std::size_t left = length - 1;
    while (left > 0) {
        const std::size_t label = std::min<std::size_t>(left - 1, 63);
        name.push_back(static_cast<std::uint8_t>(label));
        for (std::size_t i = 0; i < label; ++i) {
            name.push_back('x');
            if (text)
                text->push_back('x');
        }
        if (text)
            text->push_back('.');
        left -= label + 1;
    }
    name.push_back(0);
    return name;
}

// Labels of 63 zero bytes back to back from offset 12: the zeros pass the
// termination check, but the walk over the labels leaves the buffer.
bytes labels_past_the_end()
{
    bytes b(BUFFER_LENGTH - HEADER_LENGTH, 0);
    for (std::size_t at = 0; at < b.size(); at += 64)
        b[at] = 63;
    return b;
}

// One label of 63 bytes, 'a' and then zeros, and the terminator: the name
// ends after the whole label, not at the first zero inside it, and its text
// reads as far as that zero.
std::string repeated(const std::string& text, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i)
        out += text;
    return out;
}

bytes label_with_zero()
{
    bytes name(65, 0);
    name[0] = 63;
    name[1] = 'a';
    return name;
}

const std::string FLAGS = "ERROR: flags must set only the query bit\n";
const std::string COUNTS = "ERROR: only qdcount can be non-zero\n";
const std::string QDCOUNT = "ERROR: header must have qdcount of 1\n";
const std::string NOT_TERMINATED = "ERROR: question field is not null-terminated\n";
const std::string TOO_LONG = "ERROR: question field is too long\n";
const std::string UNSUPPORTED = "ERROR: class or type is unsupported\n";
const std::string POINTER = "ERROR: question field holds a compression pointer or an unknown label type\n";
const std::string PAST_END = "ERROR: question field labels run past the end of the message\n";
const std::string NAME_TOO_LONG = "ERROR: question name is longer than 255 bytes\n";

struct query_case {
    const char* what;
    header_fields header;
    bytes after_header;
    bool header_valid;
    bool valid;
    std::string messages; // what valid_request prints, tracing off
};

std::vector<query_case> query_cases()
{
    std::string name_255_text;
    const bytes name_255 = long_name(255, &name_255_text);
    // ESC ] 0 ; pwned BEL, the sequence that retitles a terminal window, and
    // a newline, a DEL and a byte of 0x80 and above, in one label.
    const bytes control_name{12, 0x1B, ']', '0', ';', 'p', 'w', 'n', 'e', 'd', 0x07, '\n', 0x7F, 3, 'x', 0xC3, 0xA9, 0};
    return {
        {"A query for example.com", {}, question(EXAMPLE_COM, 1, 1), true, true,
         "Question: example.com. A IN\n"},
        {"root name", {}, question({0}, 2, 1), true, true, "Question: . NS IN\n"},
        {"flags 0x0000, RD clear", {0x0000}, question(EXAMPLE_COM, 1, 1), false, false, FLAGS},
        {"flags 0x0110, AD set", {0x0110}, question(EXAMPLE_COM, 1, 1), false, false, FLAGS},
        {"flags 0x0120, AD set", {0x0120}, question(EXAMPLE_COM, 1, 1), false, false, FLAGS},
        {"flags 0x8100, a response", {0x8100}, question(EXAMPLE_COM, 1, 1), false, false, FLAGS},
        {"flags 0x0900, opcode 1", {0x0900}, question(EXAMPLE_COM, 1, 1), false, false, FLAGS},
        {"ancount 1", {0x0100, 1, 1, 0, 0}, question(EXAMPLE_COM, 1, 1), false, false, COUNTS},
        {"nscount 1", {0x0100, 1, 0, 1, 0}, question(EXAMPLE_COM, 1, 1), false, false, COUNTS},
        {"arcount 1, an OPT record", {0x0100, 1, 0, 0, 1}, question(EXAMPLE_COM, 1, 1), false, false, COUNTS},
        {"qdcount 0", {0x0100, 0}, question(EXAMPLE_COM, 1, 1), false, false, QDCOUNT},
        {"qdcount 2", {0x0100, 2}, question(EXAMPLE_COM, 1, 1), false, false, QDCOUNT},
        {"flags, counts and qdcount all wrong: every message, in order", {0x8100, 2, 0, 0, 1},
         question(EXAMPLE_COM, 1, 1), false, false, FLAGS + COUNTS + QDCOUNT},
        {"header alone: root name, QTYPE 0, QCLASS 0", {}, {}, true, false, UNSUPPORTED},
        {"no zero byte from offset 12 to 511", {}, bytes(500, 'a'), true, false, NOT_TERMINATED},
        {"QTYPE would begin at 509", {}, question(long_name(497), 1, 1), true, false, TOO_LONG},
        // RFC 1035 section 2.3.4: 255 bytes at most, terminator included.
        {"name of 255 bytes, the longest there is", {}, question(name_255, 1, 1), true, true,
         "Question: " + name_255_text + " A IN\n"},
        {"name of 256 bytes", {}, question(long_name(256), 6, 1), true, false, NAME_TOO_LONG},
        {"QTYPE begins at 508, the last place it fits, but the name has 496 bytes", {},
         question(long_name(496), 1, 1), true, false, NAME_TOO_LONG},
        // The name comes from anyone: its bytes reach the terminal escaped.
        {"control bytes of the name escaped on the question line", {}, question(control_name, 1, 1), true, true,
         "Question: \\027]0;pwned\\007\\010\\127.x\\195\\169. A IN\n"},
        {"zero byte only at offset 511", {}, long_name(500), true, false, TOO_LONG},
        {"QTYPE 16, TXT", {}, question(EXAMPLE_COM, 16, 1), true, false, UNSUPPORTED},
        {"QTYPE 255, ANY", {}, question(EXAMPLE_COM, 255, 1), true, false, UNSUPPORTED},
        {"QTYPE 3", {}, question(EXAMPLE_COM, 3, 1), true, false, UNSUPPORTED},
        {"QCLASS 3, CH", {}, question(EXAMPLE_COM, 1, 3), true, false, UNSUPPORTED},
        {"QCLASS 255, ANY", {}, question(EXAMPLE_COM, 1, 255), true, false, UNSUPPORTED},
        {"compression pointer as the whole name", {}, question({0xC0, 0x0C}, 1, 1), true, false, POINTER},
        {"compression pointer after a label", {}, question({1, 'a', 0xC0, 0x0C}, 1, 1), true, false, POINTER},
        {"label type 01 (length byte 0x40)", {}, question({0x40, 'a', 0}, 1, 1), true, false, POINTER},
        {"label type 10 (length byte 0x80)", {}, question({0x80, 'a', 0}, 1, 1), true, false, POINTER},
        {"labels that run past the end of the buffer", {}, labels_past_the_end(), true, false, PAST_END},
        // Its zero bytes are shown, each as \000.
        {"a zero byte inside a label does not end the name", {}, question(label_with_zero(), 1, 1), true, true,
         "Question: a" + repeated("\\000", 62) + ". A IN\n"},
    };
}

} // namespace

// valid_header and valid_request over a table of raw queries: the verdicts and
// exactly the lines that they print, with tracing off.
TEST(QueryChecks, VerdictsAndMessages)
{
    for (const auto& c : query_cases()) {
        SCOPED_TRACE(c.what);
        const message_buffer buffer = make_buffer(c.header, c.after_header);

        testing::internal::CaptureStderr();
        const bool header_valid = valid_header(buffer, narration{stderr});
        const std::string header_messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(header_valid, c.header_valid);
        EXPECT_EQ(header_messages, c.header_valid ? "" : c.messages);

        testing::internal::CaptureStderr();
        const bool valid = valid_request(buffer, narration{stderr});
        const std::string messages = testing::internal::GetCapturedStderr();
        EXPECT_EQ(valid, c.valid);
        EXPECT_EQ(messages, c.messages);
    }
}

TEST(QueryChecks, EverySupportedTypeIsLetThrough)
{
    const std::pair<std::uint16_t, const char*> types[] = {{1, "A"},    {2, "NS"},  {5, "CNAME"}, {6, "SOA"},
                                                           {12, "PTR"}, {15, "MX"}, {28, "AAAA"}};
    for (const auto& [code, text] : types) {
        SCOPED_TRACE(text);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(valid_request(make_buffer({}, question(EXAMPLE_COM, code, 1)), narration{stderr}));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string("Question: example.com. ") + text + " IN\n");
    }
}

TEST(QueryChecks, TracingNamesEachStep)
{
    struct trace_case {
        const char* what;
        header_fields header;
        bytes after_header;
        std::string messages;
    };
    const trace_case cases[] = {
        {"valid query", {}, question(EXAMPLE_COM, 15, 1),
         "Validating received buffer\nRebuilding domain name from binary format\n"
         "Question: example.com. MX IN\n"},
        {"bad header: no name is read", {0x0000}, question(EXAMPLE_COM, 15, 1),
         "Validating received buffer\n" + FLAGS},
        {"no terminator: no name is read", {}, bytes(500, 'a'), "Validating received buffer\n" + NOT_TERMINATED},
        {"pointer", {}, question({0xC0, 0x0C}, 1, 1),
         "Validating received buffer\nRebuilding domain name from binary format\n" + POINTER},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        valid_request(make_buffer(c.header, c.after_header), narration{stderr, true});
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.messages);
    }
}

namespace {

// Two UDP sockets on 127.0.0.1 at ports that the system picks.
struct socket_pair {
    int sender = -1;
    int receiver = -1;
    sockaddr_in receiver_address{};

    socket_pair()
    {
        sender = socket(AF_INET, SOCK_DGRAM, 0);
        receiver = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(sender, reinterpret_cast<sockaddr*>(&local), sizeof local);
        bind(receiver, reinterpret_cast<sockaddr*>(&local), sizeof local);
        socklen_t length = sizeof receiver_address;
        getsockname(receiver, reinterpret_cast<sockaddr*>(&receiver_address), &length);
        timeval limit{2, 0};
        setsockopt(receiver, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~socket_pair()
    {
        close(sender);
        close(receiver);
    }
    socket_pair(const socket_pair&) = delete;
    socket_pair& operator=(const socket_pair&) = delete;

    bytes receive() const
    {
        bytes b(600);
        const ssize_t n = recv(receiver, b.data(), b.size(), 0);
        b.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
        return b;
    }
};

} // namespace

// The error reply keeps the xid bytes as they stood in the query and reads
// them big-endian for the trace.
TEST(ErrorReply, BytesOnTheWireAndTrace)
{
    struct error_case {
        std::array<std::uint8_t, 2> xid;
        std::string trace;
        std::string dump;
    };
    const error_case cases[] = {
        {{0x00, 0x2A}, "Sending error packet for XID 42\n", "  002a 8181 0000 0000 0000 0000\n"},
        {{0xFF, 0xFE}, "Sending error packet for XID 65534\n", "  fffe 8181 0000 0000 0000 0000\n"},
    };
    socket_pair sockets;
    ASSERT_GE(sockets.sender, 0);
    ASSERT_GE(sockets.receiver, 0);
    const std::string peer = "127.0.0.1:" + std::to_string(ntohs(sockets.receiver_address.sin_port));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.trace);
        for (const std::uint8_t tracing : {0, 1}) {
            testing::internal::CaptureStderr();
            send_error(sockets.sender, c.xid, sockets.receiver_address, sizeof sockets.receiver_address,
                       narration{stderr, tracing != 0});
            const std::string printed = testing::internal::GetCapturedStderr();
            EXPECT_EQ(printed, (tracing ? c.trace : "") + "Sending response to " + peer + "\n" + c.dump + "\n");
            const bytes expected{c.xid[0], c.xid[1], 0x81, 0x81, 0, 0, 0, 0, 0, 0, 0, 0};
            EXPECT_EQ(sockets.receive(), expected);
        }
    }
}

namespace {

// Reads back what a temporary stream holds.
} // namespace

// The endpoint tells its work on the stream it is handed, standard error or
// not, and nothing where it is handed none.
TEST(EndpointNarration, GoesToTheStreamHanded)
{
    socket_pair sockets;
    ASSERT_GE(sockets.sender, 0);
    ASSERT_GE(sockets.receiver, 0);
    const std::string peer = "127.0.0.1:" + std::to_string(ntohs(sockets.receiver_address.sin_port));
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(valid_request(make_buffer({0x0000}, question(EXAMPLE_COM, 1, 1)), narration{stream}));
    send_error(sockets.sender, {0x00, 0x2A}, sockets.receiver_address, sizeof sockets.receiver_address,
               narration{stream, true});
    send_error(sockets.sender, {0x00, 0x2B}, sockets.receiver_address, sizeof sockets.receiver_address, narration{});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(test_helpers::stream_text(stream), FLAGS + "Sending error packet for XID 42\nSending response to " + peer +
                                       "\n  002a 8181 0000 0000 0000 0000\n\n");
    std::fclose(stream);
    // Told or not, both replies went out.
    EXPECT_EQ(sockets.receive().size(), 12u);
    EXPECT_EQ(sockets.receive().size(), 12u);
}
