// The processes a one-shot command started: every descendant of this
// process, the command itself, what it forked, and what escaped its process
// group with setsid (this process is their subreaper, so an orphan comes
// back to it rather than to init); the sockets they hold; and their end.
#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <vector>

#include "descriptor.h"

// Makes this process the subreaper of its descendants (PR_SET_CHILD_SUBREAPER),
// so that whatever a command leaves behind stays its to end and reap, and
// lets its short sleeps end on time (a timer slack of 1 ns in place of the
// 50 microseconds that a sleep of 50 would double). False, errno set, where
// the kernel refuses the first.
bool become_subreaper();

// The processes below this one, as /proc lists them (each one's parent from
// /proc/PID/stat), children before grandchildren.
std::vector<pid_t> list_descendants();

// Where a socket is held: a process and one of its descriptors.
struct held_socket {
    pid_t pid = -1;
    int fd = -1;
};

// The sockets of the processes `pids`, by inode, as /proc/PID/fd shows them
// ("socket:[INODE]"); a process that has ended adds nothing.
std::map<unsigned long, held_socket> list_held_sockets(const std::vector<pid_t>& pids);

// Whether the IPv6 socket held there is IPV6_V6ONLY, asked of a copy of its
// descriptor (pidfd_getfd); none where the copy cannot be had (a kernel
// before 5.6, or no right to it).
std::optional<bool> ask_v6only(const held_socket& held);

// The command a process group leads, as far as its reaping goes.
struct leader_state {
    pid_t pid = -1;
    bool reaped = false;
    int status = 0; // as waitpid gives it, once reaped
};

// A descriptor that becomes readable when the process ends (pidfd_open);
// none on a kernel before 5.3.
unique_fd open_pidfd(pid_t pid);

// Reaps every child that has ended, without waiting; the leader's status is
// kept when it is among them. True when no child is left.
bool reap_ended(leader_state& leader);

// Kills the leader's process group (while the leader is unreaped, so that
// its number cannot have gone to another) and every descendant, and reaps
// them all. Returns once no child is left (or after 5 s, leaving what
// SIGKILL does not end).
void kill_and_reap_all(leader_state& leader);
