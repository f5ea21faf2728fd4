// The global flags of quorin, one byte each, set from the command line.
#pragma once

#include <cstdint>

extern std::uint8_t debug;      // -d: trace every step on standard error
extern std::uint8_t dump_table; // -t: print each record as the table loads
extern std::uint8_t no_server;  // true until server mode has its socket
