// A one-shot server under test (one that answers one query and ends, as
// `quorin -s N` does): started afresh for each query, watched until it has
// bound its UDP port, and ended after its answer.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct one_shot_command {
    std::vector<std::string> argv;      // the command and its arguments, found on PATH
    std::optional<std::string> logname; // LOGNAME in its environment, where given
    bool keep_output = false;           // its output kept to be shown, else to /dev/null
};

struct running_server {
    pid_t pid = -1;
    std::FILE* output = nullptr; // standard output and error, when kept
    bool ended = false;
    int status = 0; // as waitpid gives it, once ended
};

// Starts the command in the current folder, in a process group of its own,
// its standard input /dev/null; none, with the reason, where it cannot be.
std::optional<running_server> start_server(const one_shot_command& command, std::string& fault);

// Whether a UDP socket is bound to `port` on 127.0.0.1 or on every address,
// as /proc/net/udp lists the sockets of this network namespace.
bool udp_port_bound(std::uint16_t port);

// Waits until the port is bound, at most `seconds`; false when it is not
// by then or when the server ends first.
bool wait_until_bound(running_server& server, std::uint16_t port, double seconds);

// Whether the server has ended (reaped, its status kept).
bool server_ended(running_server& server);

// Waits for the server to end, at most `seconds`, then kills its process
// group; the server is reaped in either case.
void finish_server(running_server& server, double seconds);

// What the server wrote, once it has ended (kept output only); the file is
// closed.
std::string take_server_output(running_server& server);
