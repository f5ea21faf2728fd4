// The command line of dhcp-check, read with getopt over "drtw:h"; the wait is
// checked whole, so that "-w 5s" is refused rather than half read.
#include "command_line.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "escape.h"
#include "options.h"

namespace {

constexpr long MOST_SECONDS = 60;

bool refuse(const std::string& reason)
{
    std::fprintf(stderr, "dhcp-check: %s\n", reason.c_str());
    return false;
}

// What the user typed, as the refusal shows it.
std::string quoted(const char* text)
{
    return "'" + escape_value(text) + "'";
}

} // namespace

bool get_check_args(int argc, char** argv, check_options& options)
{
    optind = 0; // a fresh scan on every call
    opterr = 0; // the refusals below say what was wrong
    long seconds = 0;
    for (int option; (option = getopt(argc, argv, ":drtw:h")) != -1;) {
        switch (option) {
        case 'd':
            options.dump = true;
            break;
        case 'r':
            options.rfc_only = true;
            break;
        case 't':
            options.tap = true;
            break;
        case 'w':
            if (!read_count(optarg, MOST_SECONDS, seconds))
                return refuse("-w needs a whole number of seconds from 1 to 60, not " + quoted(optarg));
            options.wait_seconds = static_cast<int>(seconds);
            break;
        case 'h':
            options.help = true;
            return true;
        default:
            return refuse(describe_option_fault(option, optopt));
        }
    }
    if (optind < argc)
        return refuse("takes no operands, but was given " + quoted(argv[optind]));
    return true;
}

void check_usage(std::FILE* stream)
{
    std::fprintf(stream, "dhcp-check, grades the DHCP server on your port against RFC 2131, rule by rule\n");
    std::fprintf(stream, "Usage: dhcp-check [-d] [-r] [-t] [-w SECONDS]\n\n");
    std::fprintf(stream, "  -w SECONDS  wait this long for each reply, 1 to 60 (default 1)\n");
    std::fprintf(stream, "  -r          the RFC's rules only, without client's own check (a real server)\n");
    std::fprintf(stream, "  -t          TAP version 13 on standard output in place of the plain lines\n");
    std::fprintf(stream, "  -d          hex dump of every message sent and received, on standard error\n");
    std::fprintf(stream, "  -h          this text\n");
    std::fprintf(stream, "\nThe server must listen on 127.0.0.1 at the port of your login name and answer\n"
                         "to the sender's address and port. Start it afresh, with at least three free\n"
                         "addresses, before each run. Status 0 when no MUST rule fails, 1 when one does.\n");
}
