// The command's processes, found in /proc: a process's parent is the fourth
// field of /proc/PID/stat, "PID (NAME) STATE PPID ...", read after the last
// ')' since NAME may hold blanks and parentheses.
#include "command_processes.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <netinet/in.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "descriptor.h"

namespace {

// How often the kill looks again for what is left, and for how long: a
// process that SIGKILL does not end (stuck in the kernel) is left behind.
constexpr auto LOOK_INTERVAL = std::chrono::microseconds(200);
constexpr auto KILL_SECONDS = std::chrono::seconds(5);

// A whole number of digits: a process of /proc, a descriptor of its fd folder.
std::optional<int> read_number(std::string_view name)
{
    int number = 0;
    const auto [end, fault] = std::from_chars(name.data(), name.data() + name.size(), number);
    if (fault != std::errc{} || end != name.data() + name.size() || number < 0)
        return std::nullopt;
    return number;
}

std::optional<pid_t> read_pid(std::string_view name)
{
    const std::optional<int> pid = read_number(name);
    if (!pid || *pid == 0)
        return std::nullopt;
    return *pid;
}

std::optional<pid_t> read_parent(pid_t pid)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/stat";
    const unique_fd file{open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (!file)
        return std::nullopt;
    char line[512];
    const ssize_t got = read(file.get(), line, sizeof line);
    if (got <= 0)
        return std::nullopt;
    const std::string_view text(line, static_cast<std::size_t>(got));
    const std::size_t close = text.rfind(')');
    if (close == std::string_view::npos)
        return std::nullopt;
    // ") S 1234 ...": the state, then the parent.
    std::string_view rest = text.substr(close + 1);
    const std::size_t state = rest.find_first_not_of(' ');
    const std::size_t blank = state == std::string_view::npos ? state : rest.find(' ', state);
    if (blank == std::string_view::npos)
        return std::nullopt;
    rest = rest.substr(blank + 1);
    return read_pid(rest.substr(0, rest.find(' ')));
}

// Every process of /proc with its parent.
std::vector<std::pair<pid_t, pid_t>> list_parents()
{
    std::vector<std::pair<pid_t, pid_t>> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (const dirent* entry = readdir(proc)) {
        const std::optional<pid_t> pid = read_pid(entry->d_name);
        if (!pid)
            continue;
        if (const std::optional<pid_t> parent = read_parent(*pid))
            found.emplace_back(*pid, *parent);
    }
    closedir(proc);
    return found;
}

// "socket:[20417]"
std::optional<unsigned long> read_socket_inode(std::string_view link)
{
    constexpr std::string_view PREFIX = "socket:[";
    if (!link.starts_with(PREFIX) || !link.ends_with(']'))
        return std::nullopt;
    link = link.substr(PREFIX.size(), link.size() - PREFIX.size() - 1);
    unsigned long inode = 0;
    const auto [end, fault] = std::from_chars(link.data(), link.data() + link.size(), inode);
    if (fault != std::errc{} || end != link.data() + link.size())
        return std::nullopt;
    return inode;
}

} // namespace

bool become_subreaper()
{
    prctl(PR_SET_TIMERSLACK, 1, 0, 0, 0);
    return prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0;
}

std::vector<pid_t> list_descendants()
{
    const std::vector<std::pair<pid_t, pid_t>> parents = list_parents();
    std::vector<pid_t> found{getpid()};
    // Breadth first: every process found is a parent to look for in turn.
    for (std::size_t next = 0; next < found.size(); ++next) {
        for (const auto& [pid, parent] : parents) {
            if (parent == found[next])
                found.push_back(pid);
        }
    }
    found.erase(found.begin());
    return found;
}

std::map<unsigned long, held_socket> list_held_sockets(const std::vector<pid_t>& pids)
{
    std::map<unsigned long, held_socket> held;
    for (const pid_t pid : pids) {
        const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
        DIR* fds = opendir(folder.c_str());
        if (fds == nullptr)
            continue;
        while (const dirent* entry = readdir(fds)) {
            const std::optional<int> fd = read_number(entry->d_name);
            if (!fd)
                continue;
            char link[64];
            const std::string path = folder + "/" + entry->d_name;
            const ssize_t length = readlink(path.c_str(), link, sizeof link);
            if (length <= 0)
                continue;
            if (const auto inode = read_socket_inode({link, static_cast<std::size_t>(length)}))
                held.emplace(*inode, held_socket{pid, *fd});
        }
        closedir(fds);
    }
    return held;
}

unique_fd open_pidfd(pid_t pid)
{
#if defined(SYS_pidfd_open)
    return unique_fd{static_cast<int>(syscall(SYS_pidfd_open, pid, 0))};
#else
    (void)pid;
    return unique_fd{};
#endif
}

std::optional<bool> ask_v6only(const held_socket& held)
{
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_getfd)
    const unique_fd process = open_pidfd(held.pid);
    if (!process)
        return std::nullopt;
    const unique_fd copy{static_cast<int>(syscall(SYS_pidfd_getfd, process.get(), held.fd, 0))};
    if (!copy)
        return std::nullopt;
    int v6only = 0;
    socklen_t length = sizeof v6only;
    if (getsockopt(copy.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &length) != 0)
        return std::nullopt;
    return v6only != 0;
#else
    (void)held;
    return std::nullopt;
#endif
}

bool reap_ended(leader_state& leader)
{
    for (;;) {
        int status = 0;
        const pid_t reaped = waitpid(-1, &status, WNOHANG);
        if (reaped > 0) {
            if (reaped == leader.pid) {
                leader.reaped = true;
                leader.status = status;
            }
            continue;
        }
        if (reaped == 0)
            return false;
        if (errno == EINTR)
            continue;
        return true; // ECHILD: none is left

    }
}

void kill_and_reap_all(leader_state& leader)
{
    if (leader.pid > 0 && !leader.reaped)
        kill(-leader.pid, SIGKILL);
    // What escaped the group (setsid) is found below this process: killed,
    // its own children come back here as orphans, to be found next time.
    const auto give_up = std::chrono::steady_clock::now() + KILL_SECONDS;
    while (!reap_ended(leader) && std::chrono::steady_clock::now() < give_up) {
        for (const pid_t pid : list_descendants())
            kill(pid, SIGKILL);
        std::this_thread::sleep_for(LOOK_INTERVAL);
    }
}
