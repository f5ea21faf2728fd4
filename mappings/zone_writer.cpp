// Records of a mappings file back to text: every name absolute with its final
// dot, single spaces, \DDD only where a byte would be misread, addresses in
// their standard text, the rdata of types without a text form written
// generic (RFC 3597 section 5), so that the text compiles to the same bytes.
#include "zone_writer.h"

#include "byte_reader.h"
#include "domain.h"
#include "escape.h"
#include "field_codec.h"
#include "rdata_layout.h"
#include "record_table.h"
#include "record_types.h"
#include "zone_escape.h"

#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <iterator>
#include <cstring>
#include <vector>

namespace {

// Appends a number in decimal, with no string made for it on the way.
void append_number(std::uint32_t number, std::string& text)
{
    char digits[10];
    const auto written = std::to_chars(std::begin(digits), std::end(digits), number);
    text.append(std::begin(digits), written.ptr);
}

// Appends the rdata text of a record of a known type, whose layout the
// loader has checked: its fields in the order the table of record types
// gives, parted by spaces, each in its kind's text (field_codec.h).
void append_known_rdata(const resource_record& record, const record_type& type, std::string& text)
{
    rdata_parts parts;
    std::string fault;
    const bool split = split_rdata(type, record.rdata, &parts, fault);
    assert(split && "the loader has checked the layout");
    for (std::size_t i = 0; i < parts.count; ++i) {
        if (i > 0)
            text += ' ';
        append_field_text(type.fields[i].kind, read_part(type, parts, i, byte_order::stored), append_name_text, text);
    }
}

void format_generic_rdata(std::span<const std::uint8_t> rdata, std::string& text)
{
    text += GENERIC_MARK;
    text += ' ';
    append_number(static_cast<std::uint32_t>(rdata.size()), text);
    if (rdata.empty())
        return;
    text += ' ';
    constexpr const char* DIGITS = "0123456789abcdef";
    for (const std::uint8_t byte : rdata) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
}

// Appends the line of one record, its line end included.
void append_record_line(const resource_record& record, std::string& text)
{
    append_name_text(record.name, text);
    text += ' ';
    append_number(record.ttl, text);
    text += ' ';
    if (const record_type* type = find_record_type(record.type)) {
        text += type->mnemonic;
        text += ' ';
        append_known_rdata(record, *type, text);
    } else {
        text += "TYPE";
        append_number(record.type, text);
        text += ' ';
        format_generic_rdata(record.rdata, text);
    }
    text += '\n';
}

// The part of a mappings file in hand while it is read as a stream: `held`
// bytes at the front of `bytes`, the first of them at byte `base` of the file.
struct image_window {
    std::FILE* file = nullptr;
    std::vector<std::uint8_t> bytes;
    std::size_t held = 0;
    std::uintmax_t base = 0;
    bool ended = false; // the file's last byte is in hand
};

// Room for several records, so that the bytes kept for the next one are
// moved seldom.
constexpr std::size_t WINDOW_LENGTH = 4 * MAX_RECORD_LENGTH;

// Sees that the window holds MAX_RECORD_LENGTH bytes from `start` on, or the
// rest of the file: the bytes from `start` move to the front (`start`
// becomes 0) and the file is read behind them. A record read from the window
// then sees the bytes it would see in the whole image. False, with errno,
// on a read error.
bool fill_window(image_window& window, std::size_t& start)
{
    if (window.ended || window.held - start >= MAX_RECORD_LENGTH)
        return true;
    std::copy(window.bytes.begin() + static_cast<std::ptrdiff_t>(start),
              window.bytes.begin() + static_cast<std::ptrdiff_t>(window.held), window.bytes.begin());
    window.base += start;
    window.held -= start;
    start = 0;
    while (!window.ended && window.held < window.bytes.size()) {
        const std::size_t wanted = window.bytes.size() - window.held;
        const std::size_t got = std::fread(window.bytes.data() + window.held, 1, wanted, window.file);
        window.held += got;
        if (got < wanted) {
            if (std::ferror(window.file) != 0) {
                if (errno == 0)
                    errno = EIO;
                return false;
            }
            window.ended = true;
        }
    }
    return true;
}

std::string read_failure(std::string_view file_name, int error_number)
{
    return "mappings: cannot read " + escape_bytes(file_name) + ": " + std::strerror(error_number);
}

std::string write_failure(int error_number)
{
    return std::string("mappings: cannot write the records: ") + std::strerror(error_number);
}

// Whether the lines written so far have all gone out; errno when not.
bool flush_lines(std::FILE* out)
{
    errno = 0;
    if (std::fflush(out) == 0 && std::ferror(out) == 0)
        return true;
    if (errno == 0)
        errno = EIO;
    return false;
}

} // namespace

bool decompile_stream(std::FILE* file, std::string_view file_name, std::FILE* out, std::string& fault,
                      std::size_t limit)
{
    // A regular file tells its size: one over the limit is refused at once.
    struct stat status {};
    if (fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) &&
        static_cast<std::uintmax_t>(status.st_size) > limit) {
        fault = read_failure(file_name, EFBIG);
        return false;
    }

    image_window window{file, std::vector<std::uint8_t>(WINDOW_LENGTH)};
    std::size_t start = 0;
    std::string line;
    for (;;) {
        errno = 0;
        if (!fill_window(window, start)) {
            fault = read_failure(file_name, errno);
            flush_lines(out);
            return false;
        }
        if (start == window.held)
            break; // the end of the file, after a whole record
        // The record begins at `offset`: one beyond the limit, or one that
        // reaches past it, is in a file too large to be loaded.
        const std::uintmax_t offset = window.base + start;
        byte_reader reader{std::span<const std::uint8_t>(window.bytes).first(window.held), start};
        resource_record record;
        std::string why;
        const bool read = offset < limit && read_stored_record(reader, record, why);
        if (offset >= limit || (read && offset + (reader.position - start) > limit)) {
            fault = read_failure(file_name, EFBIG);
            flush_lines(out);
            return false;
        }
        if (!read) {
            fault = escape_bytes(file_name) + ": " + record_fault(offset, why);
            flush_lines(out);
            return false;
        }
        line.clear();
        append_record_line(record, line);
        errno = 0;
        if (std::fwrite(line.data(), 1, line.size(), out) != line.size()) {
            fault = write_failure(errno != 0 ? errno : EIO);
            return false;
        }
        start = reader.position;
    }
    if (!flush_lines(out)) {
        fault = write_failure(errno);
        return false;
    }
    return true;
}

std::optional<std::string> decompile_records(std::span<const std::uint8_t> image, std::string& fault)
{
    // The loader's own reading: whatever quorin refuses is refused here too.
    const auto records = parse_mappings(image, fault);
    if (!records)
        return std::nullopt;
    std::string text;
    for (const record_entry& entry : records->entries)
        append_record_line(get_record(*records, entry), text);
    return text;
}
