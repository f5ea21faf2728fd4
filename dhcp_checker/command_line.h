// The command line of dhcp-check:
//   dhcp-check [-d] [-r] [-q | -t] [-w SECONDS] [-s SECONDS]
//              [-u LOGIN | -p PORT] [-j FILE] [-H FILE]
//   dhcp-check [-r] -l
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

struct check_options {
    bool dump = false;    // -d: hex rows of every message sent and received
    bool rfc_only = false; // -r: the RFC's rules only, not the client's check
    bool tap = false;     // -t: TAP on standard output
    // -w: the longest wait for a reply that is due, ended by the reply;
    // -s: the wait where silence is due. Milliseconds, 50 to 60000, given
    // in seconds with a fraction.
    int reply_wait_ms = 4000;
    int silence_wait_ms = 1000;
    bool help = false;    // -h: the usage text, and nothing else
    bool brief = false;   // -q: only the first line, FAIL, WARN and NOTE lines, the count line
    std::optional<std::string> login; // -u: grade the port of this login name
    std::optional<std::uint16_t> port; // -p: grade this port, 1024 to 65535
    std::optional<std::string> json_file; // -j: the whole verdict as JSON, into this file
    std::optional<std::string> page_file; // -H: the run as a byte-map page, into this file
    bool list_rules = false; // -l: the rule table and nothing else
};

// Reads the options with getopt; false when the command line is refused,
// after one line on standard error saying what was wrong, in which every
// value the user typed is escaped and cut (escape_value). -h ends the
// reading at once: true, with `help` set. -u and -p, and -q and -t, are
// refused together.
bool get_check_args(int argc, char** argv, check_options& options);

// The usage text: on standard output when asked for with -h, on standard
// error after a refused command line.
void check_usage(std::FILE* stream);
