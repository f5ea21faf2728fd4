// What the DNS core tells of its work and where it tells it: quorin's three
// settings and the stream its narration goes to. The core prints nothing
// unless it is handed a narration with a stream; a program that wants a
// table loaded or a response built in silence passes the default.
#pragma once

#include <cstdio>

struct narration {
    std::FILE* stream = nullptr; // where every line goes; none: nothing is printed
    bool debug = false;          // -d: every step traced, each answer record's wire form dumped
    bool dump_table = false;     // -t: each record shown as the table loads
    bool no_server = false;      // the query came from the command line: each answer record described
};

// Whether each step is traced.
inline bool tracing(const narration& out)
{
    return out.stream && out.debug;
}

// Whether each record that a response takes is described.
inline bool describing_records(const narration& out)
{
    return out.stream && (out.debug || out.no_server);
}
