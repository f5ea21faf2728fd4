// The sandbox of one student, made with bubblewrap (bwrap): a network
// namespace of its own with only lo up, the system read-only, a private
// /tmp holding a writable copy of the student's folder (the working
// folder) and the folder the graders write their reports into, its own
// process namespace, so that everything started in it ends with it, and no
// way to gain privileges. Inside, a fixed shell script starts the student's
// server under the limits, waits for it to bind its port and hands over to
// the grader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "command_line.h"

// What one sandbox is made of.
struct sandbox_setup {
    std::string bwrap;         // the bwrap program
    std::string login;
    std::uint16_t port = 0;
    std::string work_outside;  // the copy of the student's folder
    std::string report_outside;// where the graders write, and the log FIFO
    std::vector<std::string> read_only; // graders' files, bound where they are
    std::vector<std::string> hidden;    // folders covered by an empty one (the results)
    std::string path_variable; // PATH inside
};

// Where the copy and the report folder are inside: /tmp/LOGIN and
// /tmp/grade-class.
std::string inside_work(const sandbox_setup& setup);
std::string inside_report(const sandbox_setup& setup);
// The log FIFO's name inside the report folder.
inline constexpr const char* LOG_FIFO = "server-output";

// How the student's server is started: by the script before the grader,
// which it then grades as it runs (`serve`), or by the grader itself, once
// a query (`none`: the grader's command carries it).
enum class server_start { serve, none };

// The whole command: bwrap, its options, the script, and the grader's words.
std::vector<std::string> sandbox_command(const sandbox_setup& setup, const sandbox_limits& limits,
                                         server_start start, const std::string& server,
                                         const std::vector<std::string>& grader);

// The words of a one-shot server as a grader starts it inside the sandbox:
// the student's program under the limits, its output into the log.
std::vector<std::string> limited_server_command(const sandbox_setup& setup, const sandbox_limits& limits,
                                                const std::string& server);

// The uid and gid a student's sandbox runs under when grade-class runs as
// root: one of its own a student (FIRST_STUDENT_UID plus the port), so that
// the limit of processes holds (Linux exempts root from it) and no student
// reaches another's files. None where grade-class is not root: the sandbox
// runs as the user who runs it.
inline constexpr std::uint32_t FIRST_STUDENT_UID = 1900000000;
std::optional<uid_t> student_uid(std::uint16_t port);

// The bwrap program on PATH, or none.
std::optional<std::string> find_bwrap();

// Whether bwrap can make a sandbox here: runs `true` in one made as a
// student's would be. False with bwrap's own words (its first line) in
// `reason`.
bool try_sandbox(const sandbox_setup& setup, std::optional<uid_t> uid, std::string& reason);
