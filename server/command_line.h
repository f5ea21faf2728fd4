// The command line of quorin: quorin [FLAG] [DOMAIN TYPE].
#pragma once

#include <cstdint>

#include "narration.h"

// Reads the options and operands; writes an out-parameter only when its option
// or operands are present, and sets the settings' debug and dump_table for -d
// and -t. False when the command line is refused.
bool get_args(int argc, char** argv, narration& settings, std::int64_t& timeout, const char*& domain,
              std::int32_t& type, std::uint16_t& xid);

// The usage text, on standard output.
void usage();
