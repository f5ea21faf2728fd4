// wire-map: reads what a run of our programs printed, or a capture, and
// writes one page on which every byte of every message carries its field's
// name, value and RFC section.
//
//   wire-map [-o FILE] [-p PORT] [INPUT...]
//
// Status 0 when the page is written; 2 when nothing is (a refused command
// line, an input that cannot be read or holds no message, a page that
// cannot be written), after one line saying why.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "capture.h"
#include "command_line.h"
#include "dump_text.h"
#include "escape.h"
#include "input_file.h"
#include "page.h"
#include "page_assembly.h"
#include "port.h"
#include "report_file.h"

namespace {

constexpr int STATUS_REFUSED = 2;

int refuse(const std::string& line)
{
    std::fprintf(stderr, "%s\n", line.c_str());
    return STATUS_REFUSED;
}

std::string page_fault(const std::string& output, const std::string& fault)
{
    return "ERROR: cannot write the page to " +
           (output == "-" ? std::string("standard output") : escape_bytes(output)) + ": " + fault;
}

// The port a capture's datagrams are taken for: -p's, else the user's.
// Found once, where a capture first needs it.
struct port_choice {
    std::optional<std::uint16_t> given;
    std::optional<user_port> found;

    std::optional<std::uint16_t> port(std::string& fault)
    {
        if (given)
            return given;
        if (!found)
            found = get_port();
        if (!found->port)
            fault = "ERROR: " + explain_missing_port(*found) + "; -p PORT names the port (-p 0: every port)";
        return found->port;
    }
};

} // namespace

int main(int argc, char** argv)
{
    wire_map_options options;
    if (!get_wire_map_args(argc, argv, options)) {
        wire_map_usage(stderr);
        return STATUS_REFUSED;
    }
    if (options.help) {
        wire_map_usage(stdout);
        return 0;
    }
    if (options.inputs.empty())
        options.inputs.emplace_back("-");

    // The page's file is checked before any input is read; the page goes
    // into a file beside it, renamed over it once written whole.
    std::optional<report_file> file;
    if (options.output != "-") {
        std::string fault;
        file = open_report_file(options.output, fault);
        if (!file)
            return refuse(page_fault(options.output, fault));
    }

    port_choice ports{options.port, std::nullopt};
    std::uint16_t port = 0;
    std::vector<wire_input> inputs;
    for (const std::string& path : options.inputs) {
        wire_input& input = inputs.emplace_back();
        input.name = input_name(path);
        std::vector<std::uint8_t> bytes;
        std::string fault;
        if (!read_input(path, bytes, fault))
            return refuse(input.name + ": " + fault);
        if (is_capture_file(bytes)) {
            const auto chosen = ports.port(fault);
            if (!chosen)
                return refuse(fault);
            port = *chosen;
            input.is_capture = true;
            input.capture = read_capture(bytes, port);
            if (!input.capture.fault.empty())
                return refuse(input.name + ": " + input.capture.fault);
            continue;
        }
        input.dump = read_dump_text(bytes);
        if (input.dump.messages.empty() && input.dump.record_blocks == 0)
            return refuse(input.name + ": not a capture file and no dump lines in it");
    }

    const map_page page = assemble_page(inputs, port);
    const std::size_t messages = count_messages(page);
    if (!file) {
        if (!write_page(stdout, page))
            return refuse(page_fault(options.output, "the write failed"));
        return 0;
    }
    std::string fault;
    if (!commit_report_file(*file, render_page(page), fault))
        return refuse(page_fault(options.output, fault));
    const std::string url = file_url(file->path);
    std::printf("wire-map: %zu %s drawn in %s; open it in any browser: %s\n", messages,
                messages == 1 ? "message" : "messages", escape_bytes(options.output).c_str(),
                url.empty() ? escape_bytes(file->path).c_str() : url.c_str());
    return 0;
}
