// The page assembled: each message mapped by the protocol's own walk
// (map_dns_message, map_dhcp_message) under a heading that says where it
// came from.
#include "page_assembly.h"

#include <cstdio>
#include <ctime>

#include "escape.h"
#include "message_map.h"

namespace {

constexpr std::size_t TITLE_INPUTS = 4;

std::string count_words(std::size_t count, const char* one, const char* many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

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

void add_dump(map_page& page, const wire_input& input)
{
    const dump_reading& dump = input.dump;
    std::size_t dns = 0;
    for (const dump_message& message : dump.messages)
        dns += message.protocol == wire_protocol::dns;
    const std::size_t dhcp = dump.messages.size() - dns;
    std::string summary = input.name + ": the text of a run, " + count_words(dump.lines, "line", "lines") + ": " +
                          count_words(dump.messages.size(), "message", "messages");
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
    page.preface.push_back(std::move(summary));

    for (const dump_message& message : dump.messages) {
        map_section& section = page.sections.emplace_back();
        const std::string heading = message.heading.empty() ? "(no heading before the dump)"
                                                            : escape_bytes(message.heading);
        section.heading = std::to_string(page.sections.size()) + ". " + heading;
        const std::string lines = message.first_line == message.last_line
                                      ? "line " + std::to_string(message.first_line)
                                      : "lines " + std::to_string(message.first_line) + "-" +
                                            std::to_string(message.last_line);
        section.lines.push_back({input.name + ", " + lines, "", std::nullopt, ""});
        for (const std::string& note : message.notes)
            section.lines.push_back({note, "note", std::nullopt, ""});
        section.messages.push_back(
            map_message_of(message.protocol, message_heading(message.protocol), message.bytes));
    }
}

void add_capture(map_page& page, const wire_input& input, std::uint16_t port)
{
    const capture_reading& capture = input.capture;
    std::string summary = input.name + ": a capture of link type " + capture.link_name + ", " +
                          count_words(capture.frames, "frame", "frames") + ": " +
                          count_words(capture.datagrams.size(), "UDP datagram", "UDP datagrams") + " " +
                          port_words(port);
    if (capture.other_ports > 0)
        summary += "; " + count_words(capture.other_ports, "datagram", "datagrams") + " of other ports left out";
    if (capture.not_udp > 0)
        summary += "; " + count_words(capture.not_udp, "frame", "frames") + " not UDP over IP left out";
    page.preface.push_back(std::move(summary));
    if (capture.datagrams.empty() && port != 0)
        page.preface.push_back(input.name + ": no UDP datagram " + port_words(port) +
                               " is in it; -p PORT takes another port, -p 0 every port");
    for (const std::string& note : capture.notes)
        page.preface.push_back(input.name + ": " + note);

    for (const captured_datagram& kept : capture.datagrams) {
        const udp_datagram& datagram = kept.datagram;
        map_section& section = page.sections.emplace_back();
        section.heading = std::to_string(page.sections.size()) + ". frame " + std::to_string(kept.frame) + ", " +
                          format_capture_time(kept.seconds, kept.microseconds) + ": " + datagram.source + " port " +
                          std::to_string(datagram.source_port) + " to " + datagram.destination + " port " +
                          std::to_string(datagram.destination_port);
        section.lines.push_back({input.name + ", frame " + std::to_string(kept.frame) + ": a UDP datagram of " +
                                     count_words(datagram.payload.size(), "byte", "bytes") + ", read as " +
                                     protocol_name(kept.protocol) + " " + kept.protocol_reason,
                                 "", std::nullopt, ""});
        if (!datagram.cut.empty())
            section.lines.push_back({"not whole: " + datagram.cut, "note", std::nullopt, ""});
        section.messages.push_back(map_message_of(
            kept.protocol, message_heading(kept.protocol), datagram.payload));
    }
}

} // namespace

map_page assemble_page(const std::vector<wire_input>& inputs, std::uint16_t port)
{
    map_page page;
    page.title = page_title(inputs);
    for (const wire_input& input : inputs) {
        if (input.is_capture)
            add_capture(page, input, port);
        else
            add_dump(page, input);
    }
    return page;
}

std::size_t count_messages(const map_page& page)
{
    std::size_t count = 0;
    for (const map_section& section : page.sections)
        count += section.messages.size();
    return count;
}

std::string format_capture_time(std::int64_t seconds, std::uint32_t microseconds)
{
    const std::time_t when = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[64] = "(a time out of range)";
    if (gmtime_r(&when, &parts) != nullptr) {
        char day[40];
        std::strftime(day, sizeof day, "%Y-%m-%d %H:%M:%S", &parts);
        std::snprintf(text, sizeof text, "%s.%06u UTC", day, static_cast<unsigned>(microseconds % 1000000));
    }
    return text;
}
