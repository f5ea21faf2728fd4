// Frames read down to UDP: the link header, the IP header (and IPv6's
// extension headers), the UDP header, each length checked against what the
// capture holds.
#include "frame.h"

#include <arpa/inet.h>
#include <pcap/dlt.h>

#include <algorithm>

#include "byte_reader.h"

#ifndef DLT_LINUX_SLL2
// Peels a captured frame layer by layer with one byte_reader that only moves forward, so each step
// must leave it exactly at the next header. read_link_header says which IP version follows,
// read_ipv4 or read_ipv6 fills an ip_part or returns a fault text, and read_frame then reads the
// UDP header and copies the payload. Frames that carry something else come back as a default
// frame_reading, broken ones through cut_short. choose_protocol is a separate step that works on
// ports and payload alone. The define names the link type where libpcap's headers do not, so that
// the switches below compile.
#define DLT_LINUX_SLL2 276
#endif

namespace {

constexpr std::uint16_t ETHERTYPE_IPV4 = 0x0800;
constexpr std::uint16_t ETHERTYPE_IPV6 = 0x86DD;
constexpr std::uint16_t ETHERTYPE_VLAN = 0x8100;
constexpr std::uint16_t ETHERTYPE_QINQ = 0x88A8;
constexpr std::uint8_t IP_PROTOCOL_UDP = 17;
constexpr std::size_t UDP_HEADER_LENGTH = 8;

// unknown is not a failure: the link header was read whole, but what follows is not IP, or not a
// family known here.
enum class network { unknown, ipv4, ipv6 };

// The address families a loopback header (DLT_NULL, DLT_LOOP) may give:
// AF_INET is 2 everywhere; AF_INET6 is 10 (Linux), 24, 28 or 30 (the BSDs,
// macOS), which is why a capture names the family as its own system has it.
network loopback_family(std::uint32_t family)
{
    if (family == 2)
        return network::ipv4;
    if (family == 10 || family == 24 || family == 28 || family == 30)
        return network::ipv6;
    return network::unknown;
}

// Other types, ARP for one, give unknown, and so does a VLAN type still standing after the two
// tags that read_link_header passes.
network ethertype_network(std::uint16_t type)
{
    if (type == ETHERTYPE_IPV4)
        return network::ipv4;
    if (type == ETHERTYPE_IPV6)
        return network::ipv6;
    return network::unknown;
}

// Serves malformed IP headers as well as short frames; the fault text tells them apart.
frame_reading cut_short(std::string fault)
{
    frame_reading reading;
    reading.outcome = frame_outcome::cut_short;
    reading.fault = std::move(fault);
    return reading;
}

// Moves past the link header to the network layer; false where the frame
// ends inside it.
bool read_link_header(int link_type, byte_reader& reader, network& found)
{
    std::span<const std::uint8_t> skipped;
    switch (link_type) {
    case DLT_NULL: {
        // [family, 4 bytes in the capturing host's byte order]
        std::uint32_t family = 0;
        if (!read_u32_le(reader, family))
            return false;
        found = loopback_family(family);
        // A big-endian host writes family 2 as 00 00 00 02, read above as 0x02000000; swapping the
        // bytes gives 2 again. The two readings cannot be confused, as every known family fits in
        // one byte.
        if (found == network::unknown)
            found = loopback_family((family >> 24) | ((family >> 8) & 0xFF00) | ((family << 8) & 0xFF0000) |
                                    (family << 24));
        return true;
    }
    case DLT_LOOP: {
        // [family, 4 bytes big-endian]
        std::uint32_t family = 0;
        if (!read_u32_be(reader, family))
            return false;
        found = loopback_family(family);
        return true;
    }
    case DLT_EN10MB: {
        // [destination 6][source 6][(802.1Q tag 4)...][ethertype 2]
        std::uint16_t type = 0;
        if (!read_bytes(reader, 12, skipped) || !read_u16_be(reader, type))
            return false;
        // Each pass skips a tag's 2 bytes of control data and reads the type behind it. With one
        // tag, 0x8100 stands at offset 12 and the real type at 16, which leaves the reader at 18,
        // where the IP header starts.
        for (int tags = 0; tags < 2 && (type == ETHERTYPE_VLAN || type == ETHERTYPE_QINQ); ++tags)
            if (!read_bytes(reader, 2, skipped) || !read_u16_be(reader, type))
                return false;
        found = ethertype_network(type);
        return true;
    }
    case DLT_LINUX_SLL: {
        // [packet type 2][ARPHRD 2][address length 2][address 8][protocol 2]
        std::uint16_t type = 0;
        if (!read_bytes(reader, 14, skipped) || !read_u16_be(reader, type))
            return false;
        found = ethertype_network(type);
        return true;
    }
    case DLT_LINUX_SLL2: {
        // [protocol 2][reserved 2][interface 4][ARPHRD 2][type 1][length 1][address 8]
        std::uint16_t type = 0;
        // The protocol comes first here, so the remaining 18 of the header's 20 bytes are skipped
        // after it; without that the IP header would be read from the wrong place.
        if (!read_u16_be(reader, type) || !read_bytes(reader, 18, skipped))
            return false;
        found = ethertype_network(type);
        return true;
    }
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6: {
        // No link header: the IP version is the first nibble.
        std::uint8_t first = 0;
        // Only peeked at, because this byte belongs to the IP header, which read_ipv4 and
        // read_ipv6 read from its start.
        if (!peek_u8(reader, first))
            return false;
        found = first >> 4 == 4 ? network::ipv4 : first >> 4 == 6 ? network::ipv6 : network::unknown;
        return true;
    }
    default:
        // The same false as for a frame that ends too early; read_frame tells the two apart with
        // is_readable_link_type.
        return false;
    }
}

std::string address_text(int family, std::span<const std::uint8_t> bytes)
{
    // INET6_ADDRSTRLEN has room for either family's text and its final null. inet_ntop takes no
    // length for the input, so callers must pass exactly 4 or 16 bytes.
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(family, bytes.data(), text, sizeof text) == nullptr)
        return "?";
    return text;
}

// Where the UDP header starts and how long the IP payload is said to be.
struct ip_part {
    std::string source;
    std::string destination;
    bool udp = false;
    // Such a fragment starts in the middle of the datagram and has no UDP header to read.
    bool later_fragment = false;
    bool first_fragment = false; // more fragments follow this one
    // Counts the UDP header and what follows it, without IPv4 options or IPv6 extension headers.
    std::size_t payload_length = 0; // as the IP header says
};

// [version/IHL][TOS][total length 2][id 2][flags/fragment offset 2][TTL]
// [protocol][checksum 2][source 4][destination 4][options] (RFC 791 3.1)
std::optional<std::string> read_ipv4(byte_reader& reader, ip_part& ip)
{
    const std::size_t start = reader.position;
    std::uint8_t version_ihl = 0;
    std::uint8_t ignored = 0;
    std::uint16_t total = 0;
    std::uint16_t id = 0;
    std::uint16_t fragment = 0;
    std::uint8_t protocol = 0;
    std::uint16_t checksum = 0;
    std::span<const std::uint8_t> source;
    std::span<const std::uint8_t> destination;
    if (!read_u8(reader, version_ihl) || !read_u8(reader, ignored) || !read_u16_be(reader, total) ||
        !read_u16_be(reader, id) || !read_u16_be(reader, fragment) || !read_u8(reader, ignored) ||
        !read_u8(reader, protocol) || !read_u16_be(reader, checksum) || !read_bytes(reader, 4, source) ||
        !read_bytes(reader, 4, destination))
        return "the frame ends inside its IPv4 header";
    // The low nibble counts 4-byte words: 0x45 gives 5 * 4 = 20, the least allowed, and 0x4F gives
    // 60.
    const std::size_t header = std::size_t{version_ihl & 0x0Fu} * 4;
    if (version_ihl >> 4 != 4 || header < 20)
        return "its IPv4 header is malformed (version " + std::to_string(version_ihl >> 4) + ", header length " +
               std::to_string(header) + ")";
    // Keeps the unsigned subtraction for payload_length below from wrapping round.
    if (total < header)
        return "its IPv4 total length " + std::to_string(total) + " is shorter than its header";
    std::span<const std::uint8_t> options;
    // 20 bytes are read by now, so a header of 24 leaves 4 bytes of options to pass. The check for
    // at least 20 above keeps this difference from going below zero.
    if (!read_bytes(reader, header - (reader.position - start), options))
        return "the frame ends inside its IPv4 header";
    ip.source = address_text(AF_INET, source);
    ip.destination = address_text(AF_INET, destination);
    ip.udp = protocol == IP_PROTOCOL_UDP;
    // The low 13 bits are the offset in units of 8 bytes, and 0x2000 says that more fragments
    // follow. 0x2000 is thus a first fragment, 0x20B9 a later one at 185 * 8 = 1480, and 0x4000
    // (don't fragment) neither.
    ip.later_fragment = (fragment & 0x1FFF) != 0;
    ip.first_fragment = !ip.later_fragment && (fragment & 0x2000) != 0;
    ip.payload_length = total - header;
    return std::nullopt;
}

// [version/class/label 4][payload length 2][next header][hop limit]
// [source 16][destination 16] (RFC 8200 3), then the extension headers up
// to UDP.
std::optional<std::string> read_ipv6(byte_reader& reader, ip_part& ip)
{
    std::span<const std::uint8_t> first;
    std::uint16_t payload = 0;
    std::uint8_t next = 0;
    std::uint8_t hops = 0;
    std::span<const std::uint8_t> source;
    std::span<const std::uint8_t> destination;
    if (!read_bytes(reader, 4, first) || !read_u16_be(reader, payload) || !read_u8(reader, next) ||
        !read_u8(reader, hops) || !read_bytes(reader, 16, source) || !read_bytes(reader, 16, destination))
        return "the frame ends inside its IPv6 header";
    if (first[0] >> 4 != 6)
        return "its IPv6 header is malformed (version " + std::to_string(first[0] >> 4) + ")";
    ip.source = address_text(AF_INET6, source);
    ip.destination = address_text(AF_INET6, destination);
    // The payload length counts the extension headers too, so each one passed is taken off until
    // only the UDP part is left.
    std::size_t left = payload;
    // Hop-by-hop (0), routing (43), destination options (60): [next][length
    // in 8 bytes, less one][...]; fragment (44): [next][0][offset/M 2][id 4].
    for (int headers = 0; headers < 8 && (next == 0 || next == 43 || next == 60 || next == 44); ++headers) {
        const std::size_t start = reader.position;
        std::uint8_t following = 0;
        std::uint8_t length = 0;
        if (!read_u8(reader, following) || !read_u8(reader, length))
            return "the frame ends inside an IPv6 extension header";
        // A length byte of 0 means 8 bytes, 1 means 16.
        std::size_t size = (std::size_t{length} + 1) * 8;
        if (next == 44) {
            std::uint16_t offset = 0;
            if (!read_u16_be(reader, offset))
                return "the frame ends inside an IPv6 extension header";
            // A fragment header has a fixed size, and its second byte is reserved, so the size
            // worked out above is replaced.
            size = 8;
            // The offset sits in the top 13 bits, so masking off the low three gives it in bytes:
            // 0x0001 is a first fragment with more to come, 0x05A9 a later one at 1448.
            ip.later_fragment = (offset & 0xFFF8) != 0;
            ip.first_fragment = !ip.later_fragment && (offset & 1) != 0;
        }
        std::span<const std::uint8_t> rest;
        // Two bytes of this header are read so far, or four of a fragment header; the rest is
        // passed so that the next header starts at the reader.
        if (!read_bytes(reader, size - (reader.position - start), rest))
            return "the frame ends inside an IPv6 extension header";
        // Must come before the subtraction, which would otherwise wrap to a huge length.
        if (size > left)
            return "its IPv6 extension headers run past its payload length";
        left -= size;
        next = following;
    }
    ip.udp = next == IP_PROTOCOL_UDP;
    ip.payload_length = left;
    return std::nullopt;
}

std::string count_words(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

} // namespace

// Must list the same types as read_link_header's switch. A type handled there but left out here
// would have its short frames reported as not UDP instead of cut short.
bool is_readable_link_type(int link_type)
{
    switch (link_type) {
    case DLT_NULL:
    case DLT_LOOP:
    case DLT_EN10MB:
    case DLT_LINUX_SLL:
    case DLT_LINUX_SLL2:
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
        return true;
    default:
        return false;
    }
}

frame_reading read_frame(int link_type, std::span<const std::uint8_t> captured, std::size_t wire_length)
{
    // Tells a frame that the capture trimmed from one that was short on the wire; `kept` stays
    // empty for the latter and is added to the fault texts.
    const bool kept_less = wire_length > captured.size();
    const std::string kept = kept_less ? " (the capture kept " + count_words(captured.size()) + " of its " +
                                             count_words(wire_length) + ")"
                                       : "";
    byte_reader reader{captured};
    network found = network::unknown;
    if (!read_link_header(link_type, reader, found))
        return is_readable_link_type(link_type) ? cut_short("the frame ends inside its link header" + kept)
                                                : frame_reading{};
    if (found == network::unknown)
        return {};
    ip_part ip;
    const auto fault = found == network::ipv4 ? read_ipv4(reader, ip) : read_ipv6(reader, ip);
    if (fault)
        return cut_short(*fault + kept);
    // Tested before the fragment flags, so fragments of other protocols count as not UDP.
    if (!ip.udp)
        return {};
    frame_reading reading;
    // Has to come before the UDP header is read, or payload bytes would be taken for ports and a
    // length.
    if (ip.later_fragment) {
        reading.outcome = frame_outcome::fragment;
        return reading;
    }
    // [source port 2][destination port 2][length 2][checksum 2] (RFC 768)
    udp_datagram& datagram = reading.datagram;
    std::uint16_t length = 0;
    std::uint16_t checksum = 0;
    // The ports go straight into `reading`, but on failure cut_short returns a fresh one, so no
    // half-read datagram gets out.
    if (!read_u16_be(reader, datagram.source_port) || !read_u16_be(reader, datagram.destination_port) ||
        !read_u16_be(reader, length) || !read_u16_be(reader, checksum))
        return cut_short("the frame ends inside its UDP header" + kept);
    datagram.source = std::move(ip.source);
    datagram.destination = std::move(ip.destination);
    reading.outcome = frame_outcome::datagram;

    // The payload: as long as the UDP header says, within what IP carries
    // (an Ethernet frame may be padded past it) and what the capture kept.
    std::size_t said = length >= UDP_HEADER_LENGTH ? length - UDP_HEADER_LENGTH : 0;
    if (length < UDP_HEADER_LENGTH)
        datagram.cut = "its UDP length " + std::to_string(length) + " is shorter than the UDP header";
    const std::size_t carried = ip.payload_length >= UDP_HEADER_LENGTH ? ip.payload_length - UDP_HEADER_LENGTH : 0;
    // With 3000 bytes said and 1472 carried, the payload is held to 1472 and the text names both.
    // `cut` holds a single reason, so a later assignment replaces an earlier one.
    if (ip.first_fragment) {
        datagram.cut = "it is the first fragment of an IP datagram, which is not put together again here: " +
                       count_words(std::min(said, carried)) + " of " + count_words(said);
        said = std::min(said, carried);
    } else if (said > carried) {
        datagram.cut = "its UDP length " + std::to_string(length) + " runs past the IP payload";
        said = carried;
    }
    std::span<const std::uint8_t> payload;
    // The smaller of the two keeps padding out: a 60-byte Ethernet frame with 10 bytes of payload
    // has 18 left after the UDP header, and 10 are taken. It also keeps read_bytes within the
    // frame, which is why its result is not tested.
    const std::size_t present = std::min(said, remaining(reader));
    read_bytes(reader, present, payload);
    // Copied, so the datagram does not depend on the captured bytes once this returns.
    datagram.payload.assign(payload.begin(), payload.end());
    if (present < said)
        datagram.cut = "the frame is cut short: " + count_words(present) + " of the datagram's " +
                       count_words(said) + " are in the capture" + kept;
    return reading;
}

wire_protocol choose_protocol(std::uint16_t source_port, std::uint16_t destination_port,
                              std::span<const std::uint8_t> payload, std::string& why)
{
    // The order settles mixed pairs: between ports 53 and 68 the answer is DHCP, by port 68.
    // Either side's port is enough, so requests and replies are judged alike.
    for (const std::uint16_t port : {std::uint16_t{67}, std::uint16_t{68}, std::uint16_t{53}}) {
        if (source_port == port || destination_port == port) {
            why = "by port " + std::to_string(port);
            return port == 53 ? wire_protocol::dns : wire_protocol::dhcp;
        }
    }
    // Without a known port the payload decides. The cookie takes bytes 236 to 239, so a payload
    // under 240 bytes cannot hold it and is taken for DNS.
    byte_reader reader{payload, 236};
    std::uint32_t cookie = 0;
    if (read_u32_be(reader, cookie) && cookie == 0x63825363) {
        why = "by the DHCP magic cookie at offset 236";
        return wire_protocol::dhcp;
    }
    why = "with no DHCP magic cookie at offset 236";
    return wire_protocol::dns;
}

// For callers that need no reason; it goes through the other overload, so both always agree.
wire_protocol choose_protocol(std::uint16_t source_port, std::uint16_t destination_port,
                              std::span<const std::uint8_t> payload)
{
    std::string why;
    return choose_protocol(source_port, destination_port, payload, why);
}
