// The page of wire-map: one section for each message of each input, in the
// order the inputs were given, under a title that names them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "capture.h"
#include "dump_text.h"
#include "page.h"

// What one input gave: a capture's datagrams or a dump text's messages.
struct wire_input {
    std::string name; // as the page and the error lines name it ("standard input")
    bool is_capture = false;
    capture_reading capture;
    dump_reading dump;
};

// The page; `port` is the port a capture's datagrams were taken for (0:
// every port).
map_page assemble_page(const std::vector<wire_input>& inputs, std::uint16_t port);

// The count of messages the page draws.
std::size_t count_messages(const map_page& page);

// A capture's time as the page shows it: "2027-01-03 01:25:31.123456 UTC".
std::string format_capture_time(std::int64_t seconds, std::uint32_t microseconds);
