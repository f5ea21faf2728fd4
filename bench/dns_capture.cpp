// A capture of DNS traffic for the wire-map benchmark, made from a mappings
// file by the DNS core itself: for each record of the table in turn, the A
// (or the record's own type) query for its owner name, then the response
// that quorin's lookup and response builder give it, as UDP datagrams over
// IPv4 between 127.0.0.1 ports, in Ethernet frames with zero addresses (as
// `tshark -i lo` writes them), written with libpcap's pcap_dump.
//
//   bench_dns_capture MAPPINGS COUNT PORT OUT.pcap
//
// COUNT datagrams in all: queries to PORT and their responses from it,
// alternating, 100 microseconds apart. Status 0 when the capture is
// written; 1 when the table does not load or the file cannot be written;
// 2 on a wrong command line.
#include <pcap/pcap.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_reader.h"
#include "domain.h"
#include "lookup.h"
#include "message.h"
#include "narration.h"
#include "record_table.h"
#include "response.h"

namespace {

constexpr std::uint16_t ETHERTYPE_IPV4 = 0x0800;
constexpr std::uint8_t IP_PROTOCOL_UDP = 17;
constexpr std::uint32_t LOOPBACK = 0x7f000001; // 127.0.0.1
constexpr std::uint16_t FIRST_CLIENT_PORT = 40000;
constexpr std::uint16_t CLIENT_PORTS = 1000;

void append_u16(std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    bytes.push_back(static_cast<std::uint8_t>(value >> 8));
    bytes.push_back(static_cast<std::uint8_t>(value));
}

void append_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    append_u16(bytes, static_cast<std::uint16_t>(value >> 16));
    append_u16(bytes, static_cast<std::uint16_t>(value));
}

// The header checksum of RFC 791 3.1 over `header`, its checksum field zero.
std::uint16_t ip_checksum(std::span<const std::uint8_t> header)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < header.size(); i += 2)
        sum += static_cast<std::uint32_t>(header[i] << 8 | header[i + 1]);
    while (sum > 0xffff)
        sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

//   [Ethernet: destination, source, type][IPv4 header][UDP header][payload]
// The UDP checksum is left zero, which RFC 768 lets IPv4 mean "none".
std::vector<std::uint8_t> udp_frame(std::uint16_t source_port, std::uint16_t destination_port,
                                    std::span<const std::uint8_t> payload, std::uint16_t ip_id)
{
    constexpr std::size_t IP_HEADER = 20;
    constexpr std::size_t UDP_HEADER = 8;
    std::vector<std::uint8_t> frame(12, 0);
    append_u16(frame, ETHERTYPE_IPV4);
    const std::size_t ip_start = frame.size();
    frame.push_back(0x45); // version 4, 5 words of header
    frame.push_back(0);
    append_u16(frame, static_cast<std::uint16_t>(IP_HEADER + UDP_HEADER + payload.size()));
    append_u16(frame, ip_id);
    append_u16(frame, 0x4000); // don't fragment
    frame.push_back(64);       // time to live
    frame.push_back(IP_PROTOCOL_UDP);
    append_u16(frame, 0); // checksum, filled below
    append_u32(frame, LOOPBACK);
    append_u32(frame, LOOPBACK);
    const std::uint16_t checksum = ip_checksum(std::span(frame).subspan(ip_start, IP_HEADER));
    frame[ip_start + 10] = static_cast<std::uint8_t>(checksum >> 8);
    frame[ip_start + 11] = static_cast<std::uint8_t>(checksum);
    append_u16(frame, source_port);
    append_u16(frame, destination_port);
    append_u16(frame, static_cast<std::uint16_t>(UDP_HEADER + payload.size()));
    append_u16(frame, 0);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

struct capture_writer {
    pcap_t* handle = nullptr;
    pcap_dumper_t* dumper = nullptr;
    std::uint64_t microseconds = 1767225600ull * 1000000; // 2026-01-01 00:00 UTC
    std::size_t written = 0;

    void write(std::span<const std::uint8_t> frame)
    {
        pcap_pkthdr header{};
        header.ts.tv_sec = static_cast<time_t>(microseconds / 1000000);
        header.ts.tv_usec = static_cast<suseconds_t>(microseconds % 1000000);
        header.caplen = static_cast<bpf_u_int32>(frame.size());
        header.len = header.caplen;
        pcap_dump(reinterpret_cast<u_char*>(dumper), &header, frame.data());
        microseconds += 100;
        ++written;
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: bench_dns_capture MAPPINGS COUNT PORT OUT.pcap\n");
        return 2;
    }
    char* count_end = nullptr;
    char* port_end = nullptr;
    const unsigned long count = std::strtoul(argv[2], &count_end, 10);
    const unsigned long port = std::strtoul(argv[3], &port_end, 10);
    if (count == 0 || *count_end != '\0' || port == 0 || port > 65535 || *port_end != '\0') {
        std::fprintf(stderr, "bench_dns_capture: COUNT and PORT are whole numbers above 0, PORT at most 65535\n");
        return 2;
    }
    const auto records = build_lookup_table(argv[1], narration{stderr});
    if (!records || records->entries.empty()) {
        std::fprintf(stderr, "bench_dns_capture: %s holds no records to ask for\n", argv[1]);
        return 1;
    }
    capture_writer capture;
    capture.handle = pcap_open_dead(DLT_EN10MB, 65535);
    capture.dumper = capture.handle ? pcap_dump_open(capture.handle, argv[4]) : nullptr;
    if (!capture.dumper) {
        std::fprintf(stderr, "bench_dns_capture: cannot write %s: %s\n", argv[4],
                     capture.handle ? pcap_geterr(capture.handle) : "no pcap handle");
        return 1;
    }
    const auto server_port = static_cast<std::uint16_t>(port);
    for (std::size_t i = 0; capture.written < count; ++i) {
        const resource_record record = get_record(*records, records->entries[i % records->entries.size()]);
        // XID 1 asks for the dummy answer; every other one is a lookup.
        const auto xid = static_cast<std::uint16_t>(2 + i % 65000);
        const auto client = static_cast<std::uint16_t>(FIRST_CLIENT_PORT + i % CLIENT_PORTS);

        //   [header: xid, flags RD, qdcount 1][name][QTYPE][QCLASS IN]
        message_buffer buffer{};
        write_header(buffer, dns_header{xid, FLAG_RD, 1, 0, 0, 0});
        byte_writer writer{buffer, HEADER_LENGTH};
        const std::uint16_t type = record.type;
        if (!write_bytes(writer, record.name) || !write_u16_be(writer, type) || !write_u16_be(writer, CLASS_IN)) {
            std::fprintf(stderr, "bench_dns_capture: record %zu does not fit a question\n", i);
            return 1;
        }
        const std::size_t question_end = writer.position;
        capture.write(udp_frame(client, server_port, std::span(buffer).first(question_end),
                                static_cast<std::uint16_t>(2 * i)));
        if (capture.written == count)
            break;
        const lookup_result result = lookup(*records, record.name, type, true);
        const std::size_t length = build_response(buffer, question_end, type, result);
        capture.write(udp_frame(server_port, client, std::span(buffer).first(length),
                                static_cast<std::uint16_t>(2 * i + 1)));
    }
    pcap_dump_close(capture.dumper);
    pcap_close(capture.handle);
    return 0;
}
