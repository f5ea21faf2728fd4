// Frames read down to UDP: each link type a capture of loopback may have,
// IPv4 and IPv6, and frames that end early, carry no UDP or are later
// fragments; DNS or DHCP by port and by the magic cookie.
#include <gtest/gtest.h>

#include <pcap/dlt.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"

namespace {

using bytes = std::vector<std::uint8_t>;

bytes operator+(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

bytes be16(std::size_t value)
{
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

const bytes PAYLOAD = {0x12, 0x34, 0x01, 0x00, 0x00, 0x01};

bytes udp(std::uint16_t source, std::uint16_t destination, const bytes& payload, std::size_t length = 0)
{
    return be16(source) + be16(destination) + be16(length ? length : payload.size() + 8) + be16(0) + payload;
}

// [45][tos][total][id][flags/offset][ttl][protocol][checksum][127.0.0.1][127.0.0.2]
bytes ipv4(const bytes& body, std::uint8_t protocol = 17, std::uint16_t fragment = 0)
{
    return bytes{0x45, 0} + be16(20 + body.size()) + be16(1) + be16(fragment) + bytes{64, protocol} + be16(0) +
           bytes{127, 0, 0, 1, 127, 0, 0, 2} + body;
}

bytes ipv6(const bytes& body, std::uint8_t next = 17)
{
    bytes loopback(16, 0);
    loopback[15] = 1;
    return bytes{0x60, 0, 0, 0} + be16(body.size()) + bytes{next, 64} + loopback + loopback + body;
}

bytes ethernet(std::uint16_t type, const bytes& body)
{
    return bytes(12, 0) + be16(type) + body;
}

frame_reading read_whole(int link_type, const bytes& frame)
{
    return read_frame(link_type, frame, frame.size());
}

TEST(Frame, EachLinkTypeGivesTheDatagram)
{
    struct link_case {
        const char* name;
        int link_type;
        bytes frame;
        const char* source;
    };
    const bytes v4 = ipv4(udp(5555, 4001, PAYLOAD));
    const bytes v6 = ipv6(udp(5555, 4001, PAYLOAD));
    const link_case cases[] = {
        {"Ethernet IPv4", DLT_EN10MB, ethernet(0x0800, v4), "127.0.0.1"},
        {"Ethernet IPv6", DLT_EN10MB, ethernet(0x86DD, v6), "::1"},
        {"Ethernet 802.1Q IPv4", DLT_EN10MB, bytes(12, 0) + be16(0x8100) + be16(5) + be16(0x0800) + v4, "127.0.0.1"},
        {"BSD loopback, little-endian AF_INET", DLT_NULL, bytes{2, 0, 0, 0} + v4, "127.0.0.1"},
        {"BSD loopback, big-endian AF_INET6 (30)", DLT_NULL, bytes{0, 0, 0, 30} + v6, "::1"},
        {"OpenBSD loopback", DLT_LOOP, bytes{0, 0, 0, 2} + v4, "127.0.0.1"},
        {"Linux cooked", DLT_LINUX_SLL, bytes(14, 0) + be16(0x0800) + v4, "127.0.0.1"},
        {"Linux cooked v2", 276, be16(0x86DD) + bytes(18, 0) + v6, "::1"},
        {"raw IP", DLT_RAW, v4, "127.0.0.1"},
        {"raw IPv6", DLT_IPV6, v6, "::1"},
        // Ethernet pads a short frame: IP's length holds.
        {"padded Ethernet", DLT_EN10MB, ethernet(0x0800, v4) + bytes(20, 0), "127.0.0.1"},
    };
    for (const link_case& c : cases) {
        const frame_reading reading = read_whole(c.link_type, c.frame);
        ASSERT_EQ(reading.outcome, frame_outcome::datagram) << c.name;
        EXPECT_EQ(reading.datagram.source, c.source) << c.name;
        EXPECT_EQ(reading.datagram.source_port, 5555) << c.name;
        EXPECT_EQ(reading.datagram.destination_port, 4001) << c.name;
        EXPECT_EQ(reading.datagram.payload, PAYLOAD) << c.name;
        EXPECT_EQ(reading.datagram.cut, "") << c.name;
    }
}

TEST(Frame, ExtensionHeadersOfIPv6AreWalked)
{
    // A hop-by-hop header of 8 bytes, then UDP.
    const bytes body = bytes{17, 0, 0, 0, 0, 0, 0, 0} + udp(53, 40000, PAYLOAD);
    const frame_reading reading = read_whole(DLT_RAW, ipv6(body, 0));
    ASSERT_EQ(reading.outcome, frame_outcome::datagram);
    EXPECT_EQ(reading.datagram.payload, PAYLOAD);
}

TEST(Frame, FramesThatAreNotUdpOrEndEarly)
{
    const bytes v4 = ipv4(udp(5555, 4001, PAYLOAD));
    EXPECT_EQ(read_whole(DLT_EN10MB, ethernet(0x0806, bytes(28, 0))).outcome, frame_outcome::not_udp); // ARP
    EXPECT_EQ(read_whole(DLT_EN10MB, ethernet(0x0800, ipv4(bytes(20, 0), 6))).outcome, frame_outcome::not_udp);
    EXPECT_EQ(read_whole(DLT_NULL, bytes{7, 0, 0, 0} + v4).outcome, frame_outcome::not_udp);
    EXPECT_EQ(read_whole(147, v4).outcome, frame_outcome::not_udp); // a link type not read
    EXPECT_EQ(read_whole(DLT_EN10MB, ethernet(0x0800, ipv4(udp(1, 2, PAYLOAD), 17, 0x0010))).outcome,
              frame_outcome::fragment);

    // Every length short of the UDP header's end: cut short, never read past.
    const bytes frame = ethernet(0x0800, v4);
    for (std::size_t kept = 0; kept < 14 + 20 + 8; ++kept) {
        const bytes start(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(kept));
        const frame_reading reading = read_frame(DLT_EN10MB, start, frame.size());
        EXPECT_EQ(reading.outcome, frame_outcome::cut_short) << kept;
        EXPECT_NE(reading.fault.find("the capture kept " + std::to_string(kept)), std::string::npos)
            << reading.fault;
    }
    const frame_reading header = read_whole(DLT_RAW, bytes{0x43, 0} + bytes(18, 0));
    EXPECT_EQ(header.outcome, frame_outcome::cut_short);
    EXPECT_NE(header.fault.find("malformed"), std::string::npos) << header.fault;
}

TEST(Frame, PayloadCutShortIsDrawnAsFarAsItGoes)
{
    const bytes frame = ethernet(0x0800, ipv4(udp(5555, 4001, PAYLOAD)));
    const frame_reading reading = read_frame(DLT_EN10MB, bytes(frame.begin(), frame.end() - 2), frame.size());
    ASSERT_EQ(reading.outcome, frame_outcome::datagram);
    EXPECT_EQ(reading.datagram.payload, bytes(PAYLOAD.begin(), PAYLOAD.end() - 2));
    EXPECT_EQ(reading.datagram.cut, "the frame is cut short: 4 bytes of the datagram's 6 bytes are in the capture "
                                    "(the capture kept 46 bytes of its 48 bytes)");

    // A UDP length past what IP carries is held to IP's.
    const frame_reading long_length = read_whole(DLT_RAW, ipv4(udp(5555, 4001, PAYLOAD, 100)));
    ASSERT_EQ(long_length.outcome, frame_outcome::datagram);
    EXPECT_EQ(long_length.datagram.payload, PAYLOAD);
    EXPECT_NE(long_length.datagram.cut.find("runs past the IP payload"), std::string::npos);
    // A UDP length short of its own header gives no payload.
    const frame_reading short_length = read_whole(DLT_RAW, ipv4(udp(5555, 4001, PAYLOAD, 4)));
    EXPECT_TRUE(short_length.datagram.payload.empty());
    EXPECT_NE(short_length.datagram.cut.find("shorter than the UDP header"), std::string::npos);
}

TEST(Frame, ProtocolByPortThenByTheMagicCookie)
{
    bytes dhcp(240, 0);
    dhcp[236] = 0x63;
    dhcp[237] = 0x82;
    dhcp[238] = 0x53;
    dhcp[239] = 0x63;
    EXPECT_EQ(choose_protocol(4001, 5555, dhcp), wire_protocol::dhcp);
    EXPECT_EQ(choose_protocol(4001, 5555, PAYLOAD), wire_protocol::dns);
    EXPECT_EQ(choose_protocol(4001, 5555, bytes(dhcp.begin(), dhcp.end() - 1)), wire_protocol::dns);
    EXPECT_EQ(choose_protocol(53, 5555, dhcp), wire_protocol::dns);
    EXPECT_EQ(choose_protocol(5555, 67, PAYLOAD), wire_protocol::dhcp);
    EXPECT_EQ(choose_protocol(68, 53, PAYLOAD), wire_protocol::dhcp);
    std::string why;
    choose_protocol(5555, 53, PAYLOAD, why);
    EXPECT_EQ(why, "by port 53");
    choose_protocol(4001, 5555, dhcp, why);
    EXPECT_EQ(why, "by the DHCP magic cookie at offset 236");
    choose_protocol(4001, 5555, PAYLOAD, why);
    EXPECT_EQ(why, "with no DHCP magic cookie at offset 236");
}

} // namespace

namespace {

// Bytes from a fixed seed, so that a failure comes back the same.
bytes noise(std::uint32_t& state, std::size_t count)
{
    bytes out(count);
    for (std::uint8_t& b : out) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(state >> 24);
    }
    return out;
}

TEST(Frame, AnyBytesOfAnyLinkTypeReadWithinTheFrame)
{
    // Frames of every link type read with headers that claim any length:
    // nothing is read past the bytes given (the sanitizer tree checks), and
    // a payload is never longer than the frame after its headers.
    std::uint32_t state = 29;
    const bytes v4 = ipv4(udp(5555, 4001, PAYLOAD));
    for (const int link_type : {DLT_NULL, DLT_LOOP, DLT_EN10MB, DLT_LINUX_SLL, 276, DLT_RAW, DLT_IPV4, DLT_IPV6}) {
        for (int round = 0; round < 2000; ++round) {
            bytes frame = noise(state, round % 120);
            // Half of them start as IP would, so that the IP and UDP
            // readers see lengths of every kind.
            if (round % 2 == 0 && frame.size() > 20) {
                frame[0] = round % 4 == 0 ? 0x45 : 0x60;
                frame[9] = 17;
                frame[6] = 17;
            }
            const frame_reading reading = read_frame(link_type, frame, frame.size() + round % 3);
            if (reading.outcome == frame_outcome::datagram) {
                EXPECT_LE(reading.datagram.payload.size(), frame.size());
            }
        }
    }
    EXPECT_EQ(read_whole(DLT_RAW, v4).datagram.payload, PAYLOAD);
}

} // namespace
