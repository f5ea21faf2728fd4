// Reading a grader's waits and port, and the words that refuse them.
#include "option_values.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "escape.h"
#include "options.h"

namespace {

constexpr double FEWEST_SECONDS = 0.05;
constexpr double MOST_SECONDS = 60;
constexpr long LEAST_PORT = 1024;
constexpr long MOST_PORT = 65535;

} // namespace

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

bool read_graded_port(const char* text, std::uint16_t& port)
{
    long value = 0;
    if (!read_count(text, MOST_PORT, value) || value < LEAST_PORT)
        return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

std::string describe_wait_refusal(char option, const char* text)
{
    return std::string("-") + option + " needs a number of seconds from 0.05 to 60, not " + quote_value(text);
}

std::string describe_port_refusal(const char* text)
{
    return "-p needs a port from 1024 to 65535, not " + quote_value(text);
}

std::string describe_empty_refusal(char option, const char* needed)
{
    return std::string("-") + option + " needs " + needed + ", not ''";
}
