// A one-shot server under test (one that answers one query and ends, as
// `quorin -s N` does): started afresh for each query, watched until it has
// bound its UDP port, and ended after its answer with everything it started.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "bound_ports.h"
#include "command_processes.h"
#include "descriptor.h"

struct one_shot_command {
    std::vector<std::string> argv;      // the command and its arguments, found on PATH
    std::optional<std::string> logname; // LOGNAME in its environment, where given
    std::uint16_t port = 0;             // PORT in its environment: the port it is to bind (0: none given)
    bool keep_output = false;           // its output kept to be shown, else to /dev/null
};

struct running_server {
    leader_state command;        // the command's own process, which leads its process group
    unique_file output;          // standard output and error, when kept
    // The command and every process it started have ended and are reaped.
    bool ended = false;
    // Sockets that are not the command's: bound before it started, or found
    // held by another process.
    std::set<unsigned long> foreign;
};

// Starts the command in the current folder, in a process group of its own,
// its standard input /dev/null, PORT and LOGNAME in its environment as
// given; none where it cannot start, with the reason as one sentence, known
// at once: "cannot start COMMAND: REASON" (the command escaped), or, where
// a socket already takes the datagrams of the port given (udp_port_bound),
// "port 4000 is already in use: stop what listens there, or grade it
// without --".
std::optional<running_server> start_server(const one_shot_command& command, std::string& fault);

// Whether a UDP socket that takes datagrams sent to 127.0.0.1 at `port` is
// bound (127.0.0.1, every address, "::" or "::ffff:127.0.0.1"), whoever
// holds it, as the kernel's tables list the sockets of this network
// namespace.
bool udp_port_bound(std::uint16_t port);

enum class listening {
    bound,     // one of the command's processes holds a socket bound to the port, reached from 127.0.0.1
    ended,     // every process of the command ended first
    timed_out, // not by the time given
    elsewhere, // the command bound another port, or the port where 127.0.0.1 does not reach it
};

struct listen_outcome {
    listening state = listening::timed_out;
    bound_socket where;  // elsewhere: what the command bound in place
    bool v6only = false; // elsewhere: "::" for IPv6 only (IPV6_V6ONLY)
};

// Waits until one of the command's processes has bound the port, looking
// every 50 microseconds, at most `seconds`. A socket of the command on
// another port (outside the ephemeral range, where the system puts a
// client's socket) or on an address that 127.0.0.1 does not reach is
// `elsewhere`, once the command has had a tenth of a second more to bind the
// port too; so is, when the time is up, a socket of the command on any
// other port.
listen_outcome wait_until_bound(running_server& server, std::uint16_t port, double seconds);

// Whether the command and everything it started have ended (each reaped as
// it ends, the command's status kept).
bool server_ended(running_server& server);

// Waits for the command and everything it started to end, at most
// `seconds`, then kills what is left, its process group and whatever left
// the group; returns once all of it is reaped, so that no socket of it
// outlives the call.
void finish_server(running_server& server, double seconds);

// The most of a one-shot server's output that is kept to be shown: a
// server that writes without end (`yes`) costs no more.
constexpr std::size_t KEPT_OUTPUT_BYTES = std::size_t{1} << 20;

// What a one-shot server wrote: its first KEPT_OUTPUT_BYTES, and how many
// bytes after them were cut.
struct server_output {
    std::string text;
    std::size_t cut = 0;
};

// What the server wrote, once it has ended (kept output only), at most
// KEPT_OUTPUT_BYTES of it; the file is closed.
server_output take_server_output(running_server& server);
