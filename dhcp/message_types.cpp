// The message type names, each table indexed by the type; entry 0 has none.
#include "message_types.h"

#include <array>

namespace {

// The order must follow the type numbers of dhcp.h, DHCPDISCOVER = 1 first.
constexpr std::array<const char*, 9> NAMES = {
    nullptr,   "DHCPDISCOVER", "DHCPOFFER",   "DHCPREQUEST", "DHCPDECLINE",
    "DHCPACK", "DHCPNAK",      "DHCPRELEASE", "DHCPINFORM",
};

constexpr std::array<const char*, 9> TITLES = {
    nullptr,    "DHCP Discover", "DHCP Offer",   "DHCP Request", "DHCP Decline",
    "DHCP ACK", "DHCP NAK",      "DHCP Release", "DHCP Inform",
};

} // namespace

std::string message_type_name(std::uint8_t type)
{
    // Type 0 must not reach the table, because a std::string cannot be built from its null entry;
    // it gives "type 0".
    if (type >= 1 && type < NAMES.size())
        return NAMES[type];
    return "type " + std::to_string(type);
}

const char* message_type_title(std::uint8_t type)
{
    // Type 0 passes the bound and takes its nullptr from the table.
    return type < TITLES.size() ? TITLES[type] : nullptr;
}
