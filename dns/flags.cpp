// The global flags of quorin and their start-up values.
#include "flags.h"

std::uint8_t debug = 0;
std::uint8_t dump_table = 0;
std::uint8_t no_server = 1;
