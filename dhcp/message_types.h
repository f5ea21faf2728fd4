// The names of the DHCP message types, the values of option 53 (RFC 2132
// section 9.6), in the two spellings the programs print.
#pragma once

#include <cstdint>
#include <string>

// "DHCPDISCOVER" to "DHCPINFORM"; "type N" for any other value.
std::string message_type_name(std::uint8_t type);

// "DHCP Discover" to "DHCP Inform", as the client's dump titles them;
// nullptr for any other value.
const char* message_type_title(std::uint8_t type);
