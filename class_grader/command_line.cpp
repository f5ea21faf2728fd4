// The command line of grade-class, read with getopt_long: the short options
// of the synopsis, and a long option for each limit of the sandbox.
#include "command_line.h"

#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "escape.h"
#include "option_values.h"
#include "options.h"

namespace {

// `reason` is printed as it is, so a caller that quotes an argument escapes it first.
bool refuse(const std::string& reason)
{
    std::fprintf(stderr, "grade-class: %s\n", reason.c_str());
    return false;
}

// The values begin above every character code, so that a long option cannot be mistaken for a
// short one in the switch. The default case also relies on them being the largest values there.
enum long_option { cpu_option = 1000, memory_option, processes_option, file_size_option, time_option };

// 'D' and 'N' are only codes for the switch: they are not in the short option string, so -D and -N
// are refused. The entry of nulls and zeros ends the table for getopt_long.
const option LONG_OPTIONS[] = {
    {"dhcp", no_argument, nullptr, 'D'},
    {"dns", no_argument, nullptr, 'N'},
    {"cpu", required_argument, nullptr, cpu_option},
    {"memory", required_argument, nullptr, memory_option},
    {"processes", required_argument, nullptr, processes_option},
    {"file-size", required_argument, nullptr, file_size_option},
    {"time", required_argument, nullptr, time_option},
    {"help", no_argument, nullptr, 'h'},
    {nullptr, 0, nullptr, 0},
};

// A limit's value: a whole number from 1 to `most`.
bool read_limit(const char* name, const char* text, long most, long& value)
{
    if (read_count(text, most, value))
        return true;
    // The message is printed here, so get_class_args returns false after a failed read_limit
    // without adding a second line.
    return refuse(std::string("--") + name + " needs a whole number from 1 to " + std::to_string(most) +
                  ", not '" + escape_value(text) + "'");
}

} // namespace

void print_class_usage(std::FILE* stream)
{
    std::fprintf(stream,
                 "usage: grade-class [-P JOBS] [-o FOLDER] [-m MAPPINGS] [-r] [-w SECONDS] [-s SECONDS]\n"
                 "                   [--dhcp | --dns] [--cpu SECONDS] [--memory MIB] [--processes COUNT]\n"
                 "                   [--file-size MIB] [--time SECONDS] CLASSFILE\n");
}

// Values go into `options` as they are read, so after a refusal it may hold part of the command
// line and should not be used.
bool get_class_args(int argc, char** argv, class_options& options)
{
    optind = 0; // a fresh scan on every call
    opterr = 0; // the refusals below say what was wrong
    bool only_dhcp = false;
    bool only_dns = false;
    // The leading ':' makes getopt_long return ':' for a missing argument and '?' for an unknown
    // option. The default case passes that result on, so that the message can tell the two apart.
    for (int result; (result = getopt_long(argc, argv, ":P:o:m:rw:s:h", LONG_OPTIONS, nullptr)) != -1;) {
        switch (result) {
        case 'P':
            if (!read_count(optarg, 4096, options.jobs))
                return refuse("-P needs a number of students at once from 1 to 4096, not '" +
                              escape_value(optarg) + "'");
            break;
        case 'o':
            // getopt_long accepts an empty argument, as in -o "", so it has to be refused here.
            if (*optarg == '\0')
                return refuse(describe_empty_refusal('o', "a folder"));
            options.results = optarg;
            break;
        case 'm':
            if (*optarg == '\0')
                return refuse(describe_empty_refusal('m', "a mappings file"));
            options.mappings = optarg;
            break;
        case 'r':
            options.rfc_only = true;
            break;
        case 'w':
        case 's': {
            // The number is needed only for the check. The text as typed is what is kept, since
            // the graders read the option themselves.
            int milliseconds = 0;
            if (!read_wait(optarg, milliseconds))
                return refuse(describe_wait_refusal(static_cast<char>(result), optarg));
            (result == 'w' ? options.reply_wait : options.silence_wait) = optarg;
            break;
        }
        case 'D':
            only_dhcp = true;
            break;
        case 'N':
            only_dns = true;
            break;
        case cpu_option:
            if (!read_limit("cpu", optarg, 86400, options.limits.cpu_seconds))
                return false;
            break;
        case memory_option:
            if (!read_limit("memory", optarg, 134217728, options.limits.memory_mib))
                return false;
            break;
        case processes_option:
            if (!read_limit("processes", optarg, 4096, options.limits.processes))
                return false;
            break;
        case file_size_option:
            if (!read_limit("file-size", optarg, 1048576, options.limits.file_size_mib))
                return false;
            break;
        case time_option:
            if (!read_limit("time", optarg, 86400, options.limits.time_seconds))
                return false;
            break;
        case 'h':
            // Returns before the operands are checked, so -h works without a CLASSFILE. Options
            // after it are not looked at.
            options.help = true;
            return true;
        default:
            // In these cases optopt holds 0 or an internal code, not a letter the user typed as a
            // short option: "--dhcp=x" leaves 'D' in it. The message therefore quotes the argument
            // just scanned.
            if (optopt == 0 || optopt >= cpu_option || optopt == 'D' || optopt == 'N')
                return refuse(std::string("unknown or incomplete option ") + escape_value(argv[optind - 1]));
            return refuse(describe_option_fault(result, optopt));
        }
    }
    if (only_dhcp && only_dns)
        return refuse("--dhcp and --dns each grade one half: give one of them, or neither for both");
    // Each flag switches off the other half, so with neither given both stay on. The two together
    // would leave nothing to grade, which is why they are refused first.
    options.dhcp = !only_dns;
    options.dns = !only_dhcp;
    if (optind == argc)
        return refuse("no CLASSFILE given: one student a line, LOGIN FOLDER");
    // After the scan optind is the index of the first operand. For "grade-class -r a b" argc is 4
    // and optind 2, so two operands remain and the message names "b".
    if (argc - optind > 1)
        return refuse("one CLASSFILE only, not also '" + escape_value(argv[optind + 1]) + "'");
    options.class_file = argv[optind];
    return true;
}
