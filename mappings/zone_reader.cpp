// Record text read into the mappings layout: fields and parentheses,
// directives, names, TTLs and rdata.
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
//
// In the mappings layout every number is little-endian (type, TTL, rdlength,
// the MX preference, the five SOA numbers); addresses are network-order
// bytes and names are uncompressed binary format with their zero byte.
#include "zone_reader.h"

#include "byte_reader.h"
#include "domain.h"
#include "record_table.h"
#include "record_types.h"
#include "zone_escape.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

// One record as a line of text gives it, before it joins the image; the
// loader's records are views into the image instead.
struct text_record {
    std::vector<std::uint8_t> name; // binary format, terminating zero included
    std::uint16_t type = 0;
    std::uint32_t ttl = 0;
    std::vector<std::uint8_t> rdata;
};

constexpr std::uint64_t MAX_U16 = 0xFFFF;
constexpr std::uint64_t MAX_U32 = 0xFFFFFFFF;

bool is_separator(char c)
{
    return c == ' ' || c == '\t';
}

// Where a field lies in the text of its entry.
struct field_span {
    std::size_t start = 0;
    std::size_t length = 0;
};

// Splits the line that begins at `from` in `text`, up to its end, into fields
// and appends where they lie to `fields`. A backslash keeps the character
// after it inside the field, so an escaped space, tab, ';' or parenthesis
// belongs to a name. '(' and ')' part fields too and count the parentheses
// still open in `depth`: while one is open, the record goes on on the next
// line. False on a ')' with no '(' before it.
bool split_fields(std::string_view text, std::size_t from, std::vector<field_span>& fields, std::size_t& depth)
{
    const std::string_view line = text.substr(from);
    std::size_t i = 0;
    while (i < line.size()) {
        if (is_separator(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == ';')
            break;
        if (line[i] == '(' || line[i] == ')') {
            if (line[i] == ')' && depth == 0)
                return false;
            if (line[i] == '(')
                ++depth;
            else
                --depth;
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < line.size() && !is_separator(line[i]) && line[i] != ';' && line[i] != '(' && line[i] != ')')
            i += (line[i] == '\\' && i + 1 < line.size()) ? 2 : 1;
        fields.push_back({from + start, i - start});
    }
    return true;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// An unsigned decimal number of at most `max`; no sign, no other character.
bool parse_number(std::string_view text, std::uint64_t max, std::uint64_t& value)
{
    if (text.empty())
        return false;
    value = 0;
    for (const char c : text) {
        if (!is_digit(c))
            return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > max)
            return false;
    }
    return true;
}

// A TTL: seconds as a plain number, or a sum of numbers each followed by
// its unit, s m h d or w in either case ("1h30m", "2w"), the way BIND and
// dnspython read one. At most `max`, added up.
bool parse_ttl(std::string_view text, std::uint64_t max, std::uint64_t& value)
{
    if (parse_number(text, max, value))
        return true;
    value = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t start = i;
        while (i < text.size() && is_digit(text[i]))
            ++i;
        if (i == start || i == text.size())
            return false; // a unit without a number, or a number without its unit
        std::uint64_t number = 0;
        if (!parse_number(text.substr(start, i - start), max, number))
            return false;
        std::uint64_t unit = 0;
        switch (text[i]) {
        case 's': case 'S': unit = 1; break;
        case 'm': case 'M': unit = 60; break;
        case 'h': case 'H': unit = 3600; break;
        case 'd': case 'D': unit = 86400; break;
        case 'w': case 'W': unit = 604800; break;
        default: return false;
        }
        ++i;
        if (number > (max - value) / unit)
            return false;
        value += number * unit;
    }
    return !text.empty();
}

// A number field that takes units: a TTL, or one of the SOA times.
bool is_ttl_like(std::string_view text)
{
    // A sign is no part of a TTL, but a field that begins with one is meant
    // as a number, and is refused as one.
    return !text.empty() && (is_digit(text[0]) || text[0] == '-' || text[0] == '+');
}

// A name in master-file text into binary format, zero byte included.
std::optional<std::vector<std::uint8_t>> parse_name(std::string_view text, std::string& fault)
{
    std::vector<std::uint8_t> name;
    name.reserve(std::min(text.size(), MAX_NAME_LENGTH) + 2);
    if (text == ".") {
        name.push_back(0);
        return name;
    }
    // Each label is written in place behind its length byte, which is set
    // once the label ends.
    std::size_t label_start = 0;
    name.push_back(0);
    const auto label_length = [&]() { return name.size() - label_start - 1; };
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '.') {
            if (label_length() == 0) {
                fault = "empty label";
                return std::nullopt;
            }
            name[label_start] = static_cast<std::uint8_t>(label_length());
            label_start = name.size();
            name.push_back(0);
            ++i;
            continue;
        }
        std::uint8_t byte = 0;
        if (!read_label_byte(text, i, byte, fault))
            return std::nullopt;
        if (byte == 0) {
            fault = "zero byte in a label";
            return std::nullopt;
        }
        name.push_back(byte);
        if (label_length() > MAX_LABEL_LENGTH) {
            fault = "label over 63 bytes";
            return std::nullopt;
        }
    }
    if (label_length() > 0) {
        name[label_start] = static_cast<std::uint8_t>(label_length());
        name.push_back(0);
    }
    if (name.size() > MAX_NAME_LENGTH) {
        fault = "name over 255 bytes in binary form";
        return std::nullopt;
    }
    return name;
}

// Whether a name's text ends with a dot of its own, not an escaped one: "a."
// and "a\\." do, "a\." does not.
bool ends_with_dot(std::string_view text)
{
    if (!text.ends_with('.'))
        return false;
    std::size_t backslashes = 0;
    for (std::size_t i = text.size() - 1; i > 0 && text[i - 1] == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 0;
}

// A name as a master file writes it, into binary format: "@" is `origin`, a
// name that ends with a dot is absolute, any other is relative to `origin`
// and has it appended (RFC 1035 section 5.1). `origin` is a well-formed
// binary-format name.
std::optional<std::vector<std::uint8_t>> resolve_name(std::string_view text, std::span<const std::uint8_t> origin,
                                                      std::string& fault)
{
    if (text == "@")
        return std::vector<std::uint8_t>(origin.begin(), origin.end());
    auto name = parse_name(text, fault);
    if (!name || ends_with_dot(text) || origin.size() == 1)
        return name;
    name->pop_back(); // the zero byte; the origin brings its own
    name->insert(name->end(), origin.begin(), origin.end());
    if (name->size() > MAX_NAME_LENGTH) {
        fault = "name over 255 bytes in binary form, with the origin appended";
        return std::nullopt;
    }
    return name;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// RFC 3597 section 5: "\# LEN HEX...", the hex digits in one or more fields.
bool parse_generic_rdata(std::span<const std::string_view> fields, std::vector<std::uint8_t>& rdata,
                         std::string& fault)
{
    if (fields.empty()) {
        fault = "missing rdata length after '\\#'";
        return false;
    }
    std::uint64_t length = 0;
    if (!parse_number(fields[0], MAX_U16, length)) {
        fault = "generic rdata length " + quoted(fields[0]) + " is not a number from 0 to 65535";
        return false;
    }
    std::string digits;
    for (const std::string_view field : fields.subspan(1))
        digits += field;
    for (const char c : digits)
        if (hex_value(c) < 0) {
            fault = "bad hex digit " + quoted(std::string_view(&c, 1)) + " in generic rdata";
            return false;
        }
    if (digits.size() % 2 != 0) {
        fault = "odd number of hex digits in generic rdata";
        return false;
    }
    if (digits.size() / 2 != length) {
        fault = "generic rdata length " + std::to_string(length) + " disagrees with the " +
                std::to_string(digits.size() / 2) + " bytes of its hex data";
        return false;
    }
    rdata.clear();
    for (std::size_t i = 0; i < digits.size(); i += 2)
        rdata.push_back(static_cast<std::uint8_t>(hex_value(digits[i]) << 4 | hex_value(digits[i + 1])));
    return true;
}

void append_u16_le(std::vector<std::uint8_t>& bytes, std::uint16_t value)
{
    std::array<std::uint8_t, 2> b{};
    byte_writer writer{b};
    write_u16_le(writer, value);
    bytes.insert(bytes.end(), b.begin(), b.end());
}

void append_u32_le(std::vector<std::uint8_t>& bytes, std::uint32_t value)
{
    std::array<std::uint8_t, 4> b{};
    byte_writer writer{b};
    write_u32_le(writer, value);
    bytes.insert(bytes.end(), b.begin(), b.end());
}

// The length of the uncompressed name at the start of `bytes`, by the checks
// that a name in text passes (labels of 1 to 63 bytes with no zero byte, at
// most 255 bytes in all). A compression pointer (RFC 1035 section 4.1.4) is
// named as such: a name copied from a message may hold one, but in generic
// rdata names are written whole.
std::optional<std::size_t> measure_wire_name(std::span<const std::uint8_t> bytes, std::string& fault)
{
    constexpr std::uint8_t POINTER_BITS = 0xC0;
    byte_reader walk{bytes};
    std::uint8_t length = 0;
    while (read_u8(walk, length) && length != 0 && length <= MAX_LABEL_LENGTH) {
        std::span<const std::uint8_t> label;
        if (!read_bytes(walk, length, label))
            break;
    }
    if ((length & POINTER_BITS) == POINTER_BITS) {
        fault = "label length byte " + std::to_string(length) +
                " is a compression pointer; names in generic rdata are uncompressed";
        return std::nullopt;
    }
    return measure_name(bytes, &fault);
}

// Generic rdata of a known type holds the type's wire form (RFC 3597
// section 5): numbers big-endian, names uncompressed. It is read field by
// field with the checks of the type's text form and laid out as the mappings
// file keeps it, its numbers little-endian: first the fields before the last
// name, each in turn, then the fixed fields after it, which take the rest of
// the rdata exactly. The rdata of any other type is stored as it is.
bool convert_wire_rdata(std::uint16_t type, std::span<const std::uint8_t> wire, std::vector<std::uint8_t>& rdata,
                        std::string& fault)
{
    byte_reader reader{wire};
    const auto take_name = [&](const char* part) {
        std::string why;
        const auto length = measure_wire_name(wire.subspan(reader.position), why);
        if (!length) {
            fault = std::string(part) + ": " + why;
            return false;
        }
        std::span<const std::uint8_t> name;
        read_bytes(reader, *length, name);
        rdata.insert(rdata.end(), name.begin(), name.end());
        return true;
    };
    const auto at_end = [&](const char* last) {
        if (remaining(reader) == 0)
            return true;
        fault = std::to_string(remaining(reader)) + " bytes follow the " + last;
        return false;
    };
    const auto whole_length = [&](std::size_t wanted) {
        if (wire.size() == wanted)
            return true;
        fault = "rdata is " + std::to_string(wire.size()) + " bytes, not " + std::to_string(wanted);
        return false;
    };

    const record_type* known = find_record_type(type);
    if (!known) {
        rdata.assign(wire.begin(), wire.end());
        return true;
    }
    // The bytes of the fixed fields from field `first` to the end, and
    // whether a name stands among them.
    const auto tail_length = [&](std::size_t first) -> std::optional<std::size_t> {
        std::size_t length = 0;
        for (std::size_t i = first; i < known->fields.size(); ++i) {
            if (known->fields[i].kind == field_kind::name)
                return std::nullopt;
            length += field_length(known->fields[i].kind);
        }
        return length;
    };
    // One fixed field read big-endian (addresses as they are) and kept as
    // the mappings file keeps it.
    const auto take_fixed = [&](field_kind kind) {
        std::uint16_t u16 = 0;
        std::uint32_t u32 = 0;
        std::span<const std::uint8_t> address;
        switch (kind) {
        case field_kind::u16:
            if (!read_u16_be(reader, u16))
                return false;
            append_u16_le(rdata, u16);
            return true;
        case field_kind::u32:
        case field_kind::time:
            if (!read_u32_be(reader, u32))
                return false;
            append_u32_le(rdata, u32);
            return true;
        case field_kind::ipv4:
        case field_kind::ipv6:
            if (!read_bytes(reader, field_length(kind), address))
                return false;
            rdata.insert(rdata.end(), address.begin(), address.end());
            return true;
        case field_kind::name:
            break;
        }
        return false;
    };

    rdata.clear();
    // A type of fixed fields alone is their length whole.
    if (const auto whole = tail_length(0)) {
        if (!whole_length(*whole))
            return false;
        for (const rdata_field& field : known->fields)
            take_fixed(field.kind);
        return true;
    }
    std::size_t names = 0;
    for (std::size_t i = 0; i < known->fields.size(); ++i) {
        const rdata_field& field = known->fields[i];
        if (field.kind == field_kind::name) {
            if (!take_name(field.wire_label))
                return false;
            ++names;
            if (i + 1 == known->fields.size())
                return at_end(field.wire_label);
            continue;
        }
        const auto tail = names > 0 ? tail_length(i) : std::nullopt;
        if (!tail) {
            // A fixed field before a name.
            if (!take_fixed(field.kind)) {
                fault = std::string("rdata is too short for a ") + field.wire_label;
                return false;
            }
            continue;
        }
        // The fixed fields after the last name take the rest exactly.
        if (remaining(reader) != *tail) {
            const std::string after =
                names == 1 ? known->fields[i - 1].wire_label : (names == 2 ? "two" : std::to_string(names)) + std::string(" names");
            fault = std::to_string(remaining(reader)) + " bytes follow the " + after + ", not " +
                    std::to_string(*tail);
            return false;
        }
        for (; i < known->fields.size(); ++i)
            take_fixed(known->fields[i].kind);
        return true;
    }
    return true;
}

// The usual text form of the rdata of a known type. `fields` are the rdata
// fields of the record; `mnemonic` is how it named the type; relative names
// among them end in `origin`.
bool parse_known_rdata(std::uint16_t type, std::string_view mnemonic, std::span<const std::string_view> fields,
                       std::span<const std::uint8_t> origin, std::vector<std::uint8_t>& rdata, std::string& fault)
{
    const record_type* known = find_record_type(type);
    if (!known) {
        fault = "type " + std::string(mnemonic) + " has no text form; write its rdata as '\\# LEN HEX'";
        return false;
    }
    // The fields of the type, by the names its errors use.
    std::vector<const char*> names;
    for (const rdata_field& field : known->fields)
        names.push_back(field.text_label);
    const std::string prefix = std::string(mnemonic) + " ";
    if (fields.size() < names.size()) {
        fault = "missing " + prefix + names[fields.size()];
        return false;
    }
    if (fields.size() > names.size()) {
        fault = "extra field " + quoted(fields[names.size()]) + " after the " + prefix + "rdata";
        return false;
    }

    auto add_name = [&](std::size_t index) {
        std::string why;
        const auto name = resolve_name(fields[index], origin, why);
        if (!name) {
            fault = "bad " + prefix + names[index] + " " + quoted(fields[index]) + ": " + why;
            return false;
        }
        rdata.insert(rdata.end(), name->begin(), name->end());
        return true;
    };
    auto read_number = [&](std::size_t index, std::uint64_t max, std::uint64_t& value) {
        if (parse_number(fields[index], max, value))
            return true;
        fault = prefix + names[index] + " " + quoted(fields[index]) + " is not a number from 0 to " +
                std::to_string(max);
        return false;
    };
    // The SOA times after the serial take units, as a TTL does.
    auto read_time = [&](std::size_t index, std::uint64_t& value) {
        if (parse_ttl(fields[index], MAX_U32, value))
            return true;
        fault = prefix + names[index] + " " + quoted(fields[index]) + " is not a number from 0 to " +
                std::to_string(MAX_U32) + " nor a time such as 1h30m";
        return false;
    };

    // Each field in its stored form, in the order the table gives.
    //   name: binary format; u16, u32, time: little-endian; address: network order
    const auto add_address = [&](std::size_t index, bool v4) {
        std::array<std::uint8_t, 16> address{};
        const std::string text(fields[index]);
        if (inet_pton(v4 ? AF_INET : AF_INET6, text.c_str(), address.data()) != 1) {
            fault = std::string("bad ") + (v4 ? "IPv4" : "IPv6") + " address " + quoted(fields[index]);
            return false;
        }
        rdata.insert(rdata.end(), address.begin(), address.begin() + (v4 ? 4 : 16));
        return true;
    };
    rdata.clear();
    for (std::size_t i = 0; i < known->fields.size(); ++i) {
        std::uint64_t value = 0;
        bool read = false;
        switch (known->fields[i].kind) {
        case field_kind::name:
            read = add_name(i);
            break;
        case field_kind::u16:
            read = read_number(i, MAX_U16, value);
            if (read)
                append_u16_le(rdata, static_cast<std::uint16_t>(value));
            break;
        case field_kind::u32:
            read = read_number(i, MAX_U32, value);
            if (read)
                append_u32_le(rdata, static_cast<std::uint32_t>(value));
            break;
        case field_kind::time:
            read = read_time(i, value);
            if (read)
                append_u32_le(rdata, static_cast<std::uint32_t>(value));
            break;
        case field_kind::ipv4:
        case field_kind::ipv6:
            read = add_address(i, known->fields[i].kind == field_kind::ipv4);
            break;
        }
        if (!read)
            return false;
    }
    return true;
}


// What the lines read so far have set: the origin that relative names end
// in, the TTL of records that give none, and the owner that a line beginning
// with a blank repeats.
struct zone_state {
    std::vector<std::uint8_t> origin{0}; // the root until a $ORIGIN line
    std::optional<std::uint32_t> default_ttl;
    std::optional<std::vector<std::uint8_t>> last_owner;
};

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

// The code of a type mnemonic in either case, as BIND and dnspython read
// them: one of the seven known types, or "TYPEnnn" (RFC 3597 section 5), nnn
// from 0 to 65535. `shown` receives the type as the messages name it: the
// mnemonic in capitals, or TYPE and the code. False for any other text.
bool parse_type(std::string_view text, std::uint16_t& type, std::string& shown)
{
    for (const record_type& known : record_types())
        if (equal_ignoring_case(text, known.mnemonic)) {
            type = known.code;
            shown = known.mnemonic;
            return true;
        }
    constexpr std::string_view PREFIX = "TYPE";
    std::uint64_t value = 0;
    if (text.size() <= PREFIX.size() || !equal_ignoring_case(text.substr(0, PREFIX.size()), PREFIX) ||
        !parse_number(text.substr(PREFIX.size()), MAX_U16, value))
        return false;
    type = static_cast<std::uint16_t>(value);
    shown = std::string(PREFIX) + std::to_string(value);
    return true;
}

// A raw '"' is no label byte: BIND takes it as the start of a quoted string
// and dnspython refuses it, so the byte must be written \034, as decompile
// writes it. Comments are free text and never reach here.
bool valid_field(std::string_view field, std::string& fault)
{
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\') {
            ++i; // the escaped byte, a '"' too, is a label byte
            continue;
        }
        if (field[i] == '"') {
            fault = "raw '\"' in " + quoted(field) + "; write it as \\034";
            return false;
        }
    }
    return true;
}

// The code of a class mnemonic of RFC 1035 section 3.2.4 (and RFC 2136),
// in either case, or of "CLASSnnn" (RFC 3597 section 5), nnn from 0 to 65535
// with leading zeros allowed, as BIND and dnspython read them: CLASS1 and
// class01 are IN. Absent for any other text, which is no class.
std::optional<std::uint16_t> parse_class(std::string_view text)
{
    struct known_class {
        std::string_view mnemonic;
        std::uint16_t code;
    };
    constexpr std::array<known_class, 8> KNOWN_CLASSES{{
        {"IN", CLASS_IN}, {"CS", 2}, {"CH", 3}, {"CHAOS", 3}, {"HS", 4}, {"HESIOD", 4}, {"NONE", 254}, {"ANY", 255},
    }};
    for (const known_class& known : KNOWN_CLASSES)
        if (equal_ignoring_case(text, known.mnemonic))
            return known.code;
    constexpr std::string_view PREFIX = "CLASS";
    std::uint64_t code = 0;
    if (text.size() > PREFIX.size() && equal_ignoring_case(text.substr(0, PREFIX.size()), PREFIX) &&
        parse_number(text.substr(PREFIX.size()), MAX_U16, code))
        return static_cast<std::uint16_t>(code);
    return std::nullopt;
}

// The code of a record type that has a text form elsewhere but not here, so
// that the refusal can name its generic form; 0 for any other text.
std::uint16_t other_type_code(std::string_view mnemonic)
{
    struct other_type {
        std::string_view mnemonic;
        std::uint16_t code;
    };
    constexpr std::array<other_type, 16> OTHER_TYPES{{
        {"HINFO", 13}, {"TXT", 16}, {"RP", 17}, {"AFSDB", 18}, {"LOC", 29}, {"SRV", 33},
        {"NAPTR", 35}, {"DNAME", 39}, {"DS", 43}, {"SSHFP", 44}, {"DNSKEY", 48}, {"TLSA", 52},
        {"SVCB", 64}, {"HTTPS", 65}, {"SPF", 99}, {"CAA", 257},
    }};
    for (const other_type& entry : OTHER_TYPES)
        if (equal_ignoring_case(mnemonic, entry.mnemonic))
            return entry.code;
    return 0;
}

// One record: "[owner] [TTL] [class] TYPE rdata...", the owner field absent
// when its first line begins with a blank, TTL and class in either order.
// Each field is checked for a raw '"' as it is reached, so that the rdata of
// a type without a text form (TXT "text") is refused for its type.
bool parse_record(std::span<const std::string_view> fields, bool owner_given, const zone_state& state,
                  text_record& record, std::string& fault)
{
    std::string why;
    std::size_t next = 0;
    if (owner_given) {
        if (!valid_field(fields[0], fault))
            return false;
        const auto owner = resolve_name(fields[0], state.origin, why);
        if (!owner || measure_name(*owner, &why) != owner->size()) {
            fault = "bad owner name " + quoted(fields[0]) + ": " + why;
            return false;
        }
        record.name = *owner;
        next = 1;
    } else if (state.last_owner) {
        record.name = *state.last_owner;
    } else {
        fault = "the line begins with a blank, so it repeats the owner of the record before it, but there is none";
        return false;
    }

    std::optional<std::uint32_t> ttl;
    bool class_given = false;
    while (next < fields.size()) {
        const std::string_view field = fields[next];
        if (!valid_field(field, fault))
            return false;
        std::uint64_t value = 0;
        if (!ttl && is_ttl_like(field)) {
            if (!parse_ttl(field, MAX_U32, value)) {
                fault = "TTL " + quoted(field) + " is not a number from 0 to 4294967295 nor a time such as 1h30m";
                return false;
            }
            ttl = static_cast<std::uint32_t>(value);
        } else if (const auto code = class_given ? std::nullopt : parse_class(field)) {
            // The mappings layout has no class: every record is of class IN.
            if (*code != CLASS_IN) {
                fault = "class " + quoted(field) + " is not supported: every record is of class IN";
                return false;
            }
            class_given = true;
        } else {
            break;
        }
        ++next;
    }
    if (!ttl && !state.default_ttl) {
        fault = "missing TTL (a record without one needs a $TTL line before it)";
        return false;
    }
    record.ttl = ttl.value_or(state.default_ttl.value_or(0));

    if (next >= fields.size()) {
        fault = "missing record type";
        return false;
    }
    std::string mnemonic;
    if (!parse_type(fields[next], record.type, mnemonic)) {
        const std::uint16_t code = other_type_code(fields[next]);
        fault = "unknown record type " + quoted(fields[next]) +
                " (the known ones are A NS CNAME SOA PTR MX AAAA; write " +
                (code ? "it as TYPE" + std::to_string(code) : std::string("others as TYPEnnn")) + " \\# LEN HEX)";
        return false;
    }

    const auto rdata_fields = fields.subspan(next + 1);
    for (const std::string_view field : rdata_fields)
        if (!valid_field(field, fault))
            return false;
    if (!rdata_fields.empty() && rdata_fields[0] == GENERIC_MARK) {
        std::vector<std::uint8_t> wire;
        if (!parse_generic_rdata(rdata_fields.subspan(1), wire, fault))
            return false;
        if (!convert_wire_rdata(record.type, wire, record.rdata, why)) {
            fault = "rdata does not fit type " + mnemonic + ": " + why;
            return false;
        }
    } else if (!parse_known_rdata(record.type, mnemonic, rdata_fields, state.origin, record.rdata, fault)) {
        return false;
    }
    // The loader refuses rdata of a known type that breaks its layout; so
    // does the compiler, which never writes a file that quorin won't load.
    if (!valid_rdata_layout(record.type, record.rdata, &why)) {
        fault = "rdata does not fit type " + mnemonic + ": " + why;
        return false;
    }
    return true;
}

// A control entry (RFC 1035 section 5.1): $ORIGIN and $TTL change the state;
// $INCLUDE and any other are refused.
bool apply_directive(std::span<const std::string_view> fields, zone_state& state, std::string& fault)
{
    for (const std::string_view field : fields)
        if (!valid_field(field, fault))
            return false;
    const std::string_view directive = fields[0];
    const std::string shown = escape_bytes(directive);
    if (equal_ignoring_case(directive, "$ORIGIN") || equal_ignoring_case(directive, "$TTL")) {
        if (fields.size() != 2) {
            fault = shown + " takes one field, not " + std::to_string(fields.size() - 1);
            return false;
        }
    }
    if (equal_ignoring_case(directive, "$ORIGIN")) {
        // A relative origin is relative to the one before it.
        std::string why;
        const auto origin = resolve_name(fields[1], state.origin, why);
        if (!origin) {
            fault = "bad $ORIGIN name " + quoted(fields[1]) + ": " + why;
            return false;
        }
        state.origin = *origin;
        return true;
    }
    if (equal_ignoring_case(directive, "$TTL")) {
        std::uint64_t ttl = 0;
        if (!parse_ttl(fields[1], MAX_U32, ttl)) {
            fault = "$TTL " + quoted(fields[1]) + " is not a number from 0 to 4294967295 nor a time such as 1h30m";
            return false;
        }
        state.default_ttl = static_cast<std::uint32_t>(ttl);
        return true;
    }
    if (equal_ignoring_case(directive, "$INCLUDE")) {
        fault = "$INCLUDE is not supported: put the records of the included file in this one";
        return false;
    }
    fault = "unknown directive " + quoted(directive) + " (the known ones are $ORIGIN and $TTL)";
    return false;
}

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
// text, and on a read error after setting `error`.
bool refill_window(text_source& source, std::string& error)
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
        error = "mappings: cannot read " + std::string(source.file_name) + ": " + std::strerror(errno);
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
// it begins with this one. False after setting `error`, on a raw control
// byte, an entry grown past MAX_ENTRY_LENGTH or a read error; at the end of
// the text `source.ended` is set instead and nothing is read.
bool read_line(text_source& source, std::string& text, std::size_t entry_line, std::string& error)
{
    const auto refuse = [&](std::size_t line_number, const std::string& fault) {
        error = std::string(source.file_name) + ":" + std::to_string(line_number) + ": " + fault;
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

    if (remaining(source.window) == 0 && !refill_window(source, error)) {
        source.ended = error.empty();
        return source.ended;
    }
    ++source.line_number;
    for (;;) {
        if (remaining(source.window) == 0 && !refill_window(source, error))
            return error.empty(); // the last line, without its line end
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
        if (remaining(source.window) == 0 && !refill_window(source, error))
            return error.empty();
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
    const auto name_length = measure_name(bytes);
    if (!name_length)
        return false;
    byte_reader reader{bytes, *name_length};
    std::uint16_t type = 0;
    std::uint32_t ttl = 0;
    std::uint16_t rdlength = 0;
    std::span<const std::uint8_t> rdata;
    return read_u16_le(reader, type) && type != 0 && read_u32_le(reader, ttl) && read_u16_le(reader, rdlength) &&
           read_bytes(reader, rdlength, rdata) && valid_rdata_layout(type, rdata);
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

// One entry of the text, a record or a directive: its own copy of the lines
// it takes (one, or more while a parenthesis is open), where its fields lie
// in them, whether its first line has an owner field, and the line it begins
// on, which its errors name.
struct zone_entry {
    std::string text;
    std::vector<field_span> fields;
    bool owner_given = true;
    std::size_t first_line = 0;
};

// Reads the text of `source` entry by entry, each record handed to `sink`
// in runs of about IMAGE_WRITE_LENGTH bytes.
bool compile_source(text_source& source, const image_sink& sink, std::string& error)
{
    const auto refuse = [&](std::size_t line_number, const std::string& fault) {
        error = std::string(source.file_name) + ":" + std::to_string(line_number) + ": " + fault;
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
        if (!read_line(source, entry.text, depth == 0 ? 0 : entry.first_line, error))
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
        std::string fault;
        if (entry.owner_given && fields[0].starts_with('$')) {
            if (!apply_directive(fields, state, fault))
                return refuse(entry.first_line, fault);
            continue;
        }
        if (!parse_record(fields, entry.owner_given, state, record, fault))
            return refuse(entry.first_line, fault);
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
            if (!sink.write(pending, error))
                return false;
            pending.clear();
        }
    }
    if (depth > 0)
        return refuse(entry.first_line, "'(' without a ')' after it");
    return pending.empty() || sink.write(pending, error);
}

} // namespace

std::optional<std::vector<std::uint8_t>> compile_records(std::string_view text, std::string_view file_name,
                                                         std::string& error, std::size_t max_length)
{
    text_source source;
    source.file_name = escape_bytes(file_name);
    source.window = byte_reader{std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())};
    error.clear();
    std::vector<std::uint8_t> image;
    image_sink sink;
    sink.max_length = max_length;
    sink.write = [&image](std::span<const std::uint8_t> bytes, std::string&) {
        image.insert(image.end(), bytes.begin(), bytes.end());
        return true;
    };
    if (!compile_source(source, sink, error))
        return std::nullopt;
    return image;
}

bool compile_stream(std::FILE* file, std::string_view file_name, const image_sink& sink, std::string& error,
                    bool& looks_compiled)
{
    text_source source;
    source.file = file;
    source.file_name = escape_bytes(file_name);
    error.clear();
    looks_compiled = false;
    const bool compiled = compile_source(source, sink, error);
    if (!compiled && source.bad_byte) {
        // Enough of the file to hold its first record, if it is a mappings file.
        std::string ignored;
        while (source.head.size() < LONGEST_RECORD && refill_window(source, ignored)) {
        }
        looks_compiled = starts_with_mappings_record(source.head);
    }
    return compiled;
}
