// Which protocol a message is drawn as.
#pragma once

#include <cstdint>

enum class wire_protocol : std::uint8_t { dns, dhcp };

// "DNS" or "DHCP".
const char* protocol_name(wire_protocol protocol);
