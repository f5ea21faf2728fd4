// The command line of dhcp-check, read with getopt over
// "drtw:s:hqu:p:j:l"; each wait and the port are checked whole, so that
// "-w 5s" is refused rather than half read.
#include "command_line.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "escape.h"
#include "options.h"

namespace {

// The waits of -w and -s, in seconds.
constexpr double FEWEST_SECONDS = 0.05;
constexpr double MOST_SECONDS = 60;
// The ports a server may be graded on: none of the privileged ones.
constexpr long LEAST_PORT = 1024;
constexpr long MOST_PORT = 65535;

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
    long port = 0;
    for (int option; (option = getopt(argc, argv, ":drtw:s:hqu:p:j:l")) != -1;) {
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
            if (!read_wait(optarg, option == 'w' ? options.reply_wait_ms : options.silence_wait_ms))
                return refuse(std::string("-") + static_cast<char>(option) +
                              " needs a number of seconds from 0.05 to 60, not " + quoted(optarg));
            break;
        case 'q':
            options.brief = true;
            break;
        case 'u':
            if (*optarg == '\0')
                return refuse("-u needs a login name, not ''");
            options.login = optarg;
            break;
        case 'p':
            if (!read_count(optarg, MOST_PORT, port) || port < LEAST_PORT)
                return refuse("-p needs a port from 1024 to 65535, not " + quoted(optarg));
            options.port = static_cast<std::uint16_t>(port);
            break;
        case 'j':
            if (*optarg == '\0')
                return refuse("-j needs a file name, not ''");
            options.json_file = optarg;
            break;
        case 'l':
            options.list_rules = true;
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
    if (options.login && options.port)
        return refuse("-u and -p each name the server to grade: give one of them");
    if (options.brief && options.tap)
        return refuse("-q and -t do not go together: TAP numbers every rule");
    return true;
}

void check_usage(std::FILE* stream)
{
    std::fprintf(stream, "dhcp-check, grades the DHCP server on your port against RFC 2131, rule by rule\n");
    std::fprintf(stream, "Usage: dhcp-check [-d] [-r] [-q | -t] [-w SECONDS] [-s SECONDS]\n"
                         "                  [-u LOGIN | -p PORT] [-j FILE]\n"
                         "       dhcp-check [-r] -l\n\n");
    std::fprintf(stream, "  -w SECONDS  wait at most this long for each reply that is due, 0.05 to 60\n"
                         "              (default 4); the reply ends the wait\n");
    std::fprintf(stream, "  -s SECONDS  wait this long where no reply is due, 0.05 to 60 (default 1)\n");
    std::fprintf(stream, "  -u LOGIN    grade the server on the port of this login name, not your own\n");
    std::fprintf(stream, "  -p PORT     grade the server on this port, 1024 to 65535\n");
    std::fprintf(stream, "  -r          the RFC's rules only, without client's own check (a real server)\n");
    std::fprintf(stream, "  -t          TAP version 13 on standard output in place of the plain lines\n");
    std::fprintf(stream, "  -q          only the first line, the FAIL, WARN and NOTE lines and the counts\n");
    std::fprintf(stream, "  -j FILE     also write the whole verdict into FILE as JSON\n");
    std::fprintf(stream, "  -d          hex dump of every message sent and received, on standard error\n");
    std::fprintf(stream, "  -l          list every rule with its level, and send nothing\n");
    std::fprintf(stream, "  -h          this text\n");
    std::fprintf(stream, "\nThe server must listen on 127.0.0.1 at the port of your login name (or the one\n"
                         "of -u or -p) and answer to the sender's address and port. Start it afresh,\n"
                         "with at least three free addresses, before each run. Status 0 when no MUST\n"
                         "rule fails, 1 when one does.\n");
}

bool read_wait(const char* text, int& milliseconds)
{
    // Digits and one point only: strtod alone would also take a sign,
    // blanks, an exponent, hexadecimal, "inf" and "nan".
    const std::size_t digits = std::strspn(text, "0123456789");
    const std::size_t length = std::strlen(text);
    const bool one_point = text[digits] == '.' && std::strspn(text + digits + 1, "0123456789") == length - digits - 1;
    if (length == 0 || (digits != length && !one_point) || std::strcmp(text, ".") == 0)
        return false;
    const double seconds = std::strtod(text, nullptr);
    if (!(seconds >= FEWEST_SECONDS && seconds <= MOST_SECONDS))
        return false;
    milliseconds = static_cast<int>(std::lround(seconds * 1000));
    return true;
}
