// The command line of dhcp-check, read with getopt over
// "drtw:s:hqu:p:j:H:l"; each wait and the port are checked whole, so that
// "-w 5s" is refused rather than half read.
#include "command_line.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "escape.h"
#include "option_values.h"
#include "options.h"

namespace {

// Prints the one line that explains a refusal and hands back false, so that get_check_args can
// report and fail in a single return statement.
bool refuse(const std::string& reason)
{
    std::fprintf(stderr, "dhcp-check: %s\n", reason.c_str());
    return false;
}

} // namespace

// Fills `options` as the scan goes and returns false at the first refusal, so after a false return
// some fields may already be changed. Options that exclude each other are compared only once the
// scan is over.
bool get_check_args(int argc, char** argv, check_options& options)
{
    optind = 0; // a fresh scan on every call
    opterr = 0; // the refusals below say what was wrong
    // The leading colon makes getopt return ':' for an option without its argument and '?' for an
    // unknown letter, which lets the default case tell the two apart. `option` is an int because
    // the scan ends with -1.
    for (int option; (option = getopt(argc, argv, ":drtw:s:hqu:p:j:H:l")) != -1;) {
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
        case 's':
            // Both waits go through the same reader; the letter picks the field to fill and is
            // named again in the refusal.
            if (!read_wait(optarg, option == 'w' ? options.reply_wait_ms : options.silence_wait_ms))
                return refuse(describe_wait_refusal(static_cast<char>(option), optarg));
            break;
        case 'q':
            options.brief = true;
            break;
        case 'u':
            // getopt accepts an empty argument, as in -u "", so it has to be turned down here; -j
            // and -H do the same.
            if (*optarg == '\0')
                return refuse(describe_empty_refusal('u', "a login name"));
            options.login = optarg;
            break;
        case 'p': {
            // Read into a local first, so that options.port is set only from a port that passed
            // the check.
            std::uint16_t port = 0;
            if (!read_graded_port(optarg, port))
                return refuse(describe_port_refusal(optarg));
            options.port = port;
            break;
        }
        case 'j':
            if (*optarg == '\0')
                return refuse(describe_empty_refusal('j', "a file name"));
            options.json_file = optarg;
            break;
        case 'H':
            if (*optarg == '\0')
                return refuse(describe_empty_refusal('H', "a file name"));
            options.page_file = optarg;
            break;
        case 'l':
            // Unlike -h, this lets the scan go on: -l -r still takes in the -r, and a bad option
            // after -l is still refused.
            options.list_rules = true;
            break;
        case 'h':
            options.help = true;
            // Help ends the scan at once, skipping the checks below: "-h -w 5s" succeeds, while
            // "-w 5s -h" is refused at the -w.
            return true;
        default:
            return refuse(describe_option_fault(option, optopt));
        }
    }
    // After the scan optind is the index of the first argument that getopt did not take as an
    // option; anything left there is an operand.
    if (optind < argc)
        return refuse("takes no operands, but was given " + quote_value(argv[optind]));
    // Tested after the loop so that the order of -u and -p on the command line makes no
    // difference.
    if (options.login && options.port)
        return refuse(LOGIN_AND_PORT_REFUSAL);
    if (options.brief && options.tap)
        return refuse("-q and -t do not go together: TAP numbers every rule");
    return true;
}

void check_usage(std::FILE* stream)
{
    std::fprintf(stream, "dhcp-check, grades the DHCP server on your port against RFC 2131, rule by rule\n");
    std::fprintf(stream, "Usage: dhcp-check [-d] [-r] [-q | -t] [-w SECONDS] [-s SECONDS]\n"
                         "                  [-u LOGIN | -p PORT] [-j FILE] [-H FILE]\n"
                         "       dhcp-check [-r] -l\n\n");
    // The limits and defaults in this text are typed by hand, so they must be changed along with
    // the code that sets them; the 4 here and the 1 below match the 4000 and 1000 ms of
    // battery_options.
    std::fprintf(stream, "  -w SECONDS  wait at most this long for each reply that is due, 0.05 to 60\n"
                         "              (default 4); the reply ends the wait\n");
    std::fprintf(stream, "  -s SECONDS  wait this long where no reply is due, 0.05 to 60 (default 1)\n");
    std::fprintf(stream, "  -u LOGIN    grade the server on the port of this login name, not your own\n");
    std::fprintf(stream, "  -p PORT     grade the server on this port, 1024 to 65535\n");
    std::fprintf(stream, "  -r          the RFC's rules only, without client's own check (a real server)\n");
    std::fprintf(stream, "  -t          TAP version 13 on standard output in place of the plain lines\n");
    std::fprintf(stream, "  -q          only the first line, the FAIL, WARN and NOTE lines and the counts\n");
    std::fprintf(stream, "  -j FILE     also write the whole verdict into FILE as JSON\n");
    std::fprintf(stream, "  -H FILE     also write the run into FILE as a web page: each exchange's\n"
                         "              messages as byte maps, each failed rule linked to its field\n");
    std::fprintf(stream, "  -d          hex dump of every message sent and received, on standard error\n");
    std::fprintf(stream, "  -l          list every rule with its level, and send nothing\n");
    std::fprintf(stream, "  -h          this text\n");
    std::fprintf(stream, "\nThe server must listen on 127.0.0.1 at the port of your login name (or the one\n"
                         "of -u or -p) and answer to the sender's address and port. Start it afresh,\n"
                         "with at least three free addresses, before each run. Status 0 when no MUST\n"
                         "rule fails, 1 when one does.\n");
}
