// Option values and refusals for the getopt loops of the programs.
#include "options.h"

#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "escape.h"

namespace {

// The option byte that getopt reports, as text safe to print.
std::string shown_option(int option)
{
    const char byte = static_cast<char>(option);
    return escape_bytes(std::string_view(&byte, 1));
}

} // namespace

bool read_count(const char* text, long most, long& value)
{
    if (*text < '0' || *text > '9')
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return errno == 0 && *end == '\0' && value >= 1 && value <= most;
}

std::string describe_option_fault(int result, int option)
{
    const std::string name = "-" + shown_option(option);
    return result == ':' ? name + " needs a value" : "unknown option " + name;
}

std::string describe_getopt_complaint(const char* program, int result, int option)
{
    const std::string what = result == ':' ? "option requires an argument" : "invalid option";
    return escape_bytes(program) + ": " + what + " -- '" + shown_option(option) + "'";
}
