// One self-contained HTML page of byte maps: everything inline (style and
// script), so it opens from a file on a machine with no network. Each
// message is drawn as rows of 16 bytes with offsets, each byte coloured by
// its field's kind, beside the list of its fields; hovering or focusing a
// byte shows its field's name, value and RFC section. Every text from
// outside is escaped.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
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

// What a page says before its first section.
struct map_page_head {
    std::string title;                 // the page's <title> and first heading
    std::vector<std::string> preface;  // lines shown under the title
};

// A page written as its sections come, so that a page of many messages
// needs no list of them: begin_page writes the head, add_section one
// section (its frame and its messages' data), end_page the rest. What the
// page shows before its sections but can only know after them (the legend
// of the kinds present) and what every message refers to (the table of
// strings and of field shapes) are kept, small, until the end; the
// sections and their data meanwhile wait in two unnamed temporary files (in
// TMPDIR, default /tmp), so that memory grows with the tables only. The
// page written equals render_page's of the same sections.
struct page_writer_state;
struct page_writer_state_deleter {
    void operator()(page_writer_state* state) const;
};
struct page_writer {
    std::unique_ptr<page_writer_state, page_writer_state_deleter> state;
};

// Starts a page on `stream`; false where the temporary files cannot be made
// or the head cannot be written (the writer is then unusable).
bool begin_page(page_writer& writer, std::FILE* stream, const map_page_head& head);
// Adds a section; false after a failed write, before begin_page and after
// end_page (the section is then not written).
bool add_section(page_writer& writer, const map_section& section);
// Ends the page and flushes the stream; false where any write of the page
// failed, or the page was never begun or is already ended.
bool end_page(page_writer& writer);
// The errno of the first write of the page that failed; 0 where none did,
// or where what failed set none.
int page_error(const page_writer& writer);
// The count of messages added so far.
std::size_t page_message_count(const page_writer& writer);

// The whole page as text.
std::string render_page(const map_page& page);
// Writes the page on `stream`; false when the write fails.
bool write_page(std::FILE* stream, const map_page& page);
