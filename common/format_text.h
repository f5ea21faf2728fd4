// printf-style formatting into a std::string, for texts that are built
// before they are printed (fault lines, field values).
#pragma once

#include <string>

// The text, formatted as by printf and checked by -Wformat; as long as it
// needs to be.
__attribute__((format(printf, 1, 2))) std::string format_text(const char* format, ...);
