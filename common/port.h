// Per-user port assignment, shared by the simulators and the responder: every
// login name in the built-in login table has a UDP port of its own, 4000 plus
// its position.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Where the login name of this run comes from.
enum class login_source {
    none,        // neither getlogin() nor LOGNAME gives one
    terminal,    // getlogin(): the login at the controlling terminal
    environment, // LOGNAME, read only where getlogin() gives no name
    given,       // named by the user for this run (dhcp-check -u)
};

struct login_name {
    login_source source = login_source::none;
    std::string name; // empty when source is none
};

// The user's login name: the one getlogin() gives, whatever LOGNAME says;
// where getlogin() gives none (no controlling terminal, no utmp entry, as in
// a container or CI), the value of LOGNAME, as getlogin(3) advises. An empty
// name from either counts as none.
login_name get_login_name();

// A login name as the programs print it: cut at 64 bytes, then every byte
// that is not printable ASCII written \DDD (escape_bytes). LOGNAME is the
// user's own text and may hold anything.
std::string printable_login(std::string_view name);

// What get_port found: the user's port, or, where there is none, the login
// name it looked up, which says why: there is no name (source none), or the
// name is not in the table.
struct user_port {
    login_name login;
    std::optional<std::uint16_t> port;
};

// The current user's port: 4000 plus the position of the login name in the
// table. The login name is read once, so that a program that calls this once
// prints and uses one same name throughout.
user_port get_port();

// The port of `name`, a login name given outright (source given: an
// instructor grading a student's port), looked up as get_port looks up the
// user's own.
user_port get_port_of(std::string_view name);

// Why `found` holds no port, as one sentence for an error line (no "ERROR: "
// and no newline): there is no login name at this terminal and LOGNAME is
// not set, or the login name (from getlogin(), from LOGNAME or given) is not
// in the login table.
std::string explain_missing_port(const user_port& found);
