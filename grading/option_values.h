// The option values that every grader of a server reads alike: a wait in
// seconds (-w, -s) and the port graded (-p), each checked whole, with the
// line that refuses it.
#pragma once

#include <cstdint>
#include <string>

// A wait as typed: digits with at most one '.', from 0.05 to 60 seconds,
// nothing before or after them ("-w 5s", "-s -1" and "-s 1e1" are
// refused). Gives the milliseconds, rounded; false when refused.
bool read_wait(const char* text, int& milliseconds);

// A port to grade as typed: digits only, 1024 to 65535 (none of the
// privileged ports); false when refused.
bool read_graded_port(const char* text, std::uint16_t& port);

// Why a value was refused, for the program's "NAME: " line, with what the
// user typed escaped and cut (escape_value):
//   "-w needs a number of seconds from 0.05 to 60, not '5s'"
//   "-p needs a port from 1024 to 65535, not '80'"
std::string describe_wait_refusal(char option, const char* text);
std::string describe_port_refusal(const char* text);

// An empty value of an option that names something ("-u needs a login
// name, not ''"), and the line that refuses -u and -p together.
std::string describe_empty_refusal(char option, const char* needed);
inline constexpr const char* LOGIN_AND_PORT_REFUSAL = "-u and -p each name the server to grade: give one of them";
