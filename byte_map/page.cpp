// The page writer. The page's frame is HTML: the title, the legend, each
// section's heading and lines, each message's heading and notes, so that it
// says what it shows with script off. The bytes and fields of every message
// are JSON data in the page, which the inline script draws as rows of bytes
// and lists of fields (a byte an element only once drawn: a page of many
// messages stays small and opens at once).
#include "page.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "descriptor.h"
#include "markup_text.h"
#include "page_assets.h"
#include "page_text.h"

namespace {

constexpr std::size_t KIND_COUNT = static_cast<std::size_t>(map_kind::after_end) + 1;

// The short tag of each kind, shown in the legend and before each field of
// the list, so that the kind is told by text as well as by colour.
constexpr std::array<std::string_view, KIND_COUNT> KIND_TAGS{
    "hdr", "lbl", "ptr", "t/c", "ttl", "len", "rd", "fix", "ck", "code", "len", "val", "pad", "end", "aft"};

// The strings of the page's data, each written once and named by its place.
struct string_table {
    std::unordered_map<std::string, std::size_t> places;
    std::string json; // the strings in order, as JSON, comma-separated
    std::size_t count = 0;

    std::size_t place(const std::string& text)
    {
        auto [at, added] = places.try_emplace(text, count);
        if (added) {
            if (count++ > 0)
                json += ',';
            append_json_string(json, text);
        }
        return at->second;
    }
};

void append_number(std::string& out, std::size_t number)
{
    out += std::to_string(number);
}

// A list of numbers, JSON: [1,2,3].
struct number_list {
    std::string& out;
    bool first = true;
    explicit number_list(std::string& into) : out(into) { out += '['; }
    ~number_list() { out += ']'; }
    number_list(const number_list&) = delete;
    number_list& operator=(const number_list&) = delete;
    void add(std::size_t number)
    {
        if (!first)
            out += ',';
        first = false;
        append_number(out, number);
    }
};

// The runs of set flags of `flags` as offset, length pairs.
void add_runs(number_list& list, const std::vector<bool>& flags, std::size_t size)
{
    for (std::size_t i = 0; i < flags.size() && i < size;) {
        if (!flags[i]) {
            ++i;
            continue;
        }
        std::size_t start = i;
        while (i < flags.size() && i < size && flags[i])
            ++i;
        list.add(start);
        list.add(i - start);
    }
}

// The shapes of the page's messages, each written once and named by its
// place: a message's fields without their values (offset, length, kind,
// name and RFC section of each) and its pointers (field, offset and length
// of what it points at). The messages of a capture share a few shapes, so
// a message costs the page its bytes and its values.
struct shape_table {
    std::unordered_map<std::string, std::size_t> places;
    std::string json; // the shapes in order, comma-separated
    std::size_t count = 0;
    std::string key;  // the shape being looked up, kept for its room

    std::size_t place(const map_message& message, string_table& strings)
    {
        key.clear();
        {
            number_list fields(key);
            for (const map_field& field : message.fields) {
                fields.add(field.offset);
                fields.add(field.length);
                fields.add(static_cast<std::size_t>(field.kind));
                fields.add(strings.place(field.name));
                fields.add(strings.place(field.rfc));
            }
        }
        key += ',';
        {
            number_list pointers(key);
            for (std::size_t i = 0; i < message.fields.size(); ++i) {
                if (const auto& target = message.fields[i].points_at) {
                    pointers.add(i);
                    pointers.add(target->offset);
                    pointers.add(target->length);
                }
            }
        }
        auto [at, added] = places.try_emplace(key, count);
        if (added) {
            if (count++ > 0)
                json += ',';
            json += '[' + key + ']';
        }
        return at->second;
    }
};

// One message as the script reads it: [hex, shape, values, unread reason,
// unread ranges, differing ranges].
void append_message_data(std::string& out, const map_message& message, string_table& strings, shape_table& shapes)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    out += "[\"";
    for (std::uint8_t byte : message.bytes) {
        out += DIGITS[byte >> 4];
        out += DIGITS[byte & 0x0F];
    }
    out += "\",";
    append_number(out, shapes.place(message, strings));
    out += ',';
    {
        number_list values(out);
        for (const map_field& field : message.fields)
            values.add(strings.place(field.value));
    }
    out += ',';
    out += message.unread_reason ? std::to_string(strings.place(*message.unread_reason)) : "-1";
    out += ',';
    {
        number_list unread(out);
        for (const map_range& range : message.unread) {
            unread.add(range.offset);
            unread.add(range.length);
        }
    }
    out += ',';
    {
        number_list differs(out);
        add_runs(differs, message.differs, message.bytes.size());
    }
    out += ']';
}

// The field a line links to: the first of `message` named `name` by its
// name or its item.
std::optional<std::size_t> find_field(const map_message& message, const std::string& name)
{
    for (std::size_t i = 0; i < message.fields.size(); ++i)
        if (message.fields[i].name == name || message.fields[i].item == name)
            return i;
    return std::nullopt;
}

void append_line(std::string& out, const map_line& line, const map_section& section, std::size_t first_message)
{
    out += "<li";
    if (line.level == "pass" || line.level == "fail" || line.level == "note")
        out += " class=\"" + line.level + "\"";
    out += '>';
    std::optional<std::size_t> field;
    if (line.message && *line.message < section.messages.size() && !line.field.empty())
        field = find_field(section.messages[*line.message], line.field);
    if (field) {
        out += "<a class=\"line-link\" href=\"#m";
        append_number(out, first_message + *line.message);
        out += "-f";
        append_number(out, *field);
        out += "\">";
        append_markup_text(out, line.text);
        out += "</a>";
    } else {
        append_markup_text(out, line.text);
    }
    out += "</li>\n";
}

// A message's frame: its heading and notes, and the place its map is drawn.
void append_message(std::string& out, const map_message& message, std::size_t number)
{
    const std::string id = std::to_string(number);
    out += "<div class=\"message\" id=\"m" + id + "\" data-m=\"" + id + "\">\n<h3>";
    append_markup_text(out, message.heading);
    out += "</h3>\n<p class=\"summary\">";
    append_number(out, message.bytes.size());
    out += message.bytes.size() == 1 ? " byte</p>\n" : " bytes</p>\n";
    out += "<div class=\"notes\">";
    if (message.unread_reason) {
        out += "<p class=\"unread-note\">not read: ";
        append_markup_text(out, *message.unread_reason);
        out += "</p>\n";
    }
    if (!message.differs.empty()) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < message.differs.size() && i < message.bytes.size(); ++i)
            count += message.differs[i] ? 1 : 0;
        out += "<p class=\"diff-note\">";
        out += count == 0 ? "No byte differs" : std::to_string(count) + (count == 1 ? " byte differs" : " bytes differ");
        out += " from ";
        append_markup_text(out, message.compared_with);
        out += ".</p>\n";
    }
    out += "</div>\n<div class=\"map\"></div>\n</div>\n";
}

// The legend: each kind the page shows, and the marks over the kinds.
void append_legend(std::string& out, const std::array<bool, KIND_COUNT>& shown, bool unread, bool differs,
                   bool pointers)
{
    out += "<div class=\"legend\" role=\"group\" aria-label=\"legend\">\n";
    for (std::size_t kind = 0; kind < KIND_COUNT; ++kind) {
        if (!shown[kind])
            continue;
        out += "<span><span class=\"key k" + std::to_string(kind) + "\">";
        out += KIND_TAGS[kind];
        out += "</span>";
        out += map_kind_name(static_cast<map_kind>(kind));
        out += "</span>\n";
    }
    if (pointers)
        out += "<span><span class=\"key landing\">..</span>where a pointer points</span>\n";
    if (unread)
        out += "<span><span class=\"key unread\">..</span>not read</span>\n";
    if (differs)
        out += "<span><span class=\"key diff\">..</span>differs from the reference</span>\n";
    out += "</div>\n";
}

// The sections wait in memory up to this much, then go to their file.
constexpr std::size_t SPOOL_CHUNK = 1 << 16;

} // namespace

// A page being written: its output (a stream, or a string for render_page),
// the sections' frames and data not yet written out, and what the end of
// the page needs of all of them.
struct page_writer_state {
    std::FILE* stream = nullptr; // null: the page goes into `text`
    std::string* text = nullptr;
    // The sections' frames and their messages' data, in order; for a page
    // written on a stream, past SPOOL_CHUNK into these unnamed files.
    unique_file body_file;
    unique_file data_file;
    std::string body;
    std::string data;
    string_table strings;
    shape_table shapes;
    std::array<bool, KIND_COUNT> shown{};
    bool unread = false;
    bool differs = false;
    bool pointers = false;
    std::size_t number = 0; // messages added
    bool ended = false;
    bool failed = false;
    int error = 0; // errno of the first write that failed
};

void page_writer_state_deleter::operator()(page_writer_state* state) const
{
    delete state;
}

namespace {

void fail(page_writer_state& state)
{
    if (!state.failed)
        state.error = errno;
    state.failed = true;
}

void emit(page_writer_state& state, std::string_view piece)
{
    if (state.text != nullptr) {
        state.text->append(piece);
        return;
    }
    if (!piece.empty() && std::fwrite(piece.data(), 1, piece.size(), state.stream) != piece.size())
        fail(state);
}

// Moves `pending` into `file` (where the page is written on a stream).
void spool(page_writer_state& state, std::string& pending, std::FILE* file)
{
    if (file == nullptr || pending.empty())
        return;
    if (std::fwrite(pending.data(), 1, pending.size(), file) != pending.size())
        fail(state);
    pending.clear();
}

// What waited in `file`, then `pending`, written out.
void emit_spooled(page_writer_state& state, std::string& pending, std::FILE* file)
{
    if (file != nullptr) {
        spool(state, pending, file);
        if (std::fflush(file) != 0 || std::fseek(file, 0, SEEK_SET) != 0) {
            fail(state);
            return;
        }
        char chunk[SPOOL_CHUNK];
        for (std::size_t got; !state.failed && (got = std::fread(chunk, 1, sizeof chunk, file)) > 0;)
            emit(state, std::string_view(chunk, got));
        if (std::ferror(file))
            fail(state);
        return;
    }
    emit(state, pending);
    pending.clear();
}

// An unnamed temporary file in TMPDIR (default /tmp), gone when closed.
unique_file open_spool()
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    path += "/byte-map-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        return nullptr;
    ::unlink(path.c_str());
    unique_file file(::fdopen(fd, "w+"));
    if (!file)
        ::close(fd);
    return file;
}

void emit_head(page_writer_state& state, const map_page_head& head)
{
    const std::string& title = head.title.empty() ? std::string("byte map") : head.title;
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
    append_markup_text(out, title);
    out += "</title>\n<style>";
    out += PAGE_STYLE;
    out += "</style>\n</head>\n<body>\n<h1>";
    append_markup_text(out, title);
    out += "</h1>\n";
    for (const std::string& line : head.preface) {
        out += "<p class=\"preface\">";
        append_markup_text(out, line);
        out += "</p>\n";
    }
    out += "<noscript><p>This page draws the bytes and fields of its messages with its own script, which is "
           "off: it shows their headings and notes only.</p></noscript>\n";
    emit(state, out);
}

void start_page(page_writer& writer, std::FILE* stream, std::string* text, const map_page_head& head)
{
    writer.state.reset(new page_writer_state);
    writer.state->stream = stream;
    writer.state->text = text;
    if (stream != nullptr) {
        writer.state->body_file = open_spool();
        writer.state->data_file = open_spool();
        if (!writer.state->body_file || !writer.state->data_file)
            fail(*writer.state);
    }
    if (!writer.state->failed)
        emit_head(*writer.state, head);
}

} // namespace

bool begin_page(page_writer& writer, std::FILE* stream, const map_page_head& head)
{
    start_page(writer, stream, nullptr, head);
    return !writer.state->failed;
}

bool add_section(page_writer& writer, const map_section& section)
{
    page_writer_state* state = writer.state.get();
    if (state == nullptr || state->ended || state->failed)
        return false;
    std::string& body = state->body;
    std::string& data = state->data;
    body += "<section>\n<h2>";
    append_markup_text(body, section.heading);
    body += "</h2>\n";
    if (!section.lines.empty()) {
        body += "<ul class=\"lines\">\n";
        for (const map_line& line : section.lines)
            append_line(body, line, section, state->number);
        body += "</ul>\n";
    }
    body += section.messages.size() >= 2 ? "<div class=\"messages side\">\n" : "<div class=\"messages\">\n";
    for (const map_message& message : section.messages) {
        append_message(body, message, state->number);
        if (state->number > 0)
            data += ',';
        append_message_data(data, message, state->strings, state->shapes);
        for (const map_field& field : message.fields) {
            state->shown[static_cast<std::size_t>(field.kind)] = true;
            state->pointers = state->pointers || (field.points_at && field.points_at->length > 0);
        }
        state->unread = state->unread || !message.unread.empty();
        for (std::size_t i = 0; i < message.differs.size() && !state->differs; ++i)
            state->differs = message.differs[i];
        ++state->number;
    }
    body += "</div>\n</section>\n";
    if (body.size() >= SPOOL_CHUNK)
        spool(*state, body, state->body_file.get());
    if (data.size() >= SPOOL_CHUNK)
        spool(*state, data, state->data_file.get());
    return !state->failed;
}

bool end_page(page_writer& writer)
{
    page_writer_state* state = writer.state.get();
    if (state == nullptr || state->ended)
        return false;
    state->ended = true;
    if (state->failed)
        return false;
    std::string out;
    append_legend(out, state->shown, state->unread, state->differs, state->pointers);
    out += "<p class=\"keys\">Hover over a byte or a field, or move the focus: Tab goes from field to field, "
           "Enter to the field's bytes, where the arrow keys move by byte and by row of 16 and Escape goes "
           "back.</p>\n";
    emit(*state, out);
    emit_spooled(*state, state->body, state->body_file.get());
    emit(*state, "<script type=\"application/json\" id=\"map-data\">{\"m\":[");
    emit_spooled(*state, state->data, state->data_file.get());
    out = "],\"h\":[" + state->shapes.json + "],\"s\":[" + state->strings.json + "],\"t\":[";
    for (std::size_t kind = 0; kind < KIND_COUNT; ++kind) {
        if (kind > 0)
            out += ',';
        append_json_string(out, std::string(KIND_TAGS[kind]));
    }
    out += "]}";
    out += "</script>\n<script>";
    out += PAGE_SCRIPT;
    out += "</script>\n</body>\n</html>\n";
    emit(*state, out);
    // The tables and files are let go at once; the count stays.
    state->body_file.reset();
    state->data_file.reset();
    state->strings = {};
    state->shapes = {};
    if (state->stream != nullptr && std::fflush(state->stream) != 0)
        fail(*state);
    return !state->failed;
}

int page_error(const page_writer& writer)
{
    return writer.state ? writer.state->error : 0;
}

std::size_t page_message_count(const page_writer& writer)
{
    return writer.state ? writer.state->number : 0;
}

std::string render_page(const map_page& page)
{
    std::string text;
    page_writer writer;
    start_page(writer, nullptr, &text, {page.title, page.preface});
    for (const map_section& section : page.sections)
        add_section(writer, section);
    end_page(writer);
    return text;
}

bool write_page(std::FILE* stream, const map_page& page)
{
    std::string text = render_page(page);
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0;
}
