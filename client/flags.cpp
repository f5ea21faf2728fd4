// The global flag of client and its start-up value.
#include "flags.h"

std::uint8_t debug = 0;
