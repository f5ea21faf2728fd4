// The one-shot server's process: fork and exec, readiness read from the
// kernel's table of UDP sockets, the wait for its end and the kill after it.
#include "one_shot_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace {

// How often the waits look again.
constexpr auto LOOK_INTERVAL = std::chrono::milliseconds(5);
constexpr const char* UDP_TABLE = "/proc/net/udp";

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

std::optional<running_server> start_server(const one_shot_command& command, std::string& fault)
{
    running_server server;
    if (command.keep_output) {
        server.output = std::tmpfile();
        if (server.output == nullptr) {
            fault = std::string("cannot make a file for the server's output: ") + std::strerror(errno);
            return std::nullopt;
        }
    }
    std::vector<char*> argv;
    for (const std::string& word : command.argv)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid < 0) {
        fault = std::string("cannot start the server: ") + std::strerror(errno);
        if (server.output)
            std::fclose(server.output);
        return std::nullopt;
    }
    if (pid == 0) {
        // The child: only async-signal-safe calls before exec.
        setpgid(0, 0);
        const int null = open("/dev/null", O_RDWR);
        const int out = server.output ? fileno(server.output) : null;
        dup2(null, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        if (command.logname)
            setenv("LOGNAME", command.logname->c_str(), 1);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // Set on both sides, so that the group stands before either goes on.
    setpgid(pid, pid);
    server.pid = pid;
    return server;
}

bool udp_port_bound(std::uint16_t port)
{
    //   sl  local_address rem_address   st ...
    //    0: 0100007F:0FA5 00000000:0000 07 ...
    // The address is the 32-bit value as it stands in memory, in hex; the
    // port in hex, host order.
    std::ifstream table(UDP_TABLE);
    std::string line;
    std::getline(table, line); // the heading
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot;
        std::string local;
        if (!(fields >> slot >> local))
            continue;
        const auto colon = local.find(':');
        if (colon == std::string::npos)
            continue;
        char* end = nullptr;
        const unsigned long address = std::strtoul(local.substr(0, colon).c_str(), &end, 16);
        const unsigned long bound_port = std::strtoul(local.substr(colon + 1).c_str(), &end, 16);
        if (bound_port != port)
            continue;
        if (address == htonl(INADDR_LOOPBACK) || address == htonl(INADDR_ANY))
            return true;
    }
    return false;
}

bool wait_until_bound(running_server& server, std::uint16_t port, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (udp_port_bound(port))
            return true;
        if (server_ended(server) || seconds_since(start) >= seconds)
            return false;
        std::this_thread::sleep_for(LOOK_INTERVAL);
    }
}

bool server_ended(running_server& server)
{
    if (server.ended)
        return true;
    if (server.pid < 0)
        return true;
    int status = 0;
    const pid_t reaped = waitpid(server.pid, &status, WNOHANG);
    if (reaped == server.pid || (reaped < 0 && errno == ECHILD)) {
        server.ended = true;
        server.status = status;
    }
    return server.ended;
}

void finish_server(running_server& server, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    while (!server_ended(server) && seconds_since(start) < seconds)
        std::this_thread::sleep_for(LOOK_INTERVAL);
    // The group too: whatever the command started goes with it.
    if (server.pid > 0)
        kill(-server.pid, SIGKILL);
    if (!server.ended) {
        int status = 0;
        while (waitpid(server.pid, &status, 0) < 0 && errno == EINTR) {
        }
        server.ended = true;
        server.status = status;
    }
}

std::string take_server_output(running_server& server)
{
    std::string text;
    if (server.output == nullptr)
        return text;
    std::rewind(server.output);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, server.output)) > 0;)
        text.append(chunk, got);
    std::fclose(server.output);
    server.output = nullptr;
    return text;
}
