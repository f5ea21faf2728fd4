// The command line of dhcp-check, read with getopt over "dtw:s:h"; each wait
// is checked whole, so that "-w 5s" is refused rather than half read.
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
    for (int option; (option = getopt(argc, argv, ":dtw:s:h")) != -1;) {
        switch (option) {
        case 'd':
            options.dump = true;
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
    std::fprintf(stream, "Usage: dhcp-check [-d] [-t] [-w SECONDS] [-s SECONDS]\n\n");
    std::fprintf(stream, "  -w SECONDS  wait at most this long for each reply that is due, 0.05 to 60\n"
                         "              (default 4); the reply ends the wait\n");
    std::fprintf(stream, "  -s SECONDS  wait this long where no reply is due, 0.05 to 60 (default 1)\n");
    std::fprintf(stream, "  -t          TAP version 13 on standard output in place of the plain lines\n");
    std::fprintf(stream, "  -d          hex dump of every message sent and received, on standard error\n");
    std::fprintf(stream, "  -h          this text\n");
    std::fprintf(stream, "\nThe server must listen on 127.0.0.1 at the port of your login name and answer\n"
                         "to the sender's address and port. Start it afresh, with at least three free\n"
                         "addresses, before each run. Status 0 when no MUST rule fails, 1 when one does.\n");
}

std::string seconds_text(int milliseconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d", milliseconds / 1000, milliseconds % 1000);
    std::string shown = text;
    while (shown.back() == '0')
        shown.pop_back();
    if (shown.back() == '.')
        shown.pop_back();
    return shown;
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
