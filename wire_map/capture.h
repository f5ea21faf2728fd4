// A capture file, pcap or pcapng, read with libpcap: every UDP datagram to
// or from a port, in the capture's order, with its time and ports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "frame.h"
#include "protocol.h"

struct captured_datagram {
    std::size_t frame = 0; // its number in the capture, from 1, as Wireshark counts
    std::int64_t seconds = 0;      // the time the capture gives it, since 1970, UTC
    std::uint32_t microseconds = 0;
    udp_datagram datagram;
    wire_protocol protocol = wire_protocol::dns;
    std::string protocol_reason; // what decided the protocol ("by port 53")
};

struct capture_reading {
    bool is_capture = false; // libpcap opened it; otherwise nothing else is set
    std::string fault;       // a capture that cannot be read (its link type); empty: read
    std::string link_name;   // "EN10MB (Ethernet)", as libpcap names the link type
    std::size_t frames = 0;
    std::vector<captured_datagram> datagrams; // read_capture's; scan_capture keeps none
    std::size_t taken = 0;                    // the datagrams of the port, kept or not
    std::size_t not_udp = 0;     // frames that are not UDP over IP
    std::size_t other_ports = 0; // UDP datagrams of other ports
    // Frames cut short before their UDP header, later fragments, and where
    // the file itself ends inside a frame.
    std::vector<std::string> notes;
};

// Whether libpcap takes the file image for a capture.
bool is_capture_file(std::span<const std::uint8_t> file);

// The file image `file` read as a capture; `port` 0 takes every port.
capture_reading read_capture(std::span<const std::uint8_t> file, std::uint16_t port);
// The same, each datagram handed to `each` as it is read and then dropped
// (`each` may move from it; none: the datagrams are only counted).
capture_reading scan_capture(std::span<const std::uint8_t> file, std::uint16_t port,
                             const std::function<void(captured_datagram&)>& each);
