// The command line of wire-map:
//   wire-map [-o FILE] [-p PORT] [INPUT...]
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct wire_map_options {
    std::string output = "wire-map.html";  // -o FILE; "-" is standard output
    std::optional<std::uint16_t> port;     // -p PORT; 0 takes every port
    std::vector<std::string> inputs;       // none: standard input; "-" names it too
    bool help = false;                     // -h: the usage text, and nothing else
};

// Reads the options with getopt and the INPUT operands; false when the
// command line is refused, after one line on standard error saying what was
// wrong, every value the user typed escaped and cut. -h ends the reading at
// once: true, with `help` set.
bool get_wire_map_args(int argc, char** argv, wire_map_options& options);

// The usage text: on standard output when asked for with -h, on standard
// error after a refused command line.
void wire_map_usage(std::FILE* stream);
