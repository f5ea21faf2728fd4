// The command line of wire-map, read with getopt; every value is checked
// whole, so that "-p 53x" is refused rather than half read.
#include "command_line.h"

#include <unistd.h>

#include <cstring>

#include "escape.h"
#include "options.h"

namespace {

// Turns argv into a wire_map_options. The getopt loop stores each option as it meets it, then the
// words left from optind on become the inputs; any fault goes through refuse, which prints one
// line and yields the false that is returned. The options are complete only after true without
// help, since a refusal or -h leaves what was stored so far. The leading colon makes getopt return
// ':' for a missing value and '?' for an unknown option, and both reach the default case.
constexpr const char* OPTION_STRING = ":o:p:h";
constexpr long MOST_PORT = 65535;

bool refuse(const std::string& reason)
{
    std::fprintf(stderr, "wire-map: %s\n", reason.c_str());
    return false;
}

// A port as typed: digits only, 0 to 65535.
bool read_port(const char* text, std::uint16_t& port)
{
    long value = 0;
    if (std::strcmp(text, "0") == 0) {
        port = 0;
        return true;
    }
    if (!read_count(text, MOST_PORT, value))
        return false;
    // The cast relies on the MOST_PORT bound: 65536 would wrap to 0, which means every port.
    port = static_cast<std::uint16_t>(value);
    return true;
}

} // namespace

bool get_wire_map_args(int argc, char** argv, wire_map_options& options)
{
    optind = 0; // a fresh scan on every call
    opterr = 0; // the refusals below say what was wrong
    for (int option; (option = getopt(argc, argv, OPTION_STRING)) != -1;) {
        switch (option) {
        case 'o':
            if (*optarg == '\0')
                return refuse("-o needs a file name (- for standard output), not ''");
            options.output = optarg;
            break;
        case 'p': {
            std::uint16_t port = 0;
            if (!read_port(optarg, port))
                return refuse("-p needs a port from 0 to 65535 (0: every port), not " + quote_value(optarg));
            // Set even for 0, so that "-p 0" stays distinct from no -p at all.
            options.port = port;
            break;
        }
        case 'h':
            options.help = true;
            // Nothing after -h is looked at: "-h -p x" succeeds, while "-p x -h" is refused at the
            // -p.
            return true;
        default:
            return refuse(describe_option_fault(option, optopt));
        }
    }
    for (int i = optind; i < argc; ++i) {
        if (*argv[i] == '\0')
            return refuse("an INPUT must name a file (- for standard input), not ''");
        options.inputs.emplace_back(argv[i]);
    }
    return true;
}

// Option letters and the default file name are written out by hand here, so a change to
// OPTION_STRING or wire_map_options needs one here too.
void wire_map_usage(std::FILE* stream)
{
    std::fprintf(stream, "wire-map, draws DNS and DHCP messages as a web page, every byte named\n");
    std::fprintf(stream, "Usage: wire-map [-o FILE] [-p PORT] [INPUT...]\n\n");
    std::fprintf(stream, "  INPUT    a capture file (pcap or pcapng), or the text of a run of quorin,\n"
                         "           client -d or dhcp-responder -d; none or - for standard input\n");
    std::fprintf(stream, "  -o FILE  write the page to FILE (default wire-map.html), - for standard output\n");
    std::fprintf(stream, "  -p PORT  take a capture's UDP datagrams to or from this port, 0 for every\n"
                         "           port (default: the port of your login name)\n");
    std::fprintf(stream, "  -h       this text\n");
    std::fprintf(stream, "\nOpen the page in any browser; it needs no network.\n"
                         "Status 0 when the page is written, 2 when nothing is written.\n");
}
