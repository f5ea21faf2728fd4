// Option values and refusals for the getopt loops of the programs.
#include "options.h"

#include <cerrno>
#include <cstdlib>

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
    const std::string name{'-', static_cast<char>(option)};
    return result == ':' ? name + " needs a value" : "unknown option " + name;
}
