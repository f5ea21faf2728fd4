// What the programs that read their options with getopt share: a whole
// number from an option's value, and the words for a refused option.
#pragma once

#include <string>

// A decimal number from 1 to `most`, digits only and nothing after them, so
// that a typing slip such as "-w 5s" or "-s -1" is refused rather than half
// read.
bool read_count(const char* text, long most, long& value);

// What a getopt result of ':' (with an option string that begins with ':')
// or '?' means for the option in `option` (getopt's optopt): "-w needs a
// value" or "unknown option -x".
std::string describe_option_fault(int result, int option);
