// The dump reader: each line read against the hex dumper's layouts, rows
// gathered into messages, the text between them giving their headings.
#include "dump_text.h"

#include <array>
#include <cstdio>
#include <functional>

#include "byte_block.h"
#include "byte_reader.h"
#include "hex_digit.h"
#include "packet_dump.h"

const char* protocol_name(wire_protocol protocol)
{
    return protocol == wire_protocol::dns ? "DNS" : "DHCP";
}

namespace {

// The layouts a dump can be in, and what each holds.
struct dump_layout {
    const hex_layout& rows;
    wire_protocol protocol;
};
const std::array<dump_layout, 3> LAYOUTS{{
    {BYTE_BLOCK_ROWS, wire_protocol::dns}, // quorin, dns-check -d
    {PACKET_ROWS, wire_protocol::dhcp},    // client -d, dhcp-check -d
    {OFFSET_ROWS, wire_protocol::dhcp},    // dhcp-responder -d
}};

// The heading of quorin -d's block of a single resource record, written as
// the record is added to the response.
constexpr std::string_view RECORD_BLOCK_HEADING = "Appending resource record to buffer";

enum class match { matched, mismatch, line_ended };

// The literal `text` at the reader's position.
match read_literal(byte_reader& reader, std::string_view text)
{
    for (const char c : text) {
        std::uint8_t byte = 0;
        if (!read_u8(reader, byte))
            return match::line_ended;
        if (byte != static_cast<std::uint8_t>(c))
            return match::mismatch;
    }
    return match::matched;
}

// The first gap that `place` (counted from 1 in its row) is due for.
const hex_gap* gap_at(const hex_layout& layout, std::size_t place)
{
    for (const hex_gap& gap : layout.gaps)
        if (gap.every != 0 && place % gap.every == 0)
            return &gap;
    return nullptr;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// A line that says nothing: blank, or a rule of '+', '-' or '=' such as the
// client's banners and section titles draw.
bool is_decoration(std::string_view line)
{
    for (const char c : line)
        if (c != ' ' && c != '\t' && c != '+' && c != '-' && c != '=')
            return false;
    return true;
}

std::string as_text(std::span<const std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

std::string count_words(std::size_t count)
{
    return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// The rows being gathered into one message.
struct open_block {
    const dump_layout* layout = nullptr;
    dump_message message;
};

class dump_gatherer {
public:
    explicit dump_gatherer(const std::function<void(dump_message&)>& each) : each_(each) {}

    void read_line(std::span<const std::uint8_t> line, std::size_t number)
    {
        if (block_ && continue_block(line, number))
            return;
        for (const dump_layout& layout : LAYOUTS) {
            row_reading row = read_hex_row(line, layout.rows);
            if (row.fit != row_fit::whole)
                continue;
            block_.emplace();
            block_->layout = &layout;
            block_->message.protocol = layout.protocol;
            block_->message.heading = std::move(heading_);
            block_->message.first_line = number;
            heading_.clear();
            add_row(std::move(row.bytes), number);
            return;
        }
        const std::string text = as_text(line);
        if (!is_decoration(text))
            heading_ = trimmed(text);
    }

    dump_reading finish(std::size_t lines)
    {
        close_block();
        reading_.lines = lines;
        return std::move(reading_);
    }

private:
    // The line read as the open block's next row; false where it is none,
    // and the block is closed.
    bool continue_block(std::span<const std::uint8_t> line, std::size_t number)
    {
        const hex_layout& rows = block_->layout->rows;
        row_reading row = read_hex_row(line, rows, block_->message.bytes.size());
        if (row.fit == row_fit::whole) {
            add_row(std::move(row.bytes), number);
            return true;
        }
        if (row.fit == row_fit::cut) {
            block_->message.notes.push_back("line " + std::to_string(number) +
                                            ": the dump's row is cut short; its whole bytes are taken, " +
                                            count_words(row.bytes.size()));
            add_row(std::move(row.bytes), number);
            close_block();
            return true;
        }
        if (is_marker_row(line, rows))
            return true;
        close_block();
        return false;
    }

    // A row short of the layout's full row is the last of its message.
    void add_row(std::vector<std::uint8_t> bytes, std::size_t number)
    {
        dump_message& message = block_->message;
        const bool full = bytes.size() == block_->layout->rows.row_bytes;
        message.bytes.insert(message.bytes.end(), bytes.begin(), bytes.end());
        message.last_line = number;
        if (!full)
            close_block();
    }

    void close_block()
    {
        if (!block_)
            return;
        dump_message message = std::move(block_->message);
        block_.reset();
        if (message.heading == RECORD_BLOCK_HEADING) {
            ++reading_.record_blocks;
            return;
        }
        const auto said = heading_byte_count(message.heading);
        if (said && *said != message.bytes.size())
            message.notes.push_back("the heading says " + count_words(*said) + ", the dump holds " +
                                    count_words(message.bytes.size()));
        ++reading_.taken;
        reading_.dns += message.protocol == wire_protocol::dns;
        if (each_)
            each_(message);
    }

    const std::function<void(dump_message&)>& each_;

    std::optional<open_block> block_;
    std::string heading_;
    dump_reading reading_;
};

} // namespace

row_reading read_hex_row(std::span<const std::uint8_t> line, const hex_layout& layout, std::size_t offset)
{
    byte_reader reader{line};
    row_reading row;
    std::size_t digits = 0; // the digits of bytes read
    // The line has ended where more of the row was due: a cut row, once it
    // holds a digit.
    const auto ended = [&row, &digits]() {
        row.fit = digits > 0 ? row_fit::cut : row_fit::none;
        if (row.fit == row_fit::none)
            row.bytes.clear();
        return row;
    };
    const auto refused = [&row]() {
        row.fit = row_fit::none;
        row.bytes.clear();
        return row;
    };
    // A piece of the layout's text: the row goes on, ends (cut) or is none.
    const auto take = [&reader](std::string_view text) { return read_literal(reader, text); };

    if (const match m = take(layout.indent); m != match::matched)
        return m == match::line_ended ? ended() : refused();
    if (layout.offsets) {
        // The row's offset as the dumper writes it: at least four digits.
        char shown[24];
        std::snprintf(shown, sizeof shown, "%04zx ", offset);
        if (const match m = take(shown); m != match::matched)
            return m == match::line_ended ? ended() : refused();
    }
    for (std::size_t place = 1;; ++place) {
        if (const match m = take(layout.before_byte); m != match::matched)
            return m == match::line_ended ? ended() : refused();
        std::uint8_t value = 0;
        for (int half = 0; half < 2; ++half) {
            std::uint8_t c = 0;
            if (!read_u8(reader, c))
                return ended();
            const auto digit = read_hex_digit(static_cast<char>(c), hex_case::lower);
            if (!digit)
                return refused();
            value = static_cast<std::uint8_t>(value << 4 | *digit);
            ++digits;
        }
        row.bytes.push_back(value);
        if (place == layout.row_bytes) {
            if (remaining(reader) != 0)
                return refused();
            row.fit = row_fit::whole;
            return row;
        }
        const hex_gap* gap = gap_at(layout, place);
        if (remaining(reader) == 0) {
            // The last byte of all: its gap, where one is due, is written
            // only by a layout that says so.
            if (gap && layout.gap_after_last)
                return ended();
            row.fit = row_fit::whole;
            return row;
        }
        if (!gap)
            continue;
        if (const match m = take(gap->text); m != match::matched)
            return m == match::line_ended ? ended() : refused();
        if (remaining(reader) == 0) {
            if (!layout.gap_after_last)
                return ended();
            row.fit = row_fit::whole;
            return row;
        }
    }
}

bool is_marker_row(std::span<const std::uint8_t> line, const hex_layout& layout)
{
    byte_reader reader{line};
    if (read_literal(reader, layout.indent) != match::matched)
        return false;
    bool marked = false;
    for (std::uint8_t c = 0; read_u8(reader, c);) {
        if (c == '^')
            marked = true;
        else if (c != ' ')
            return false;
    }
    return marked;
}

dump_reading read_dump_text(std::span<const std::uint8_t> text)
{
    std::vector<dump_message> messages;
    dump_reading reading =
        scan_dump_text(text, [&messages](dump_message& message) { messages.push_back(std::move(message)); });
    reading.messages = std::move(messages);
    return reading;
}

dump_reading scan_dump_text(std::span<const std::uint8_t> text, const std::function<void(dump_message&)>& each)
{
    dump_gatherer gatherer(each);
    byte_reader reader{text};
    std::size_t number = 0;
    while (remaining(reader) > 0) {
        std::span<const std::uint8_t> line;
        const bool ended = read_until(reader, '\n', line);
        if (ended) {
            std::uint8_t newline = 0;
            read_u8(reader, newline);
        }
        // A line ending of CR LF (a dump saved on another system) reads as LF.
        if (!line.empty() && line.back() == '\r')
            line = line.first(line.size() - 1);
        gatherer.read_line(line, ++number);
    }
    return gatherer.finish(number);
}

std::optional<std::size_t> heading_byte_count(std::string_view heading)
{
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(heading.data()), heading.size());
    byte_reader reader{bytes};
    bool after_digit = false;
    for (std::uint8_t c = 0; peek_u8(reader, c);) {
        const bool digit = c >= '0' && c <= '9';
        if (!digit || after_digit) {
            read_u8(reader, c);
            after_digit = digit;
            continue;
        }
        // A number: at most twelve digits, then " byte" or " BYTE".
        std::size_t value = 0;
        std::size_t digits = 0;
        while (peek_u8(reader, c) && c >= '0' && c <= '9') {
            read_u8(reader, c);
            value = digits < 12 ? value * 10 + static_cast<std::size_t>(c - '0') : value;
            ++digits;
        }
        after_digit = false;
        byte_reader lower = reader;
        byte_reader upper = reader;
        if (digits <= 12 &&
            (read_literal(lower, " byte") == match::matched || read_literal(upper, " BYTE") == match::matched))
            return value;
    }
    return std::nullopt;
}
