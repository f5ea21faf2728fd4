// The command line of dhcp-check:
//   dhcp-check [-d] [-r] [-t] [-w SECONDS]
#pragma once

#include <cstdio>

struct check_options {
    bool dump = false;    // -d: hex rows of every message sent and received
    bool rfc_only = false; // -r: the RFC's rules only, not the client's check
    bool tap = false;     // -t: TAP on standard output
    int wait_seconds = 1; // -w: the wait for each reply, 1 to 60
    bool help = false;    // -h: the usage text, and nothing else
};

// Reads the options with getopt; false when the command line is refused,
// after one line on standard error saying what was wrong, in which every
// value the user typed is escaped and cut (escape_value). -h ends the
// reading at once: true, with `help` set.
bool get_check_args(int argc, char** argv, check_options& options);

// The usage text: on standard output when asked for with -h, on standard
// error after a refused command line.
void check_usage(std::FILE* stream);
