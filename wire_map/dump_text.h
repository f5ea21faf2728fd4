// The messages in the text of our programs' runs: quorin's byte blocks (two
// spaces, sixteen bytes a row in groups of two), the DHCP programs' rows
// (32 bytes a row, client -d) and dhcp-responder -d's rows led by their
// offsets, each with the heading the program printed before it. Every other
// line is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "hex_dump.h"
#include "protocol.h"

// How one line reads against one layout of the hex dumper.
enum class row_fit : std::uint8_t {
    none,  // not a row of the layout
    whole, // a whole row: `row_bytes` bytes, or fewer in the last row
    cut,   // a row that the text ends inside (a byte's digits, a gap): the
           // whole bytes before the cut
};

struct row_reading {
    row_fit fit = row_fit::none;
    std::vector<std::uint8_t> bytes;
};

// `line` (no newline) read as a row of `layout` that starts at `offset` in
// its message (the offset a row shows, where the layout shows offsets):
// exactly the text write_hex_rows writes, lower-case digits only. A cut row
// holds at least one digit of a byte.
row_reading read_hex_row(std::span<const std::uint8_t> line, const hex_layout& layout, std::size_t offset = 0);

// A line of markers that a marked dump writes under a row ("^^" under the
// bytes that differ), which a dump reader passes over.
bool is_marker_row(std::span<const std::uint8_t> line, const hex_layout& layout);

// A message found in the text.
struct dump_message {
    wire_protocol protocol = wire_protocol::dns;
    std::string heading;     // the last line of text before the rows, trimmed; empty: none
    std::vector<std::uint8_t> bytes;
    std::size_t first_line = 0; // of its rows, counted from 1
    std::size_t last_line = 0;
    std::vector<std::string> notes; // a row cut short, a count that the heading gives otherwise
};

struct dump_reading {
    std::vector<dump_message> messages; // read_dump_text's; scan_dump_text keeps none
    std::size_t taken = 0;              // the messages found, kept or not
    std::size_t dns = 0;                // of them DNS; the others DHCP
    // quorin -d's blocks of one resource record each ("Appending resource
    // record to buffer"), left out: each is part of a response shown whole.
    std::size_t record_blocks = 0;
    std::size_t lines = 0;
};

// Every message in `text`, in order.
dump_reading read_dump_text(std::span<const std::uint8_t> text);
// The same, each message handed to `each` as it is found and then dropped
// (`each` may move from it; none: the messages are only counted).
dump_reading scan_dump_text(std::span<const std::uint8_t> text, const std::function<void(dump_message&)>& each);

// The byte count that a heading gives ("Response as byte block (58 bytes):",
// "CLIENT SENDING 244 BYTES:"): the first number followed by " byte" or
// " BYTE"; none where it gives none.
std::optional<std::size_t> heading_byte_count(std::string_view heading);
