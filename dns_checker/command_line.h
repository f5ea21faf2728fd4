// The command line of dns-check:
//   dns-check [-d] [-t] [-q] [-j FILE] [-u LOGIN | -p PORT] [-w SECONDS]
//             [-n COUNT] [-H FILE] [MAPPINGS] [-- COMMAND [ARG...]]
//   dns-check -l [-n COUNT] [MAPPINGS]
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct dns_check_options {
    int dump = 0;       // -d: the messages of each failing query in hex on standard error; -d -d: every query
    bool tap = false;   // -t: TAP on standard output
    bool quiet = false; // -q: the first line, the FAIL lines and the count line
    std::optional<std::string> json_path; // -j FILE
    std::optional<std::string> page_path; // -H FILE: the run as a byte-map page
    std::optional<std::string> login;     // -u LOGIN: that login name's port
    std::optional<std::uint16_t> port;    // -p PORT: a port given outright
    double wait_seconds = 2;              // -w: the longest wait for each reply, to the millisecond
    std::size_t count = 80;               // -n: at most this many queries
    std::string mappings = "mappings.bin";
    std::vector<std::string> command; // after --: a one-shot server, started for each query
    bool list = false;                // -l: the rules the battery exercises, and nothing sent
    bool help = false;                // -h: the usage text, and nothing else
};

// Reads the options with getopt, the MAPPINGS operand and, after the first
// "--" that is no option's value, the server command; false when the command
// line is refused, after one line on standard error saying what was wrong,
// every value the user typed escaped and cut. -h ends the reading at once:
// true, with `help` set.
bool get_dns_check_args(int argc, char** argv, dns_check_options& options);

// The usage text: on standard output when asked for with -h, on standard
// error after a refused command line.
void dns_check_usage(std::FILE* stream);
