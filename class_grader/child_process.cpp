// The child process of a sandbox, its pipes and its end.
#include "child_process.h"

#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "descriptor.h"

namespace {

// How often the wait looks at the clock and the stop flag.
constexpr int LOOK_MILLISECONDS = 50;

// Reads what is waiting on `fd` into `out`; false at the end of the input.
bool drain(int fd, bounded_text& out)
{
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(fd, chunk, sizeof chunk);
        if (got > 0) {
            append_bounded(out, chunk, static_cast<std::size_t>(got));
            continue;
        }
        if (got == 0)
            return false;
        if (errno == EINTR)
            continue;
        return errno == EAGAIN || errno == EWOULDBLOCK;
    }
}

// The sandbox's first process, from what bwrap wrote on its info pipe
// ({"child-pid": 1234}); 0 where it wrote nothing.
pid_t read_sandbox_pid(int fd)
{
    fcntl(fd, F_SETFL, O_NONBLOCK);
    bounded_text info;
    info.most = 4096;
    drain(fd, info);
    const std::size_t key = info.text.find("\"child-pid\"");
    if (key == std::string::npos)
        return 0;
    std::size_t at = info.text.find(':', key);
    if (at == std::string::npos)
        return 0;
    ++at;
    while (at < info.text.size() && info.text[at] == ' ')
        ++at;
    long pid = 0;
    while (at < info.text.size() && info.text[at] >= '0' && info.text[at] <= '9' && pid < 1 << 30)
        pid = pid * 10 + (info.text[at++] - '0');
    return static_cast<pid_t>(pid);
}

// Whether process `pid` is gone or a zombie: the state letter after the
// command's closing parenthesis in /proc/PID/stat.
bool process_ended(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line))
        return true;
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() || line[close + 2] == 'Z' ||
           line[close + 2] == 'X';
}

// The first process of a PID namespace ends only once the kernel has ended
// and reaped every other process in it: once it has, nothing the student
// started is left. Waited for at most 5 s.
void wait_for_sandbox_end(int info_fd)
{
    const pid_t first = read_sandbox_pid(info_fd);
    if (first <= 0)
        return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!process_ended(first) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace

void append_bounded(bounded_text& out, const char* bytes, std::size_t count)
{
    const std::size_t room = out.text.size() < out.most ? out.most - out.text.size() : 0;
    const std::size_t kept = count < room ? count : room;
    out.text.append(bytes, kept);
    out.dropped += count - kept;
}

std::mutex& file_copy_lock()
{
    static std::mutex lock;
    return lock;
}

process_result run_process(const std::vector<std::string>& argv, std::optional<uid_t> uid, long seconds,
                           const std::atomic<bool>* stop, log_source* log)
{
    process_result result;
    int pipe_ends[2];
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) {
        result.fault = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    unique_fd reading(pipe_ends[0]);
    unique_fd writing(pipe_ends[1]);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    unique_fd null_input(null);
    // bwrap's --info-fd: it writes {"child-pid": N} there, the sandbox's
    // first process as this namespace numbers it.
    int info_ends[2];
    if (pipe2(info_ends, O_CLOEXEC) != 0) {
        result.fault = std::string("cannot make a pipe: ") + std::strerror(errno);
        return result;
    }
    unique_fd info_reading(info_ends[0]);
    unique_fd info_writing(info_ends[1]);

    std::vector<char*> words;
    for (const std::string& word : argv)
        words.push_back(const_cast<char*>(word.c_str()));
    words.push_back(nullptr);

    pid_t pid = -1;
    {
        const std::lock_guard<std::mutex> no_copy_open(file_copy_lock());
        pid = fork();
    }
    if (pid < 0) {
        result.fault = std::string("cannot start a process: ") + std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        // The child: only async-signal-safe calls before exec.
        setpgid(0, 0);
        dup2(null, STDIN_FILENO);
        dup2(pipe_ends[1], STDOUT_FILENO);
        dup2(pipe_ends[1], STDERR_FILENO);
        // dup2 onto itself would leave close-on-exec set.
        if (info_ends[1] == SANDBOX_INFO_FD)
            fcntl(SANDBOX_INFO_FD, F_SETFD, 0);
        else
            dup2(info_ends[1], SANDBOX_INFO_FD);
        // Nothing else of grade-class's reaches the sandbox.
        close_range(SANDBOX_INFO_FD + 1, ~0U, 0);
        // Back to the default action, so that what runs in the sandbox is
        // not started with grade-class's own handling of signals.
        signal(SIGINT, SIG_DFL);
        signal(SIGTERM, SIG_DFL);
        signal(SIGHUP, SIG_DFL);
        signal(SIGPIPE, SIG_DFL);
        if (uid) {
            const gid_t gid = static_cast<gid_t>(*uid);
            if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(*uid, *uid, *uid) != 0) {
                const char* why = "grade-class: cannot take the student's uid and gid\n";
                (void)!write(STDERR_FILENO, why, std::strlen(why));
                _exit(126);
            }
        }
        execv(words[0], words.data());
        const char* why = "grade-class: cannot start the sandbox program\n";
        (void)!write(STDERR_FILENO, why, std::strlen(why));
        _exit(127);
    }
    setpgid(pid, pid);
    result.started = true;
    writing.reset();
    info_writing.reset();
    fcntl(reading.get(), F_SETFL, O_NONBLOCK);

    bounded_text output;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool output_open = true;
    bool reaped = false;
    bool killed = false;
    int wait_status = 0;
    auto drain_deadline = deadline;
    while (output_open || !reaped) {
        pollfd watched[2] = {{reading.get(), POLLIN, 0}, {log ? log->fd : -1, POLLIN, 0}};
        poll(watched, 2, LOOK_MILLISECONDS);
        if (output_open && (watched[0].revents & (POLLIN | POLLHUP | POLLERR)))
            output_open = drain(reading.get(), output);
        if (log && (watched[1].revents & POLLIN))
            drain(log->fd, *log->text);
        if (!reaped) {
            const pid_t ended = waitpid(pid, &wait_status, WNOHANG);
            reaped = ended == pid || (ended < 0 && errno == ECHILD);
            if (reaped)
                drain_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        }
        if (!killed && !reaped) {
            const bool late = std::chrono::steady_clock::now() >= deadline;
            const bool stopping = stop && stop->load();
            if (late || stopping) {
                result.timed_out = late && !stopping;
                result.stopped = stopping;
                // bwrap's own process, in the group; with --die-with-parent
                // everything inside the sandbox goes with it.
                kill(-pid, SIGKILL);
                killed = true;
            }
        }
        // Once bwrap has ended, the kernel ends what was left in the
        // sandbox, which closes the pipe; it is not waited for longer.
        if (reaped && std::chrono::steady_clock::now() >= drain_deadline)
            break;
    }
    if (log)
        drain(log->fd, *log->text);
    wait_for_sandbox_end(info_reading.get());
    result.output = std::move(output.text);
    result.exited = WIFEXITED(wait_status);
    result.status = result.exited ? WEXITSTATUS(wait_status) : 0;
    result.signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : 0;
    return result;
}
