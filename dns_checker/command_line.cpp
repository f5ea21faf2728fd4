// The command line of dns-check, read with getopt over the words before the
// first "--"; every value is checked whole, so that "-w 2s" is refused
// rather than half read.
#include "command_line.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "escape.h"
#include "option_values.h"
#include "options.h"

namespace {

// The leading ':' makes getopt return ':' for a missing value, apart from '?' for an unknown
// letter. A ':' after a letter marks an option that takes a value. find_command_start reads this
// same string, so both scans agree on which words are values.
constexpr const char* OPTION_STRING = ":dtqlj:H:u:p:w:n:h";
// The refusal of -n and the usage text spell this limit out as 10000, so the three must change
// together.
constexpr long MOST_QUERIES = 10000;
// A double, so that the division keeps the fraction: 50 ms becomes 0.05 s, where whole numbers
// would give 0.
constexpr double MILLISECONDS_A_SECOND = 1000;

// Always returns false, so that a caller can print the reason and give up in one return statement.
bool refuse(const std::string& reason)
{
    std::fprintf(stderr, "dns-check: %s\n", reason.c_str());
    return false;
}

// Where the options end: the first "--" that is not the value of an option
// written apart from it ("-j --" names a file "--").
int find_command_start(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const char* word = argv[i];
        if (std::strcmp(word, "--") == 0)
            return i;
        // An operand or a lone "-" holds no option letters, but the scan goes on past it, since
        // options may follow the operand.
        if (word[0] != '-' || word[1] == '\0')
            continue;
        // A cluster such as "-dj" takes the next word as the value when the
        // option that needs one stands last in it.
        for (const char* c = word + 1; *c != '\0'; ++c) {
            // The search starts after the leading ':', which is no option's mark.
            const char* letter = std::strchr(OPTION_STRING + 1, *c);
            if (letter != nullptr && *c != ':' && letter[1] == ':') {
                // In "-dj out" the j ends its word, so "out" is skipped as its value. In "-djout"
                // the value is the rest of the word, and no further word is skipped.
                if (c[1] == '\0')
                    ++i;
                break;
            }
        }
    }
    return argc;
}

} // namespace

// Fields are filled as the words are read, so a refusal can leave `options` partly changed. A
// repeated option keeps its last value, except -d, which counts.
bool get_dns_check_args(int argc, char** argv, dns_check_options& options)
{
    const int command_start = find_command_start(argc, argv);
    // Zero, not 1, makes glibc also forget its place inside a cluster, which an early return may
    // leave half read.
    optind = 0; // a fresh scan on every call
    opterr = 0; // the refusals below say what was wrong
    long number = 0;
    // Passing command_start as the word count keeps getopt away from the server command, whose own
    // options are not ours to read.
    for (int option; (option = getopt(command_start, argv, OPTION_STRING)) != -1;) {
        switch (option) {
        case 'd':
            ++options.dump;
            break;
        case 't':
            options.tap = true;
            break;
        case 'q':
            options.quiet = true;
            break;
        case 'j':
            if (*optarg == '\0')
                return refuse(describe_empty_refusal('j', "a file name"));
            options.json_path = optarg;
            break;
        case 'H':
            if (*optarg == '\0')
                return refuse(describe_empty_refusal('H', "a file name"));
            options.page_path = optarg;
            break;
        case 'u':
            if (*optarg == '\0')
                return refuse(describe_empty_refusal('u', "a login name"));
            options.login = optarg;
            break;
        // The braces give `port` its own scope, since a jump to a later case may not cross its
        // initialisation.
        case 'p': {
            std::uint16_t port = 0;
            if (!read_graded_port(optarg, port))
                return refuse(describe_port_refusal(optarg));
            options.port = port;
            break;
        }
        case 'w': {
            int milliseconds = 0;
            if (!read_wait(optarg, milliseconds))
                return refuse(describe_wait_refusal('w', optarg));
            options.wait_seconds = milliseconds / MILLISECONDS_A_SECOND;
            break;
        }
        case 'n':
            if (!read_count(optarg, MOST_QUERIES, number))
                return refuse("-n needs a whole number of queries from 1 to 10000, not " + quote_value(optarg));
            options.count = static_cast<std::size_t>(number);
            break;
        case 'l':
            options.list = true;
            break;
        // Nothing after -h is looked at: "-h -j ''" succeeds, while "-j '' -h" is refused first.
        case 'h':
            options.help = true;
            return true;
        default:
            return refuse(describe_option_fault(option, optopt));
        }
    }
    // Tested after the loop, so that the order of -u and -p does not matter.
    if (options.login && options.port)
        return refuse(LOGIN_AND_PORT_REFUSAL);
    // glibc's getopt moves operands behind the options, so the first one stands at optind even if
    // options followed it. Without one, the default stays.
    if (optind < command_start)
        options.mappings = argv[optind++];
    if (optind < command_start)
        return refuse("takes one MAPPINGS operand before --, but was also given " + quote_value(argv[optind]));
    if (command_start < argc) {
        // Words are appended unread, later "--" included, so `options.command` must arrive empty.
        for (int i = command_start + 1; i < argc; ++i)
            options.command.emplace_back(argv[i]);
        if (options.command.empty())
            return refuse("-- needs the command of a one-shot server after it");
    }
    return true;
}

// The defaults shown here repeat the initialisers of dns_check_options by hand and must follow any
// change there.
void dns_check_usage(std::FILE* stream)
{
    std::fprintf(stream, "dns-check, grades the DNS server on your port against quorin, byte by byte\n");
    std::fprintf(stream, "Usage: dns-check [-d] [-t] [-q] [-j FILE] [-u LOGIN | -p PORT] [-w SECONDS] [-n COUNT]\n"
                         "                 [-H FILE] [MAPPINGS] [-- COMMAND [ARG...]]\n"
                         "       dns-check -l [-n COUNT] [MAPPINGS]\n\n");
    std::fprintf(stream, "  MAPPINGS    the mappings file that the server loads (default mappings.bin)\n");
    std::fprintf(stream, "  -- COMMAND  a one-shot server, such as quorin -s 5, started for each query\n");
    std::fprintf(stream, "  -u LOGIN    grade the server at the port of this login name\n");
    std::fprintf(stream, "  -p PORT     grade the server at this port, 1024 to 65535\n");
    std::fprintf(stream, "  -w SECONDS  wait this long for each reply, 0.05 to 60 (default 2)\n");
    std::fprintf(stream, "  -n COUNT    send at most this many queries, 1 to 10000 (default 80)\n");
    std::fprintf(stream, "  -t          TAP version 13 on standard output in place of the plain lines\n");
    std::fprintf(stream, "  -q          print only the first line, the FAIL lines and the count line\n");
    std::fprintf(stream, "  -j FILE     write the whole verdict to FILE as JSON\n");
    std::fprintf(stream, "  -H FILE     write the run to FILE as a web page: each query's messages as byte\n"
                         "              maps, the reply beside the reference, differing bytes marked\n");
    std::fprintf(stream, "  -l          list the rules of the contract that the battery exercises, and\n"
                         "              which this table cannot; send nothing\n");
    std::fprintf(stream, "  -d          the messages of each failing query in hex, differing bytes marked,\n"
                         "              on standard error; -d -d, of every query\n");
    std::fprintf(stream, "  -h          this text\n");
    std::fprintf(stream, "\nEvery reply must be the bytes that quorin sends for the same query and table.\n"
                         "Status 0 when every query passes, 1 when one fails, 2 when nothing is graded.\n");
}
