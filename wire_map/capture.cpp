// The capture reader: libpcap reads the file's records from memory; each
// frame is read down to UDP by read_frame.
#include "capture.h"

#include <pcap/pcap.h>

#include <cstdio>
#include <memory>

namespace {

struct pcap_closer {
    void operator()(pcap_t* handle) const { pcap_close(handle); }
};

// The image as a stream, opened by libpcap; null where libpcap does not
// take it for a capture.
std::unique_ptr<pcap_t, pcap_closer> open_image(std::span<const std::uint8_t> file)
{
    if (file.empty())
        return nullptr;
    // libpcap reads from a stream; the image is one already in memory, so
    // that a capture on standard input is read as one in a file.
    std::FILE* stream = fmemopen(const_cast<std::uint8_t*>(file.data()), file.size(), "rb");
    if (stream == nullptr)
        return nullptr;
    char error[PCAP_ERRBUF_SIZE] = {};
    std::unique_ptr<pcap_t, pcap_closer> handle(pcap_fopen_offline(stream, error));
    // Where libpcap refuses the stream, it leaves it to its caller.
    if (!handle)
        std::fclose(stream);
    return handle;
}

} // namespace

capture_reading scan_capture(std::span<const std::uint8_t> file, std::uint16_t port,
                             const std::function<void(captured_datagram&)>& each)
{
    capture_reading reading;
    const auto handle = open_image(file);
    if (!handle)
        return reading;
    reading.is_capture = true;
    const int link_type = pcap_datalink(handle.get());
    const char* name = pcap_datalink_val_to_name(link_type);
    const char* description = pcap_datalink_val_to_description(link_type);
    reading.link_name = (name ? std::string(name) : std::to_string(link_type)) +
                        (description ? std::string(" (") + description + ")" : "");
    if (!is_readable_link_type(link_type)) {
        reading.fault = "a capture of link type " + reading.link_name +
                        ", which is not loopback, Ethernet, Linux cooked or raw IP";
        return reading;
    }

    pcap_pkthdr* header = nullptr;
    const u_char* data = nullptr;
    for (int result; (result = pcap_next_ex(handle.get(), &header, &data)) != PCAP_ERROR_BREAK;) {
        if (result != 1) {
            // A file cut inside a record, a damaged block: what came before
            // stands.
            reading.notes.push_back("the capture cannot be read past frame " + std::to_string(reading.frames) + ": " +
                                    pcap_geterr(handle.get()));
            break;
        }
        ++reading.frames;
        const std::span<const std::uint8_t> captured(data, header->caplen);
        frame_reading frame = read_frame(link_type, captured, header->len);
        switch (frame.outcome) {
        case frame_outcome::not_udp:
            ++reading.not_udp;
            continue;
        case frame_outcome::cut_short:
            reading.notes.push_back("frame " + std::to_string(reading.frames) + " is left out: " + frame.fault);
            continue;
        case frame_outcome::fragment:
            reading.notes.push_back("frame " + std::to_string(reading.frames) +
                                    " is a later fragment of an IP datagram, left out (fragments are not put "
                                    "together again)");
            continue;
        case frame_outcome::datagram:
            break;
        }
        udp_datagram& datagram = frame.datagram;
        if (port != 0 && datagram.source_port != port && datagram.destination_port != port) {
            ++reading.other_ports;
            continue;
        }
        ++reading.taken;
        if (!each)
            continue;
        captured_datagram kept;
        kept.frame = reading.frames;
        kept.seconds = header->ts.tv_sec;
        kept.microseconds = static_cast<std::uint32_t>(header->ts.tv_usec);
        kept.protocol = choose_protocol(datagram.source_port, datagram.destination_port, datagram.payload,
                                        kept.protocol_reason);
        kept.datagram = std::move(datagram);
        each(kept);
    }
    return reading;
}

capture_reading read_capture(std::span<const std::uint8_t> file, std::uint16_t port)
{
    std::vector<captured_datagram> datagrams;
    capture_reading reading =
        scan_capture(file, port, [&datagrams](captured_datagram& kept) { datagrams.push_back(std::move(kept)); });
    reading.datagrams = std::move(datagrams);
    return reading;
}

bool is_capture_file(std::span<const std::uint8_t> file)
{
    return open_image(file) != nullptr;
}
