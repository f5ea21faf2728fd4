// The command line and the script of client: get_args and usage, the whole
// script read into memory, its lines in file order, and the fields of a line.
//
// A line:  MTYPE HTYPE XID:CHADDR [SID [REQID]]
//   e.g.   3 1 42:0a1b2c3d4e5f 192.0.2.1 192.0.2.77
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "byte_reader.h"
#include "packet.h"
#include "settings.h"

// Reads the options (-d sets the settings' debug) and the one operand, the
// script path.
// False for -h, an option getopt refuses, or not exactly one operand.
bool get_args(int argc, char** argv, client_settings& settings, const char*& script);

// The usage text, on standard output.
void usage();

// The longest script read, in raw bytes, counted before the text is cut at
// its first zero byte: 64 MiB.
constexpr std::size_t MAX_SCRIPT_BYTES = 64 * 1024 * 1024;

// The whole file read to its end, whatever kind of file it is (a pipe, a FIFO,
// /dev/stdin), followed by one zero byte. Nothing, with one "ERROR: " line on
// standard output naming the file and the reason, when it cannot be read or
// holds more than MAX_SCRIPT_BYTES ("File too large").
std::optional<std::vector<std::uint8_t>> read_script(const char* path);

// The lines of a script text. The text ends at its first zero byte; lines are
// separated by '\n', and empty lines are skipped, though they count in the
// line numbers, which are those an editor shows.
struct script_lines {
    byte_reader reader;
    std::size_t next_number = 1;
};

struct script_line {
    std::span<const std::uint8_t> text; // without its '\n'
    std::size_t number = 0;
};

script_lines split_script(std::span<const std::uint8_t> script);

// The next non-empty line; false at the end of the text.
bool next_line(script_lines& lines, script_line& line);

// The text before and after the first colon; false when there is none.
bool split_line(std::span<const std::uint8_t> line, std::span<const std::uint8_t>& head,
                std::span<const std::uint8_t>& tail);

// mtype, htype and xid of the head, each as strtol reads decimal text and
// reduced to its low 8, 8 and 32 bits.
void read_head(std::span<const std::uint8_t> head, message_fields& fields);

// Whether mtype is a type the client sends, 1 (DHCPDISCOVER) to 7
// (DHCPRELEASE); prints the fault with the line number.
bool valid_mtype(const message_fields& fields, std::size_t line_number);

// Sets hlen from htype; prints the fault when the type is not in the table.
bool get_hlen(message_fields& fields);

// chaddr (hlen bytes from hex pairs), sid and reqid (dotted addresses, as
// inet_aton reads them; absent or invalid gives 0.0.0.0) from the tail.
void read_tail(std::span<const std::uint8_t> tail, message_fields& fields);

// The message of one line, its fields read by the steps above in order.
// Absent when the line ends the run: a line without a colon (status 0), or
// one whose message or hardware type is refused, said in one line (status 1).
std::optional<message_fields> read_message_line(const script_line& line, int& status);
