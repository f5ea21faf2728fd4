// Record text read into the mappings layout as a stream, one entry at a
// time: the lines, each byte checked as it comes, and the records handed on
// in runs. The fields of an entry are split in zone_entry, its directives
// applied in zone_directives, its record read in zone_rdata.
//
// The text is an RFC 1035 section 5.1 master file (a zone file), read the way
// BIND and dnspython read one:
//
//   $ORIGIN stu.                  ; relative names below end in stu.
//   $TTL 1h                       ; the TTL of records that give none
//   @      3600 IN SOA ns admin (  ; '@' is the origin; '(' ... ')' spans lines
//                  2024090101     ; serial
//                  2h 15m 2w 5m ) ; refresh retry expire minimum
//          3600 IN NS  ns          ; a leading blank repeats the owner
//   host        IN A   10.0.0.1
//   x.example.  300 TYPE16 \# 3 616263
//
// A record is "[owner] [TTL] [class] TYPE rdata...", TTL and class in either
// order, fields parted by runs of spaces or tabs, ';' opening a comment up to
// the end of the line. A line that begins with a blank has no owner field and
// repeats the owner of the record before it. A TTL is seconds or a sum of
// numbers with the units s m h d w ("1h30m"). Class and type mnemonics are
// read in either case; the one class is IN, which RFC 3597 writes CLASS1.
// Until a $ORIGIN line the origin is the root, so a name written without its
// final dot is absolute, as in the one-record-a-line text of older files,
// which compiles to the same bytes. $INCLUDE is refused.
//
// A line holds no raw control byte but the tab (a CR just before its end
// excepted, so that CRLF text reads alike); a UTF-8 byte-order mark at the
// start of the text is skipped. Names are written in the master-file form:
// labels parted by dots, a label byte given as \X (the character X itself) or
// \DDD (its decimal value); a raw '"' is refused, since other readers take
// it as the start of a quoted string. Rdata the usual text cannot carry is
// written in the generic form of RFC 3597 section 5, "\# LEN HEX", and types
// without a mnemonic as TYPEnnn. The generic rdata of a known type is its
// wire form, big-endian numbers and all, and is checked as its text would be.
// Both forms are read field by field in the order and by the kinds that the
// table of record types (record_types.h) gives each known type.
//
// The text is read as a stream, one entry (a record or a directive, with the
// lines its parentheses join) at a time, and each byte is checked as it
// comes, so that the text is never held whole and endless input ends at its
// first bad byte or at an entry of more than 1 MiB.
#include "zone_reader.h"

#include "byte_reader.h"
#include "domain.h"
#include "rdata_layout.h"
#include "record_table.h"
#include "zone_directives.h"
#include "zone_entry.h"
#include "zone_rdata.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// Where the text comes from: a file read in chunks, or a text in memory, in
// which case `window` covers all of it and there is nothing to read more.
// `head` keeps the first bytes of a file, for the look at a refused file.
struct text_source {
    std::FILE* file = nullptr;
    std::string file_name;           // as the messages show it (escape_bytes)
    std::vector<std::uint8_t> chunk; // the bytes of the file read last
    byte_reader window;              // over `chunk` or the text in memory
    std::vector<std::uint8_t> head;
    std::size_t line_number = 0; // of the line read last
    bool ended = false;          // no line was left to read
    bool bad_byte = false;       // the reading stopped at a raw control byte
};

constexpr std::size_t READ_CHUNK_LENGTH = 1 << 16;
// The longest record of the mappings layout: a 255-byte name, the type, TTL
// and rdlength, and 65535 bytes of rdata.
constexpr std::size_t LONGEST_RECORD = MAX_NAME_LENGTH + RECORD_FIXED_LENGTH + 0xFFFF;

// Reads the next chunk of the file into the window; false at the end of the
// text, and on a read error after setting `fault`.
bool refill_window(text_source& source, std::string& fault)
{
    if (source.file == nullptr)
        return false;
    source.chunk.resize(READ_CHUNK_LENGTH);
    const std::size_t got = std::fread(source.chunk.data(), 1, source.chunk.size(), source.file);
    source.chunk.resize(got);
    source.window = byte_reader{source.chunk};
    if (source.head.size() < LONGEST_RECORD) {
        const std::size_t kept = std::min(got, LONGEST_RECORD - source.head.size());
        source.head.insert(source.head.end(), source.chunk.begin(), source.chunk.begin() + kept);
    }
    if (got == 0 && std::ferror(source.file)) {
        fault = "mappings: cannot read " + std::string(source.file_name) + ": " + std::strerror(errno);
        return false;
    }
    return got > 0;
}

// Every byte below 0x20 (tab and line end among them) and DEL: each is
// looked at on its own.
bool is_control_byte(std::uint8_t byte)
{
    return byte < 0x20 || byte == 0x7F;
}

// Reads the next line onto the end of `text`, without its line end (LF, or
// CR LF), checking each byte as it comes in. A raw control byte is never
// data: a NUL would end the field for the address reader and hide what
// follows, and an ESC would reach the terminal of whoever reads the table.
// Tabs part fields and a CR may end a line; every other byte below 0x20 and
// DEL must be written \DDD. Bytes of 0x80 and above are label bytes (UTF-8
// names). `entry_line` is the line that the entry of `text` began on, 0 when
// it begins with this one. False after setting `fault`, on a raw control
// byte, an entry grown past MAX_ENTRY_LENGTH or a read error; at the end of
// the text `source.ended` is set instead and nothing is read.
bool read_line(text_source& source, std::string& text, std::size_t entry_line, std::string& fault)
{
    const auto refuse = [&](std::size_t line_number, const std::string& why) {
        fault = std::string(source.file_name) + ":" + std::to_string(line_number) + ": " + why;
        return false;
    };
    const auto refuse_byte = [&](std::uint8_t byte) {
        source.bad_byte = true;
        const char c = static_cast<char>(byte);
        return refuse(source.line_number, "raw control byte " + escape_bytes(std::string_view(&c, 1)) + " in the line");
    };
    const auto append = [&](std::span<const std::uint8_t> bytes) {
        if (text.size() + bytes.size() > MAX_ENTRY_LENGTH)
            return refuse(entry_line ? entry_line : source.line_number,
                          "entry over " + std::to_string(MAX_ENTRY_LENGTH) +
                              " bytes (a record or a directive, with the lines its parentheses join, takes at most 1 MiB)");
        text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    };

    if (remaining(source.window) == 0 && !refill_window(source, fault)) {
        source.ended = fault.empty();
        return source.ended;
    }
    ++source.line_number;
    for (;;) {
        if (remaining(source.window) == 0 && !refill_window(source, fault))
            return fault.empty(); // the last line, without its line end
        // The run of ordinary bytes up to the next control byte, taken whole.
        const auto rest = source.window.data.subspan(source.window.position);
        const auto stop = std::find_if(rest.begin(), rest.end(), is_control_byte);
        std::span<const std::uint8_t> run;
        read_bytes(source.window, static_cast<std::size_t>(stop - rest.begin()), run);
        if (!append(run))
            return false;
        std::uint8_t byte = 0;
        if (!read_u8(source.window, byte))
            continue;
        if (byte == '\n')
            return true;
        if (byte == '\t') {
            static constexpr std::uint8_t TAB[] = {'\t'};
            if (!append(TAB))
                return false;
            continue;
        }
        if (byte != '\r')
            return refuse_byte(byte);
        // A CR ends the line when a LF or the end of the text follows it:
        // CRLF text reads alike.
        std::uint8_t after = 0;
        if (remaining(source.window) == 0 && !refill_window(source, fault))
            return fault.empty();
        read_u8(source.window, after);
        if (after != '\n')
            return refuse_byte(byte);
        return true;
    }
}

// Whether `bytes` begin with one whole record of the mappings layout, read
// by the loader's rules: a well-formed owner name, the type, TTL and
// rdlength, and rdata that lies inside `bytes` and fits its type. A record
// of type 0, which RFC 6895 section 3.1 reserves, counts for none: so reads
// every run of zero bytes.
bool starts_with_mappings_record(std::span<const std::uint8_t> bytes)
{
    const auto name_length = measure_name_fast(bytes);
    if (!name_length)
        return false;
    byte_reader reader{bytes, *name_length};
    std::uint16_t type = 0;
    std::uint32_t ttl = 0;
    std::uint16_t rdlength = 0;
    std::span<const std::uint8_t> rdata;
    std::string unused_fault;
    return read_u16_le(reader, type) && type != 0 && read_u32_le(reader, ttl) && read_u16_le(reader, rdlength) &&
           read_bytes(reader, rdlength, rdata) && valid_rdata_layout(type, rdata, unused_fault);
}

//   [owner name][type u16 LE][ttl u32 LE][rdlength u16 LE][rdata]
void append_record(std::vector<std::uint8_t>& bytes, const text_record& record)
{
    bytes.insert(bytes.end(), record.name.begin(), record.name.end());
    append_u16_le(bytes, record.type);
    append_u32_le(bytes, record.ttl);
    append_u16_le(bytes, static_cast<std::uint16_t>(record.rdata.size()));
    bytes.insert(bytes.end(), record.rdata.begin(), record.rdata.end());
}

// Reads the text of `source` entry by entry, each record handed to `sink`
// in runs of about IMAGE_WRITE_LENGTH bytes.
bool compile_source(text_source& source, const image_sink& sink, std::string& fault)
{
    const auto refuse = [&](std::size_t line_number, const std::string& why) {
        fault = std::string(source.file_name) + ":" + std::to_string(line_number) + ": " + why;
        return false;
    };

    zone_state state;
    zone_entry entry;
    std::vector<std::string_view> fields;
    text_record record;
    std::vector<std::uint8_t> pending; // the records not yet handed on
    pending.reserve(IMAGE_WRITE_LENGTH + LONGEST_RECORD);
    std::size_t image_length = 0;      // handed on and pending
    std::size_t depth = 0;
    for (;;) {
        if (depth == 0) {
            entry.text.clear();
            entry.fields.clear();
        }
        const std::size_t line_start = entry.text.size();
        if (!read_line(source, entry.text, depth == 0 ? 0 : entry.first_line, fault))
            return false;
        if (source.ended)
            break;
        // An editor may open the file with the UTF-8 byte-order mark EF BB BF.
        constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
        if (source.line_number == 1 && entry.text.starts_with(BYTE_ORDER_MARK))
            entry.text.erase(0, BYTE_ORDER_MARK.size());
        if (depth == 0) {
            entry.owner_given = entry.text.empty() || !is_separator(entry.text.front());
            entry.first_line = source.line_number;
        }
        if (!split_fields(entry.text, line_start, entry.fields, depth))
            return refuse(source.line_number, "')' without a '(' before it");
        if (depth > 0 || entry.fields.empty())
            continue;

        fields.clear();
        for (const field_span& field : entry.fields)
            fields.push_back(std::string_view(entry.text).substr(field.start, field.length));
        std::string why;
        if (entry.owner_given && fields[0].starts_with('$')) {
            if (!apply_directive(fields, state, why))
                return refuse(entry.first_line, why);
            continue;
        }
        if (!parse_record(fields, entry.owner_given, state, record, why))
            return refuse(entry.first_line, why);
        state.last_owner = record.name;
        // quorin's table reaches its records by 32-bit offsets: a larger
        // image would be written only to be refused by the loader.
        const std::size_t record_length = record.name.size() + RECORD_FIXED_LENGTH + record.rdata.size();
        if (record_length > sink.max_length - image_length)
            return refuse(entry.first_line, "the image would pass " + std::to_string(sink.max_length) +
                                                " bytes, the most that quorin loads");
        image_length += record_length;
        append_record(pending, record);
        if (pending.size() >= IMAGE_WRITE_LENGTH) {
            if (!sink.write(pending, fault))
                return false;
            pending.clear();
        }
    }
    if (depth > 0)
        return refuse(entry.first_line, "'(' without a ')' after it");
    return pending.empty() || sink.write(pending, fault);
}

} // namespace

std::optional<std::vector<std::uint8_t>> compile_records(std::string_view text, std::string_view file_name,
                                                         std::string& fault, std::size_t max_length)
{
    text_source source;
    source.file_name = escape_bytes(file_name);
    source.window = byte_reader{std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())};
    fault.clear();
    std::vector<std::uint8_t> image;
    image_sink sink;
    sink.max_length = max_length;
    sink.write = [&image](std::span<const std::uint8_t> bytes, std::string&) {
        image.insert(image.end(), bytes.begin(), bytes.end());
        return true;
    };
    if (!compile_source(source, sink, fault))
        return std::nullopt;
    return image;
}

bool compile_stream(std::FILE* file, std::string_view file_name, const image_sink& sink, std::string& fault,
                    bool& looks_compiled)
{
    text_source source;
    source.file = file;
    source.file_name = escape_bytes(file_name);
    fault.clear();
    looks_compiled = false;
    const bool compiled = compile_source(source, sink, fault);
    if (!compiled && source.bad_byte) {
        // Enough of the file to hold its first record, if it is a mappings file.
        std::string ignored;
        while (source.head.size() < LONGEST_RECORD && refill_window(source, ignored)) {
        }
        looks_compiled = starts_with_mappings_record(source.head);
    }
    return compiled;
}
