// Building bwrap's command line, and the script that runs inside.
#include "sandbox.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "child_process.h"

namespace {

// The script inside the sandbox, run by /bin/sh with its values as
// arguments (never written into its text):
//   $1 serve|none, $2 the student's server, $3 the port, $4 the log FIFO,
//   $5 CPU seconds, $6 memory KiB, $7 processes, $8 file size in 512-byte
//   blocks; then the grader's words.
// The server gets the limits (dash's ulimit sets the soft and the hard
// limit), no input, and its output goes into the log. Its port is ready
// once /proc/net/udp or udp6 shows a socket bound to it (the local
// address's port, in hex); the script looks every 50 ms for at most 15 s
// and stops looking when the server has ended. The grader then takes the
// script's place (exec): when it ends, the sandbox's first process ends,
// and with it every process in the sandbox.
constexpr const char* SANDBOX_SCRIPT = R"(mode=$1 server=$2 port=$3 log=$4 cpu=$5 mem=$6 procs=$7 fsize=$8
shift 8
if [ "$mode" = serve ]; then
    (ulimit -t "$cpu" && ulimit -v "$mem" && ulimit -p "$procs" && ulimit -f "$fsize" &&
     exec "$server") </dev/null >>"$log" 2>&1 &
    pid=$!
    hex=$(printf '%04X' "$port")
    n=0
    while [ "$n" -lt 300 ] && kill -0 "$pid" 2>/dev/null &&
          ! grep -qs ":$hex 0" /proc/net/udp /proc/net/udp6; do
        sleep 0.05
        n=$((n + 1))
    done
fi
exec "$@"
)";

// The one-shot server under the limits: $1 the server, $2 the log FIFO,
// $3 to $6 the limits as above.
constexpr const char* LIMITED_SERVER_SCRIPT =
    R"(ulimit -t "$3" && ulimit -v "$4" && ulimit -p "$5" && ulimit -f "$6" && exec "$1" </dev/null >>"$2" 2>&1)";

std::vector<std::string> limit_words(const sandbox_limits& limits)
{
    return {std::to_string(limits.cpu_seconds), std::to_string(limits.memory_mib * 1024),
            std::to_string(limits.processes), std::to_string(limits.file_size_mib * 2048)};
}

// Whether `folder` can be covered: not under /tmp (hidden already), and
// holding none of the system's folders that the sandbox runs from.
bool may_cover(const std::string& folder)
{
    if (folder.empty() || folder == "/" || folder == "/tmp" || folder.starts_with("/tmp/"))
        return false;
    for (const char* system : {"/usr", "/bin", "/sbin", "/lib", "/lib32", "/lib64", "/etc", "/dev", "/proc"}) {
        const std::string_view path(system);
        if (path == folder || (path.starts_with(folder) && path[folder.size()] == '/'))
            return false;
    }
    return true;
}

} // namespace

std::string inside_work(const sandbox_setup& setup)
{
    return "/tmp/" + setup.login;
}

std::string inside_report(const sandbox_setup&)
{
    return "/tmp/grade-class";
}

std::vector<std::string> sandbox_command(const sandbox_setup& setup, const sandbox_limits& limits,
                                         server_start start, const std::string& server,
                                         const std::vector<std::string>& grader)
{
    std::vector<std::string> words = {
        setup.bwrap,
        // Every namespace of its own: network (only lo, which bwrap brings
        // up), processes, IPC, host name, cgroups, users.
        "--unshare-all", "--die-with-parent", "--new-session", "--cap-drop", "ALL",
        "--info-fd", std::to_string(SANDBOX_INFO_FD),
        "--ro-bind", "/", "/", "--dev", "/dev", "--proc", "/proc",
        // The private /tmp is memory: it holds no more than the memory limit.
        "--size", std::to_string(limits.memory_mib * 1024 * 1024), "--tmpfs", "/tmp",
    };
    // A folder under /tmp is out of sight already; any other is covered by
    // an empty one, made read-only once the graders are bound (they may lie
    // beneath it). One that holds the system is left in sight.
    std::vector<std::string> covered;
    for (const std::string& folder : setup.hidden)
        if (may_cover(folder))
            covered.push_back(folder);
    for (const std::string& folder : covered)
        words.insert(words.end(), {"--tmpfs", folder});
    for (const std::string& file : setup.read_only)
        words.insert(words.end(), {"--ro-bind", file, file});
    for (const std::string& folder : covered)
        words.insert(words.end(), {"--remount-ro", folder});
    words.insert(words.end(), {
        "--bind", setup.work_outside, inside_work(setup),
        "--bind", setup.report_outside, inside_report(setup),
        "--chdir", inside_work(setup),
        "--clearenv",
        "--setenv", "PATH", setup.path_variable,
        "--setenv", "LOGNAME", setup.login,
        "--setenv", "USER", setup.login,
        "--setenv", "PORT", std::to_string(setup.port),
        "--setenv", "HOME", inside_work(setup),
        "--setenv", "TMPDIR", "/tmp",
        "--setenv", "LANG", "C.UTF-8",
        "--", "/bin/sh", "-c", SANDBOX_SCRIPT, "grade-class-sandbox",
        start == server_start::serve ? "serve" : "none", server, std::to_string(setup.port),
        inside_report(setup) + "/" + LOG_FIFO,
    });
    const std::vector<std::string> limit = limit_words(limits);
    words.insert(words.end(), limit.begin(), limit.end());
    words.insert(words.end(), grader.begin(), grader.end());
    return words;
}

std::vector<std::string> limited_server_command(const sandbox_setup& setup, const sandbox_limits& limits,
                                                const std::string& server)
{
    std::vector<std::string> words = {"/bin/sh", "-c", LIMITED_SERVER_SCRIPT, "grade-class-server", server,
                                      inside_report(setup) + "/" + LOG_FIFO};
    const std::vector<std::string> limit = limit_words(limits);
    words.insert(words.end(), limit.begin(), limit.end());
    return words;
}

std::optional<uid_t> student_uid(std::uint16_t port)
{
    if (geteuid() != 0)
        return std::nullopt;
    return static_cast<uid_t>(FIRST_STUDENT_UID + port);
}

std::optional<std::string> find_bwrap()
{
    const char* path = std::getenv("PATH");
    std::string folders = path && *path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos)
            end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/bwrap";
        if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate))
            return candidate;
        start = end + 1;
    }
    return std::nullopt;
}

bool try_sandbox(const sandbox_setup& setup, std::optional<uid_t> uid, std::string& reason)
{
    sandbox_limits limits;
    const std::vector<std::string> command = sandbox_command(setup, limits, server_start::none, "", {"true"});
    process_result result = run_process(command, uid, 30, nullptr, nullptr);
    if (result.exited && result.status == 0)
        return true;
    std::string output = result.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    const std::size_t newline = output.find('\n');
    reason = newline == std::string::npos ? output : output.substr(0, newline);
    if (reason.empty())
        reason = result.exited ? "bwrap ended with status " + std::to_string(result.status)
                               : "bwrap was ended by signal " + std::to_string(result.signal);
    return false;
}
