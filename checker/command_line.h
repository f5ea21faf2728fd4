// The command line of dhcp-check:
//   dhcp-check [-d] [-t] [-w SECONDS]
#pragma once

struct check_options {
    bool dump = false;    // -d: hex rows of every message sent and received
    bool tap = false;     // -t: TAP on standard output
    int wait_seconds = 1; // -w: the wait for each reply, 1 to 60
};

// Reads the options with getopt; false when the command line is refused or
// -h is given, after one line on standard error saying what was wrong (none
// for -h).
bool get_check_args(int argc, char** argv, check_options& options);

// The usage text, on standard error.
void check_usage();
