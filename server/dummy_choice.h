// Which root name server quorin's answer to XID 1 names.
#pragma once

#include <cstddef>

// One of the DUMMY_ENTRY_COUNT root servers, drawn at random: the generator
// is seeded once, from the system's source of randomness, so that two runs
// in the same second draw apart.
std::size_t choose_dummy_entry();
