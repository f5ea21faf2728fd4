// The command line of dhcp-responder: getopt over "dn:s:i:p:f:h", each value
// checked whole, so that a typing slip is refused rather than half read.
#include "command_line.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "escape.h"
#include "address.h"
#include "options.h"

namespace {

constexpr long MOST_SECONDS = 86400;

// Dotted IPv4 text (four decimal parts) to a host-order number.
bool read_address(const std::string& text, std::uint32_t& address)
{
    in_addr converted{};
    if (inet_pton(AF_INET, text.c_str(), &converted) != 1)
        return false;
    address = ntohl(converted.s_addr);
    return true;
}

bool read_pool(const char* text, std::uint32_t& first, std::uint32_t& last)
{
    const std::string range(text);
    const std::size_t dash = range.find('-');
    return dash != std::string::npos && read_address(range.substr(0, dash), first) &&
           read_address(range.substr(dash + 1), last);
}

bool refuse(const std::string& reason)
{
    std::fprintf(stderr, "dhcp-responder: %s\n", reason.c_str());
    return false;
}

// The choices the options make together.
bool valid_config(const responder_config& config)
{
    const std::string server = dotted_address(address_bytes(config.server_id));
    if (config.server_id == 0)
        return refuse("the server identifier must not be " + server);
    if (config.pool_first == 0 || config.pool_first > config.pool_last)
        return refuse(dotted_address(address_bytes(config.pool_first)) + "-" +
                      dotted_address(address_bytes(config.pool_last)) +
                      " is not a pool: FIRST must not be 0.0.0.0 nor above LAST");
    if (config.server_id >= config.pool_first && config.server_id <= config.pool_last)
        return refuse("the server identifier " + server + " lies inside the pool");
    return true;
}

} // namespace

bool get_responder_args(int argc, char** argv, responder_options& options)
{
    optind = 0; // a fresh scan on every call
    opterr = 0; // the refusals below say what was wrong
    long number = 0;
    for (int option; (option = getopt(argc, argv, ":dn:s:i:p:f:h")) != -1;) {
        switch (option) {
        case 'd':
            options.dump = true;
            break;
        case 'n':
            if (!read_count(optarg, LONG_MAX, number))
                return refuse("-n needs a count of at least 1, not " + quote_value(optarg));
            options.count = number;
            break;
        case 's':
            if (!read_count(optarg, MOST_SECONDS, number))
                return refuse("-s needs a number of seconds from 1 to 86400, not " + quote_value(optarg));
            options.seconds = number;
            break;
        case 'i':
            if (!read_address(optarg, options.config.server_id))
                return refuse("-i needs a dotted IPv4 address, not " + quote_value(optarg));
            break;
        case 'p':
            if (!read_pool(optarg, options.config.pool_first, options.config.pool_last))
                return refuse("-p needs FIRST-LAST, two dotted IPv4 addresses, not " + quote_value(optarg));
            break;
        case 'f':
            options.config.fault = find_fault(optarg);
            if (!options.config.fault)
                return refuse("-f needs one of pad, subnet-mask, relay, nak-lease, no-sid, bad-cookie, short, not " +
                              quote_value(optarg));
            break;
        case 'h':
            options.help = true;
            return true;
        default:
            return refuse(describe_option_fault(option, optopt));
        }
    }
    if (optind < argc)
        return refuse("takes no operands, but was given " + quote_value(argv[optind]));
    return valid_config(options.config);
}

void responder_usage()
{
    std::printf("dhcp-responder, a DHCP server to run the client simulator against\n");
    std::printf("Usage: dhcp-responder [-d] [-n COUNT] [-s SECONDS] [-i ADDRESS] [-p FIRST-LAST] [-f FAULT]\n\n");
    std::printf("  -n COUNT       stop after COUNT datagrams\n");
    std::printf("  -s SECONDS     stop after SECONDS seconds (default 30)\n");
    std::printf("  -i ADDRESS     server identifier (default 192.0.2.1)\n");
    std::printf("  -p FIRST-LAST  address pool (default 192.0.2.100-192.0.2.199)\n");
    std::printf("  -f FAULT       send this faulty reply in place of every good one:\n");
    std::printf("                 pad, subnet-mask, relay, nak-lease, no-sid, bad-cookie, short\n");
    std::printf("  -d             hex dump of every datagram received and sent\n");
    std::printf("  -h             this text\n");
    std::printf("\nIt listens on 127.0.0.1 at the port of your login name, as the client sends.\n");
}
