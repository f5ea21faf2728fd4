// The command line of quorin: options -s -x -d -t -h, then none or two operands.
#include "command_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "domain.h"
#include "options.h"
#include "record_types.h"

namespace {

// Like strtol with base 10: leading white space and a sign are taken, the
// conversion stops at the first non-digit, and text without digits gives 0.
bool convert_number(const char* text, long& value)
{
    errno = 0;
    value = std::strtol(text, nullptr, 10);
    return errno != EINVAL;
}

// TYPE is compared as an unsigned number, so every negative value is refused.
bool supported_type(std::int32_t type)
{
    const auto code = static_cast<std::uint32_t>(type);
    return code <= UINT16_MAX && known_type(static_cast<std::uint16_t>(code));
}

} // namespace

bool get_args(int argc, char** argv, narration& settings, std::int64_t& timeout, const char*& domain,
              std::int32_t& type, std::uint16_t& xid)
{
    optind = 0; // a fresh scan on every call
    opterr = 0; // getopt's complaint is written below, with the option escaped
    bool timeout_given = false;
    long number = 0;
    for (int option; (option = getopt(argc, argv, ":s:x:dth")) != -1;) {
        switch (option) {
        case 'd':
            settings.debug = true;
            break;
        case 't':
            settings.dump_table = true;
            break;
        case 's':
            if (!convert_number(optarg, number))
                return false;
            timeout = number;
            timeout_given = true;
            break;
        case 'x':
            if (!convert_number(optarg, number))
                return false;
            xid = static_cast<std::uint16_t>(number);
            break;
        case 'h':
            return false;
        default: // an unknown option, or one without its argument
            std::fprintf(stderr, "%s\n", describe_getopt_complaint(argv[0], option, optopt).c_str());
            return false;
        }
    }

    const int operands = argc - optind;
    if (timeout_given && operands > 0)
        return false;
    if (operands == 0)
        return true;
    if (operands != 2)
        return false;
    domain = argv[optind];
    if (!convert_number(argv[optind + 1], number))
        return false;
    type = static_cast<std::int32_t>(number);
    return supported_type(type);
}

void usage()
{
    std::printf("quorin, a reference DNS server simulator\n");
    std::printf("Usage: quorin [FLAG] [DOMAIN TYPE]\n");
    std::printf("FLAG can be any of the following:\n\n");
    std::printf("  -s N       use a server timeout of N seconds (default 2)\n");
    std::printf("  -d         display the full list of DNS records\n");
    std::printf("  -x N       specify an XID for non-server functionality\n");
    std::printf("\nIf a DOMAIN and TYPE are listed, -s flag cannot be passed.\n");
    std::printf("TYPE must be a supported resource record type numeric value.\n");
    std::printf("Supported types are %s.\n", list_record_types().c_str());
}
