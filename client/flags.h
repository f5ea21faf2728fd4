// The global flag of client, set from the command line.
#pragma once

#include <cstdint>

extern std::uint8_t debug; // -d: hex dumps of every message sent and received
