// The command line of grade-class: the class file, where the results go,
// the graders' own waits and rule set (passed on to them), how many students
// are graded at once, and the limits of each student's sandbox.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

// The limits of one student's sandbox, set on the student's own processes.
struct sandbox_limits {
    long cpu_seconds = 60;      // CPU time of each process (RLIMIT_CPU)
    long memory_mib = 2048;     // address space of each process (RLIMIT_AS)
    long processes = 64;        // processes of the sandbox at once (RLIMIT_NPROC)
    long file_size_mib = 64;    // largest file a process writes (RLIMIT_FSIZE)
    long time_seconds = 600;    // wall-clock time of one half, graders included
};

struct class_options {
    std::string class_file;
    std::string results = "grades";
    std::string mappings = "mappings.bin";
    long jobs = 0; // 0: the number of processors
    bool dhcp = true;
    bool dns = true;
    bool rfc_only = false;
    // The graders' waits as typed, already checked (-w, -s).
    std::optional<std::string> reply_wait;
    std::optional<std::string> silence_wait;
    sandbox_limits limits;
    bool help = false;
};

// Reads the command line into `options`; false after one line on standard
// error that says what is wrong ("grade-class: ...").
bool get_class_args(int argc, char** argv, class_options& options);

// The usage text, for -h and after a refusal.
void print_class_usage(std::FILE* stream);
