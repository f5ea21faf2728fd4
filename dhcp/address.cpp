// IPv4 addresses: dotted text and the conversions between bytes and numbers.
#include "address.h"

#include <arpa/inet.h>

#include <algorithm>

std::string dotted_address(const ipv4_address& address)
{
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, address.data(), text, sizeof text) == nullptr)
        return "?";
    return text;
}

bool is_zero_address(const ipv4_address& address)
{
    return std::all_of(address.begin(), address.end(), [](std::uint8_t b) { return b == 0; });
}

ipv4_address address_from(std::span<const std::uint8_t> data)
{
    // The zeros set here stand for missing bytes: two bytes 192, 0 give 192.0.0.0. Bytes after the
    // fourth are ignored.
    ipv4_address address{};
    std::copy_n(data.begin(), std::min(data.size(), address.size()), address.begin());
    return address;
}

ipv4_address address_bytes(std::uint32_t number)
{
    return {static_cast<std::uint8_t>(number >> 24), static_cast<std::uint8_t>(number >> 16),
            static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)};
}

std::uint32_t address_number(const ipv4_address& address)
{
    // Each byte is widened before its shift, since a byte promotes to signed int, where 192 << 24
    // does not fit.
    return std::uint32_t{address[0]} << 24 | std::uint32_t{address[1]} << 16 | std::uint32_t{address[2]} << 8 |
           address[3];
}
