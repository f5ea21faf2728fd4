// One self-contained HTML page of byte maps: everything inline (style and
// script), so it opens from a file on a machine with no network. Each
// message is drawn as rows of 16 bytes with offsets, each byte coloured by
// its field's kind, beside the list of its fields; hovering or focusing a
// byte shows its field's name, value and RFC section. Every text from
// outside is escaped.
#pragma once

#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "message_map.h"

// A line of text shown above a section's messages: a grader's verdict line,
// a NOTE. `level` is "pass", "fail", "note" or empty; a line may link to a
// field: the first field of message `message` of its section whose `name`
// or `item` is `field`.
struct map_line {
    std::string text;
    std::string level;
    std::optional<std::size_t> message;
    std::string field;
};

// A group of messages with its lines: one query with the reference and the
// received reply, side by side; one exchange; or one message alone.
struct map_section {
    std::string heading;
    std::vector<map_line> lines;
    std::vector<map_message> messages; // two or more are drawn side by side
};

struct map_page {
    std::string title;                 // the page's <title> and first heading
    std::vector<std::string> preface;  // lines shown under the title
    std::vector<map_section> sections;
};

// The whole page as text.
std::string render_page(const map_page& page);
// Writes the page on `stream`; false when the write fails.
bool write_page(std::FILE* stream, const map_page& page);
