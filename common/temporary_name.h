// The name of a temporary file beside a file that is to be replaced whole:
// written under this name, then renamed over the file, so that the file is
// either as it was or whole.
#pragma once

#include <string>

// A mkstemp template in the folder of `path`: the file's own name, then
// ".tmp.XXXXXX". Where that would be longer than a file name may be
// (NAME_MAX, 255 bytes), the file's name is cut so that it fits.
std::string temporary_template(const std::string& path);
