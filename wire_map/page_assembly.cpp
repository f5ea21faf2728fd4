// The page assembled: each message mapped by the protocol's own walk
// (map_dns_message, map_dhcp_message) under a heading that says where it
// came from.
#include "page_assembly.h"

#include <cstdio>
#include <ctime>

#include "escape.h"
#include "message_map.h"

namespace {

// Builds the page's text from inputs that have already been scanned once. The head comes from the
// counts that scan left in each input; the sections come from a second scan of the same images,
// whose callback maps one message, wraps it in a section and passes it to the sink at once. The
// sink carries the section number and the failure flag from input to input. Both passes need
// is_capture set and the same port as the first scan, or the head's counts and the sections would
// disagree.
constexpr std::size_t TITLE_INPUTS = 4;

// Just 1 takes the singular, so an empty count reads "0 messages".
std::string count_words(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Whatever is not dns goes to the DHCP walk, so a third protocol would need a case of its own
// here.
map_message map_message_of(wire_protocol protocol, std::string heading, std::span<const std::uint8_t> bytes)
{
    return protocol == wire_protocol::dns ? map_dns_message(std::move(heading), bytes)
                                          : map_dhcp_message(std::move(heading), bytes);
}

// The page gives each message's length beside its heading.
std::string message_heading(wire_protocol protocol)
{
    return std::string(protocol_name(protocol)) + " message";
}

std::string page_title(const std::vector<wire_input>& inputs)
{
    std::string title = "Byte map of ";
    for (std::size_t i = 0; i < inputs.size() && i < TITLE_INPUTS; ++i) {
        // " and " comes only before the last input of all: three give "a, b and c". With six, the
        // four named are joined by commas and " and 2 other inputs" closes the title.
        if (i > 0)
            title += i + 1 == inputs.size() ? " and " : ", ";
        title += inputs[i].name;
    }
    if (inputs.size() > TITLE_INPUTS)
        title += " and " + count_words(inputs.size() - TITLE_INPUTS, "other input", "other inputs");
    return title;
}

std::string port_words(std::uint16_t port)
{
    return port == 0 ? "of every port" : "to or from port " + std::to_string(port);
}

std::string dump_summary(const wire_input& input)
{
    const dump_reading& dump = input.dump;
    const std::size_t dns = dump.dns;
    // Taken messages are of two kinds, so 5 taken with 3 DNS leaves 2 DHCP. The counts are
    // unsigned: dns must not exceed taken, or this wraps.
    const std::size_t dhcp = dump.taken - dns;
    std::string summary = input.name + ": the text of a run, " + count_words(dump.lines, "line", "lines") + ": " +
                          count_words(dump.taken, "message", "messages");
    // Both counts can be zero, since main also accepts an input that holds record blocks alone;
    // the brackets are then left out.
    if (dns > 0 || dhcp > 0) {
        summary += " (";
        if (dns > 0)
            summary += std::to_string(dns) + " DNS from byte blocks" + (dhcp > 0 ? ", " : "");
        if (dhcp > 0)
            summary += std::to_string(dhcp) + " DHCP from hex rows";
        summary += ")";
    }
    if (dump.record_blocks > 0)
        summary += "; " + count_words(dump.record_blocks, "block", "blocks") +
                   " of one resource record each left out, each part of a response drawn whole";
    return summary;
}

void add_capture_summary(map_page_head& head, const wire_input& input, std::uint16_t port)
{
    const capture_reading& capture = input.capture;
    std::string summary = input.name + ": a capture of link type " + capture.link_name + ", " +
                          count_words(capture.frames, "frame", "frames") + ": " +
                          count_words(capture.taken, "UDP datagram", "UDP datagrams") + " " + port_words(port);
    if (capture.other_ports > 0)
        summary += "; " + count_words(capture.other_ports, "datagram", "datagrams") + " of other ports left out";
    if (capture.not_udp > 0)
        summary += "; " + count_words(capture.not_udp, "frame", "frames") + " not UDP over IP left out";
    head.preface.push_back(std::move(summary));
    // With port 0 no port was filtered out, so advice to try another would not help.
    if (capture.taken == 0 && port != 0)
        head.preface.push_back(input.name + ": no UDP datagram " + port_words(port) +
                               " is in it; -p PORT takes another port, -p 0 every port");
    for (const std::string& note : capture.notes)
        head.preface.push_back(input.name + ": " + note);
}

// The sections are numbered across the whole page, from 1.
struct section_sink {
    page_writer& writer;
    std::size_t written = 0;
    bool failed = false;

    void add(map_section& section, std::string heading)
    {
        section.heading = std::to_string(++written) + ". " + heading;
        // add_section stands before the || so that it is called even after an earlier failure. The
        // flag, once set, stays set, and a section that failed still uses up its number.
        failed = !add_section(writer, section) || failed;
    }
};

void write_dump_sections(section_sink& sink, const wire_input& input)
{
    // The lambda holds sink and input by reference, so it may run only while this call lasts.
    scan_dump_text(input.image, [&](dump_message& message) {
        map_section section;
        const std::string lines = message.first_line == message.last_line
                                      ? "line " + std::to_string(message.first_line)
                                      : "lines " + std::to_string(message.first_line) + "-" +
                                            std::to_string(message.last_line);
        section.lines.push_back({input.name + ", " + lines, "", std::nullopt, ""});
        // The notes are moved out, so message.notes must not be read after this loop.
        for (std::string& note : message.notes)
            section.lines.push_back({std::move(note), "note", std::nullopt, ""});
        section.messages.push_back(
            map_message_of(message.protocol, message_heading(message.protocol), message.bytes));
        // The heading is text from the input itself, so it is escaped before it reaches the page.
        sink.add(section, message.heading.empty() ? "(no heading before the dump)" : escape_bytes(message.heading));
    });
}

void write_capture_sections(section_sink& sink, const wire_input& input, std::uint16_t port)
{
    scan_capture(input.image, port, [&](captured_datagram& kept) {
        const udp_datagram& datagram = kept.datagram;
        map_section section;
        // The size is that of the bytes at hand; where the datagram was cut, the line added next
        // says why it is not whole.
        section.lines.push_back({input.name + ", frame " + std::to_string(kept.frame) + ": a UDP datagram of " +
                                     count_words(datagram.payload.size(), "byte", "bytes") + ", read as " +
                                     protocol_name(kept.protocol) + " " + kept.protocol_reason,
                                 "", std::nullopt, ""});
        if (!datagram.cut.empty())
            section.lines.push_back({"not whole: " + datagram.cut, "note", std::nullopt, ""});
        section.messages.push_back(map_message_of(kept.protocol, message_heading(kept.protocol), datagram.payload));
        sink.add(section, "frame " + std::to_string(kept.frame) + ", " +
                              format_capture_time(kept.seconds, kept.microseconds) + ": " + datagram.source +
                              " port " + std::to_string(datagram.source_port) + " to " + datagram.destination +
                              " port " + std::to_string(datagram.destination_port));
    });
}

} // namespace

map_page_head assemble_head(const std::vector<wire_input>& inputs, std::uint16_t port)
{
    map_page_head head;
    head.title = page_title(inputs);
    for (const wire_input& input : inputs) {
        // is_capture tells which of the input's two readings was filled in; the other still has
        // its defaults.
        if (input.is_capture)
            add_capture_summary(head, input, port);
        else
            head.preface.push_back(dump_summary(input));
    }
    return head;
}

bool write_sections(page_writer& writer, const std::vector<wire_input>& inputs, std::uint16_t port)
{
    // One sink serves all inputs: with 3 messages in the first and 2 in the second, the sections
    // run from 1 to 5.
    section_sink sink{writer};
    for (const wire_input& input : inputs) {
        if (input.is_capture)
            write_capture_sections(sink, input, port);
        else
            write_dump_sections(sink, input);
    }
    // A failed write does not stop the loop; the remaining inputs are still scanned, and the
    // failure is reported here.
    return !sink.failed;
}

std::string format_capture_time(std::int64_t seconds, std::uint32_t microseconds)
{
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm parts{};
    // This text stands where gmtime_r fails, as it does for a year too large for the tm field.
    char text[64] = "(a time out of range)";
    if (gmtime_r(&when, &parts) != nullptr) {
        char day[40];
        std::strftime(day, sizeof day, "%Y-%m-%d %H:%M:%S", &parts);
        // The fraction is padded to six digits, so 1500 microseconds print as .001500. The
        // remainder keeps it at six: 1000005 prints as .000005, with the extra second dropped and
        // not carried.
        std::snprintf(text, sizeof text, "%s.%06u UTC", day, static_cast<unsigned>(microseconds % 1000000));
    }
    return text;
}
