// wire-map: reads what a run of our programs printed, or a capture, and
// writes one page on which every byte of every message carries its field's
// name, value and RFC section.
//
//   wire-map [-o FILE] [-p PORT] [INPUT...]
//
// Status 0 when the page is written; 2 when nothing is (a refused command
// line, an input that cannot be read or holds no message, a page that
// cannot be written), after one line saying why.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "capture.h"
#include "command_line.h"
#include "descriptor.h"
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

    // A first reading of every input finds what the page's head says of it
    // and every input that is refused, before any of the page is written.
    port_choice ports{options.port, std::nullopt};
    std::uint16_t port = 0;
    std::vector<wire_input> inputs;
    for (const std::string& path : options.inputs) {
        wire_input& input = inputs.emplace_back();
        input.name = input_name(path);
        std::string fault;
        if (!read_input(path, input.image, fault))
            return refuse(input.name + ": " + fault);
        if (is_capture_file(input.image)) {
            const auto chosen = ports.port(fault);
            if (!chosen)
                return refuse(fault);
            port = *chosen;
            input.is_capture = true;
            input.capture = scan_capture(input.image, port, nullptr);
            if (!input.capture.fault.empty())
                return refuse(input.name + ": " + input.capture.fault);
            continue;
        }
        input.dump = scan_dump_text(input.image, nullptr);
        if (input.dump.taken == 0 && input.dump.record_blocks == 0)
            return refuse(input.name + ": not a capture file and no dump lines in it");
    }

    // The second reading writes the page as it maps each message: on
    // standard output, or into the file beside FILE, put in place once the
    // page is whole.
    unique_file stream;
    if (file) {
        const int fd = ::dup(file->fd.get());
        stream.reset(fd < 0 ? nullptr : ::fdopen(fd, "w"));
        if (!stream) {
            const std::string fault = std::strerror(errno);
            if (fd >= 0)
                ::close(fd);
            return refuse(page_fault(options.output, fault));
        }
    }
    page_writer writer;
    bool written = begin_page(writer, file ? stream.get() : stdout, assemble_head(inputs, port));
    written = written && write_sections(writer, inputs, port);
    written = end_page(writer) && written;
    const std::size_t messages = page_message_count(writer);
    const auto write_fault = [&writer]() {
        return page_error(writer) != 0 ? std::string(std::strerror(page_error(writer))) : "the write failed";
    };
    if (!file)
        return written ? 0 : refuse(page_fault(options.output, write_fault()));
    if (!written)
        return refuse(page_fault(options.output, write_fault()));
    if (std::fclose(stream.release()) != 0)
        return refuse(page_fault(options.output, std::strerror(errno)));
    std::string fault;
    if (!commit_report_file(*file, "", fault))
        return refuse(page_fault(options.output, fault));
    const std::string url = file_url(file->path);
    std::printf("wire-map: %zu %s drawn in %s; open it in any browser: %s\n", messages,
                messages == 1 ? "message" : "messages", escape_bytes(options.output).c_str(),
                url.empty() ? escape_bytes(file->path).c_str() : url.c_str());
    return 0;
}
