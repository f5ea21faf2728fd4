// What the programs that read their options with getopt share: a whole
// number from an option's value, and the words for a refused option, with
// what the user typed escaped.
#pragma once

#include <string>

// A decimal number from 1 to `most`, digits only and nothing after them, so
// that a typing slip such as "-w 5s" or "-s -1" is refused rather than half
// read.
bool read_count(const char* text, long most, long& value);

// What a getopt result of ':' (with an option string that begins with ':')
// or '?' means for the option in `option` (getopt's optopt): "-w needs a
// value" or "unknown option -x", the option escaped (escape_bytes).
std::string describe_option_fault(int result, int option);

// The complaint that getopt writes itself when opterr is set, in its own
// words, for a result of ':' or '?' as above: "quorin: invalid option --
// 'q'" or "quorin: option requires an argument -- 's'". getopt writes the
// program name and the option byte raw; here both are escaped, so a program
// that wants these words sets opterr to 0 and prints this line instead.
std::string describe_getopt_complaint(const char* program, int result, int option);
