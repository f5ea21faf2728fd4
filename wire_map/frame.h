// A captured frame read down to its UDP datagram: the link layer as the
// capture names it, IPv4 or IPv6, then UDP (RFC 768). Every header is read
// through the bounded reader; a frame cut short says where.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "protocol.h"

// The link-layer types read (libpcap's DLT_ values): loopback (DLT_NULL,
// DLT_LOOP), Ethernet (as `tshark -i lo` writes), Linux cooked (v1, v2) and
// raw IP. False for any other.
bool is_readable_link_type(int link_type);

enum class frame_outcome : std::uint8_t {
    datagram,   // a UDP datagram, its payload whole or cut short
    not_udp,    // not IP, or IP that does not carry UDP
    cut_short,  // the frame ends before its UDP header does
    fragment,   // a later fragment of an IP datagram (no UDP header of its own)
};

struct udp_datagram {
    std::string source;      // the address, as inet_ntop writes it
    std::string destination;
    std::uint16_t source_port = 0;
    std::uint16_t destination_port = 0;
    std::vector<std::uint8_t> payload;
    // Why the payload is not the whole datagram (the capture kept fewer
    // bytes, the first fragment of several); empty when it is whole.
    std::string cut;
};

struct frame_reading {
    frame_outcome outcome = frame_outcome::not_udp;
    udp_datagram datagram; // for outcome datagram
    std::string fault;     // for outcome cut_short: what is missing
};

// `captured`: the bytes the capture kept of the frame; `wire_length`: the
// frame's length on the wire (more where the capture kept less).
frame_reading read_frame(int link_type, std::span<const std::uint8_t> captured, std::size_t wire_length);

// DNS or DHCP for a datagram between these ports: the ports of DHCP (67,
// 68) or DNS (53) say; elsewhere (the user's port, which both programs
// serve on) the content does: a DHCP message has the magic cookie
// 99.130.83.99 at offset 236 (RFC 2131 3).
wire_protocol choose_protocol(std::uint16_t source_port, std::uint16_t destination_port,
                              std::span<const std::uint8_t> payload);
// The same, with what decided it in `why`: "by port 53", "by the DHCP magic
// cookie at offset 236", "with no DHCP magic cookie at offset 236".
wire_protocol choose_protocol(std::uint16_t source_port, std::uint16_t destination_port,
                              std::span<const std::uint8_t> payload, std::string& why);
