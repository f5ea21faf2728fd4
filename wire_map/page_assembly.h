// The page of wire-map: one section for each message of each input, in the
// order the inputs were given, under a title that names them, written as
// the messages are read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture.h"
#include "dump_text.h"
#include "page.h"

// One input, read once into memory, and what a first reading found in it:
// a capture's counts and notes, or a dump text's counts (neither keeps its
// messages: the page maps them on a second reading, one at a time).
struct wire_input {
    std::string name; // as the page and the error lines name it ("standard input")
    std::vector<std::uint8_t> image;
    bool is_capture = false;
    capture_reading capture;
    dump_reading dump;
};

// The page's head: a title that names the inputs and a line of each;
// `port` is the port a capture's datagrams were taken for (0: every port).
map_page_head assemble_head(const std::vector<wire_input>& inputs, std::uint16_t port);

// Reads each input again and hands each message to `writer` in a section
// of its own, mapped by its protocol's walk and dropped once written; false
// where a write failed.
bool write_sections(page_writer& writer, const std::vector<wire_input>& inputs, std::uint16_t port);

// A capture's time as the page shows it: "2027-01-03 01:25:31.123456 UTC".
std::string format_capture_time(std::int64_t seconds, std::uint32_t microseconds);
