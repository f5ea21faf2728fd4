// The one-shot server's process: fork and exec, readiness read from the
// kernel's tables of UDP sockets and matched to the command's processes by
// socket inode, the wait for its end and the kill after it.
#include "one_shot_server.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "descriptor.h"
#include "escape.h"

extern char** environ;

namespace {

// How often the waits look again: a start of quorin takes about a
// millisecond, so a look every 5 ms cost more than the start itself.
constexpr auto LOOK_INTERVAL = std::chrono::microseconds(50);
// How long a command that has bound another port has to bind the port too.
constexpr double ELSEWHERE_GRACE_SECONDS = 0.1;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The environment of the command, made before the fork: this one's, with
// PORT and LOGNAME as given in place of their own values.
std::vector<std::string> make_environment(const one_shot_command& command)
{
    std::vector<std::string> words;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string_view word(*entry);
        if ((command.port != 0 && word.starts_with("PORT=")) || (command.logname && word.starts_with("LOGNAME=")))
            continue;
        words.emplace_back(word);
    }
    if (command.port != 0)
        words.push_back("PORT=" + std::to_string(command.port));
    if (command.logname)
        words.push_back("LOGNAME=" + *command.logname);
    return words;
}

std::vector<char*> pointers_to(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (std::string& word : words)
        pointers.push_back(word.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The first port of the range the system hands out to sockets bound to port
// 0 (net.ipv4.ip_local_port_range), and its last.
std::pair<unsigned, unsigned> read_ephemeral_range()
{
    std::ifstream file("/proc/sys/net/ipv4/ip_local_port_range");
    unsigned first = 0;
    unsigned last = 0;
    if (file >> first >> last && first <= last)
        return {first, last};
    return {32768, 60999};
}

bool ephemeral(std::uint16_t port)
{
    static const std::pair<unsigned, unsigned> range = read_ephemeral_range();
    return port >= range.first && port <= range.second;
}

bool holds_port(std::span<const bound_socket> sockets, std::uint16_t port)
{
    for (const bound_socket& socket : sockets_on_port(sockets, port)) {
        // Whether "::" takes IPv4 too cannot be told of another's socket:
        // it holds the port either way.
        if (takes_loopback(socket) || socket.address == "::")
            return true;
    }
    return false;
}

} // namespace

std::optional<running_server> start_server(const one_shot_command& command, std::string& fault)
{
    const std::string cannot = "cannot start " + escape_value(command.argv.at(0)) + ": ";
    running_server server;
    // Every socket bound now is another's; one that takes the port's
    // datagrams would be graded in the command's place.
    if (const auto sockets = read_bound_sockets()) {
        if (command.port != 0 && holds_port(*sockets, command.port)) {
            fault = "port " + std::to_string(command.port) +
                    " is already in use: stop what listens there, or grade it without --";
            return std::nullopt;
        }
        for (const bound_socket& socket : *sockets)
            server.foreign.insert(socket.inode);
    }
    if (command.keep_output) {
        server.output.reset(std::tmpfile());
        if (!server.output) {
            fault = cannot + "no file for its output: " + std::strerror(errno);
            return std::nullopt;
        }
        // The command gets it as its output; the next command not at all.
        fcntl(fileno(server.output.get()), F_SETFD, FD_CLOEXEC);
    }
    const unique_fd null{open("/dev/null", O_RDWR | O_CLOEXEC)};
    if (!null) {
        fault = cannot + "cannot open /dev/null: " + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<std::string> words = command.argv;
    std::vector<std::string> environment = make_environment(command);
    const std::vector<char*> argv = pointers_to(words);
    const std::vector<char*> envp = pointers_to(environment);

    // posix_spawnp: the child shares this process's memory until its exec
    // (no copy of the page tables, a few hundred microseconds a query), does
    // nothing but what is asked here, and a failed exec comes back as the
    // call's own error.
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    const int out = server.output ? fileno(server.output.get()) : null.get();
    posix_spawn_file_actions_adddup2(&actions, null.get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out, STDERR_FILENO);
    // A process group of its own, which the kill ends whole.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        fault = cannot + std::strerror(failed);
        return std::nullopt;
    }
    server.command.pid = pid;
    return server;
}

bool udp_port_bound(std::uint16_t port)
{
    const auto sockets = read_bound_sockets();
    return sockets && holds_port(*sockets, port);
}

listen_outcome wait_until_bound(running_server& server, std::uint16_t port, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::chrono::steady_clock::time_point> elsewhere_since;
    listen_outcome elsewhere{listening::elsewhere, {}, false};
    for (;;) {
        const auto sockets = read_bound_sockets();
        std::vector<const bound_socket*> fresh;
        if (sockets) {
            for (const bound_socket& socket : *sockets) {
                if (!server.foreign.contains(socket.inode) && (socket.port == port || !ephemeral(socket.port)))
                    fresh.push_back(&socket);
            }
        }
        if (!fresh.empty()) {
            // The command holds its socket itself as a rule; only where it
            // does not are all the processes below this one looked through.
            auto held = server.command.reaped ? std::map<unsigned long, held_socket>{}
                                              : list_held_sockets({server.command.pid});
            for (const bound_socket* socket : fresh) {
                if (!held.contains(socket->inode)) {
                    held = list_held_sockets(list_descendants());
                    break;
                }
            }
            for (const bound_socket* socket : fresh) {
                const auto holder = held.find(socket->inode);
                if (holder == held.end()) {
                    server.foreign.insert(socket->inode);
                    continue;
                }
                const bool v6only =
                    socket->ipv6 && socket->address == "::" && ask_v6only(holder->second).value_or(false);
                if (socket->port == port && takes_loopback(*socket, v6only))
                    return {listening::bound, *socket, v6only};
                if (!elsewhere_since) {
                    elsewhere_since = std::chrono::steady_clock::now();
                    elsewhere.where = *socket;
                    elsewhere.v6only = v6only;
                }
            }
        }
        if (elsewhere_since && seconds_since(*elsewhere_since) >= ELSEWHERE_GRACE_SECONDS)
            return elsewhere;
        if (server_ended(server))
            return elsewhere_since ? elsewhere : listen_outcome{listening::ended, {}, false};
        if (seconds_since(start) >= seconds) {
            if (elsewhere_since)
                return elsewhere;
            // In the end a socket of the command on an ephemeral port too
            // says more than "did not listen": it is all it bound.
            if (sockets) {
                const auto held = list_held_sockets(list_descendants());
                for (const bound_socket& socket : *sockets) {
                    if (!server.foreign.contains(socket.inode) && held.contains(socket.inode))
                        return {listening::elsewhere, socket, false};
                }
            }
            return {listening::timed_out, {}, false};
        }
        std::this_thread::sleep_for(LOOK_INTERVAL);
    }
}

bool server_ended(running_server& server)
{
    if (!server.ended && reap_ended(server.command))
        server.ended = true;
    return server.ended;
}

void finish_server(running_server& server, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    // The command's end wakes the wait at once (a pidfd is readable once its
    // process has ended); what it leaves running is looked for as before.
    const unique_fd command_end = server.command.reaped ? unique_fd{} : open_pidfd(server.command.pid);
    while (!server_ended(server) && seconds_since(start) < seconds) {
        if (command_end && !server.command.reaped) {
            pollfd ended{command_end.get(), POLLIN, 0};
            const double left_ms = (seconds - seconds_since(start)) * 1000;
            poll(&ended, 1, static_cast<int>(left_ms) + 1);
        } else {
            std::this_thread::sleep_for(LOOK_INTERVAL);
        }
    }
    if (!server.ended)
        kill_and_reap_all(server.command);
    server.ended = true;
}

server_output take_server_output(running_server& server)
{
    server_output output;
    std::FILE* const file = server.output.get();
    if (file == nullptr)
        return output;
    std::rewind(file);
    char chunk[4096];
    while (output.text.size() < KEPT_OUTPUT_BYTES) {
        const std::size_t want = std::min(sizeof chunk, KEPT_OUTPUT_BYTES - output.text.size());
        const std::size_t got = std::fread(chunk, 1, want, file);
        if (got == 0)
            break;
        output.text.append(chunk, got);
    }
    // What lies beyond is counted, not read.
    struct stat status {};
    if (::fstat(fileno(file), &status) == 0 && status.st_size > 0 &&
        static_cast<std::size_t>(status.st_size) > output.text.size())
        output.cut = static_cast<std::size_t>(status.st_size) - output.text.size();
    server.output.reset();
    return output;
}
