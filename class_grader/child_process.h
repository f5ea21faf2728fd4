// Running one sandbox as a child process: started in a process group of its
// own (under a student's uid where one is given), its output gathered, the
// student's log read beside it, ended at its time limit or when grading
// stops, and reaped.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// What a bounded text keeps: at most `most` bytes, and the count of those
// that did not fit.
struct bounded_text {
    std::string text;
    std::size_t most = 1 << 20;
    std::size_t dropped = 0;
};
void append_bounded(bounded_text& out, const char* bytes, std::size_t count);

// The student's log: the read end of the FIFO the servers write into.
struct log_source {
    int fd = -1;
    bounded_text* text = nullptr;
};

struct process_result {
    bool started = false;
    bool exited = false; // ended by exit (status), else by a signal
    int status = 0;
    int signal = 0;
    bool timed_out = false; // ended at the time limit
    bool stopped = false;   // ended because grading was interrupted
    std::string output;     // standard output and error, at most 1 MiB
    std::string fault;      // why it could not start
};

// The descriptor the child finds bwrap's info pipe on (bwrap --info-fd).
inline constexpr int SANDBOX_INFO_FD = 3;

// Runs `argv` with standard input /dev/null and standard output and error
// into one pipe; with `uid`, as that uid and the gid of the same number
// with no supplementary groups. Ended (SIGKILL to its group) after
// `seconds`, or once `*stop` is set. Returns once the sandbox's first
// process, which bwrap names on descriptor SANDBOX_INFO_FD, has ended: then
// every process of the sandbox has.
// Held while a file is open for writing (a copy of a student's folder) and
// across every fork: a process started while another worker's copy is open
// would inherit that descriptor, and while any process holds a file open for
// writing the kernel refuses to run it ("Text file busy").
std::mutex& file_copy_lock();

process_result run_process(const std::vector<std::string>& argv, std::optional<uid_t> uid, long seconds,
                           const std::atomic<bool>* stop, log_source* log);
