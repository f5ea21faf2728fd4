// The command line of dhcp-responder:
//   dhcp-responder [-d] [-n COUNT] [-s SECONDS] [-i ADDRESS] [-p FIRST-LAST] [-f FAULT]
#pragma once

#include <optional>

#include "answer.h"

struct responder_options {
    responder_config config;
    std::optional<long> count; // datagrams to take before stopping
    long seconds = 30;         // stop after this long, whatever the count
    bool dump = false;         // hex dumps of every datagram
    bool help = false;         // -h: the usage text, and nothing else
};

// Reads the options; false when the command line is refused, after one line
// on standard error saying what was wrong, in which every value the user
// typed is escaped and cut (escape_value). -h ends the reading at once: true,
// with `help` set.
bool get_responder_args(int argc, char** argv, responder_options& options);

// The usage text, on standard output.
void responder_usage();
