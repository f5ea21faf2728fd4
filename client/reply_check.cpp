// The client's reply check: the strict check of the DHCP module, its words
// printed on standard output as they are given.
#include "reply_check.h"

#include <cstdio>
#include <string>

#include "strict_check.h"

bool valid_dhcp(std::span<const std::uint8_t> message, std::size_t options_length)
{
    std::string words;
    const bool valid = valid_dhcp(message, options_length, words);
    std::fprintf(stdout, "%s", words.c_str());
    return valid;
}
