// Record text and the mappings layout, both ways.
//
// A record line is "owner TTL TYPE rdata...", fields parted by runs of spaces
// or tabs, ';' opening a comment up to the end of the line. Names are always
// absolute and written in the master-file form of RFC 1035 section 5.1: labels
// parted by dots, a label byte given as \X (the character X itself) or \DDD
// (its decimal value). Rdata the usual text cannot carry is written in the
// generic form of RFC 3597 section 5, "\# LEN HEX", and types without a
// mnemonic as TYPEnnn.
//
// In the mappings layout every number is little-endian (type, TTL, rdlength,
// the MX preference, the five SOA numbers); addresses are network-order
// bytes and names are uncompressed binary format with their zero byte.
#include "zone_text.h"

#include "byte_reader.h"
#include "domain.h"
#include "record_table.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <array>
#include <cstdio>

namespace {

constexpr std::uint64_t MAX_U16 = 0xFFFF;
constexpr std::uint64_t MAX_U32 = 0xFFFFFFFF;
// Bytes of a record in the file besides its owner name and rdata: type, TTL
// and rdlength.
constexpr std::size_t FIXED_FIELDS_LENGTH = 8;
constexpr std::size_t SOA_NUMBER_COUNT = 5;
constexpr const char* GENERIC_MARK = "\\#";

struct text_record {
    std::vector<std::uint8_t> name;
    std::uint16_t type = 0;
    std::uint32_t ttl = 0;
    std::vector<std::uint8_t> rdata;
};

bool is_separator(char c)
{
    // A carriage return counts as white space, so that CRLF text reads alike.
    return c == ' ' || c == '\t' || c == '\r';
}

// The fields of one line. A backslash keeps the character after it inside the
// field, so an escaped space, tab or ';' belongs to a name.
std::vector<std::string_view> split_fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        if (is_separator(line[i])) {
            ++i;
            continue;
        }
        if (line[i] == ';')
            break;
        const std::size_t start = i;
        while (i < line.size() && !is_separator(line[i]) && line[i] != ';')
            i += (line[i] == '\\' && i + 1 < line.size()) ? 2 : 1;
        fields.push_back(line.substr(start, i - start));
    }
    return fields;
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

std::string quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

// A name in master-file text into binary format, zero byte included.
std::optional<std::vector<std::uint8_t>> parse_name(std::string_view text, std::string& fault)
{
    std::vector<std::uint8_t> name;
    if (text == ".") {
        name.push_back(0);
        return name;
    }
    std::vector<std::uint8_t> label;
    auto end_label = [&]() {
        name.push_back(static_cast<std::uint8_t>(label.size()));
        name.insert(name.end(), label.begin(), label.end());
        label.clear();
    };
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '.') {
            if (label.empty()) {
                fault = "empty label";
                return std::nullopt;
            }
            end_label();
            ++i;
            continue;
        }
        std::uint8_t byte = 0;
        if (text[i] != '\\') {
            byte = static_cast<std::uint8_t>(text[i]);
            ++i;
        } else if (i + 1 >= text.size()) {
            fault = "bad escape: '\\' at the end";
            return std::nullopt;
        } else if (!is_digit(text[i + 1])) {
            byte = static_cast<std::uint8_t>(text[i + 1]);
            i += 2;
        } else {
            // \DDD: exactly three decimal digits, a value up to 255.
            const std::string_view digits = text.substr(i + 1, 3);
            std::uint64_t value = 0;
            if (digits.size() < 3 || !parse_number(digits, 255, value)) {
                fault = "bad escape " + quoted(text.substr(i, 4)) + " (\\DDD takes three digits, at most 255)";
                return std::nullopt;
            }
            byte = static_cast<std::uint8_t>(value);
            i += 4;
        }
        if (byte == 0) {
            fault = "zero byte in a label";
            return std::nullopt;
        }
        label.push_back(byte);
        if (label.size() > MAX_LABEL_LENGTH) {
            fault = "label over 63 bytes";
            return std::nullopt;
        }
    }
    if (!label.empty())
        end_label();
    name.push_back(0);
    if (name.size() > MAX_NAME_LENGTH) {
        fault = "name over 255 bytes in binary form";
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

// The usual text form of the rdata of a known type. `fields` are the rdata
// fields of the line; `mnemonic` is how the line named the type.
bool parse_known_rdata(std::uint16_t type, std::string_view mnemonic, std::span<const std::string_view> fields,
                       std::vector<std::uint8_t>& rdata, std::string& fault)
{
    // The fields of each type, by the names its errors use.
    std::vector<const char*> names;
    switch (type) {
    case TYPE_A:
    case TYPE_AAAA:
        names = {"address"};
        break;
    case TYPE_NS:
        names = {"name server"};
        break;
    case TYPE_CNAME:
        names = {"canonical name"};
        break;
    case TYPE_PTR:
        names = {"target name"};
        break;
    case TYPE_MX:
        names = {"preference", "exchange"};
        break;
    case TYPE_SOA:
        names = {"primary", "mailbox", "serial", "refresh", "retry", "expire", "minimum"};
        break;
    default:
        fault = "type " + std::string(mnemonic) + " has no text form; write its rdata as '\\# LEN HEX'";
        return false;
    }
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
        const auto name = parse_name(fields[index], why);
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

    rdata.clear();
    switch (type) {
    case TYPE_A:
    case TYPE_AAAA: {
        const bool v4 = type == TYPE_A;
        std::array<std::uint8_t, 16> address{};
        const std::string text(fields[0]);
        if (inet_pton(v4 ? AF_INET : AF_INET6, text.c_str(), address.data()) != 1) {
            fault = std::string("bad ") + (v4 ? "IPv4" : "IPv6") + " address " + quoted(fields[0]);
            return false;
        }
        rdata.assign(address.begin(), address.begin() + (v4 ? 4 : 16));
        return true;
    }
    case TYPE_NS:
    case TYPE_CNAME:
    case TYPE_PTR:
        return add_name(0);
    case TYPE_MX: {
        std::uint64_t preference = 0;
        if (!read_number(0, MAX_U16, preference))
            return false;
        append_u16_le(rdata, static_cast<std::uint16_t>(preference));
        return add_name(1);
    }
    default: { // TYPE_SOA
        if (!add_name(0) || !add_name(1))
            return false;
        for (std::size_t i = 2; i < 2 + SOA_NUMBER_COUNT; ++i) {
            std::uint64_t value = 0;
            if (!read_number(i, MAX_U32, value))
                return false;
            append_u32_le(rdata, static_cast<std::uint32_t>(value));
        }
        return true;
    }
    }
}

// "TYPEnnn" (RFC 3597 section 5), nnn from 0 to 65535.
bool parse_generic_type(std::string_view text, std::uint16_t& type)
{
    constexpr std::string_view PREFIX = "TYPE";
    std::uint64_t value = 0;
    if (!text.starts_with(PREFIX) || !parse_number(text.substr(PREFIX.size()), MAX_U16, value))
        return false;
    type = static_cast<std::uint16_t>(value);
    return true;
}

// One record line, already split into at least one field.
bool parse_record(std::span<const std::string_view> fields, text_record& record, std::string& fault)
{
    std::string why;
    const auto owner = parse_name(fields[0], why);
    if (!owner) {
        fault = "bad owner name " + quoted(fields[0]) + ": " + why;
        return false;
    }
    record.name = *owner;
    if (measure_name(record.name, &why) != record.name.size()) {
        fault = "bad owner name " + quoted(fields[0]) + ": " + why;
        return false;
    }

    if (fields.size() < 2) {
        fault = "missing TTL";
        return false;
    }
    std::uint64_t ttl = 0;
    if (!parse_number(fields[1], MAX_U32, ttl)) {
        fault = "TTL " + quoted(fields[1]) + " is not a number from 0 to 4294967295";
        return false;
    }
    record.ttl = static_cast<std::uint32_t>(ttl);

    if (fields.size() < 3) {
        fault = "missing record type";
        return false;
    }
    const std::string_view mnemonic = fields[2];
    record.type = qtype_lookup(mnemonic);
    if (record.type == 0 && !parse_generic_type(mnemonic, record.type)) {
        fault = "unknown record type " + quoted(mnemonic) +
                " (the known ones are A NS CNAME SOA PTR MX AAAA; write others as TYPEnnn \\# LEN HEX)";
        return false;
    }

    const auto rdata_fields = fields.subspan(3);
    if (!rdata_fields.empty() && rdata_fields[0] == GENERIC_MARK) {
        if (!parse_generic_rdata(rdata_fields.subspan(1), record.rdata, fault))
            return false;
    } else if (!parse_known_rdata(record.type, mnemonic, rdata_fields, record.rdata, fault)) {
        return false;
    }
    // The loader refuses rdata of a known type that breaks its layout; so
    // does the compiler, which never writes a file that quorin won't load.
    if (!valid_rdata_layout(record.type, record.rdata, &why)) {
        fault = "rdata does not fit type " + std::string(mnemonic) + ": " + why;
        return false;
    }
    return true;
}

void append_record(std::vector<std::uint8_t>& image, const text_record& record)
{
    image.insert(image.end(), record.name.begin(), record.name.end());
    append_u16_le(image, record.type);
    append_u32_le(image, record.ttl);
    append_u16_le(image, static_cast<std::uint16_t>(record.rdata.size()));
    image.insert(image.end(), record.rdata.begin(), record.rdata.end());
}

// Label bytes that the text would misread stand as \DDD: everything outside
// printable ASCII, and space . ; \ " ( ).
bool needs_escape(std::uint8_t byte)
{
    if (byte <= 0x20 || byte >= 0x7F)
        return true;
    constexpr std::string_view MEANINGFUL = ".;\\\"()";
    return MEANINGFUL.find(static_cast<char>(byte)) != std::string_view::npos;
}

// Reads one binary-format name from `reader` and appends its text, final dot
// included. Refuses what the compiler would refuse, so that the text
// compiles back to the same bytes.
bool read_name_text(byte_reader& reader, std::string& text, std::string& fault)
{
    byte_reader rest_reader = reader;
    std::span<const std::uint8_t> rest;
    read_bytes(rest_reader, remaining(rest_reader), rest);
    const auto length = measure_name(rest, &fault);
    if (!length)
        return false;
    std::span<const std::uint8_t> name;
    if (!read_bytes(reader, *length, name)) {
        fault = "name runs past the end";
        return false;
    }
    byte_reader labels{name};
    std::uint8_t label_length = 0;
    if (!read_u8(labels, label_length) || label_length == 0) {
        text += '.';
        return true;
    }
    do {
        std::span<const std::uint8_t> label;
        if (!read_bytes(labels, label_length, label)) {
            fault = "label runs past the end of the name";
            return false;
        }
        for (const std::uint8_t byte : label) {
            if (needs_escape(byte)) {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\%03u", static_cast<unsigned>(byte));
                text += escaped;
            } else {
                text += static_cast<char>(byte);
            }
        }
        text += '.';
    } while (read_u8(labels, label_length) && label_length != 0);
    return true;
}

// The rdata text of a record of a known type whose layout has been checked.
bool format_known_rdata(std::uint16_t type, std::span<const std::uint8_t> rdata, std::string& text,
                        std::string& fault)
{
    byte_reader reader{rdata};
    switch (type) {
    case TYPE_A:
    case TYPE_AAAA: {
        const bool v4 = type == TYPE_A;
        std::array<std::uint8_t, 16> address{};
        std::span<const std::uint8_t> bytes;
        if (!read_bytes(reader, v4 ? 4 : 16, bytes)) {
            fault = "address too short";
            return false;
        }
        std::copy(bytes.begin(), bytes.end(), address.begin());
        char buffer[INET6_ADDRSTRLEN];
        if (inet_ntop(v4 ? AF_INET : AF_INET6, address.data(), buffer, sizeof buffer) == nullptr) {
            fault = "address not printable";
            return false;
        }
        text += buffer;
        break;
    }
    case TYPE_NS:
    case TYPE_CNAME:
    case TYPE_PTR:
        if (!read_name_text(reader, text, fault))
            return false;
        break;
    case TYPE_MX: {
        std::uint16_t preference = 0;
        if (!read_u16_le(reader, preference)) {
            fault = "no MX preference";
            return false;
        }
        text += std::to_string(preference) + ' ';
        if (!read_name_text(reader, text, fault))
            return false;
        break;
    }
    default: { // TYPE_SOA
        if (!read_name_text(reader, text, fault))
            return false;
        text += ' ';
        if (!read_name_text(reader, text, fault))
            return false;
        for (std::size_t i = 0; i < SOA_NUMBER_COUNT; ++i) {
            std::uint32_t value = 0;
            if (!read_u32_le(reader, value)) {
                fault = "SOA numbers too short";
                return false;
            }
            text += ' ' + std::to_string(value);
        }
        break;
    }
    }
    if (remaining(reader) != 0) {
        fault = "bytes left over after the rdata";
        return false;
    }
    return true;
}

void format_generic_rdata(std::span<const std::uint8_t> rdata, std::string& text)
{
    text += GENERIC_MARK;
    text += ' ' + std::to_string(rdata.size());
    if (rdata.empty())
        return;
    text += ' ';
    constexpr const char* DIGITS = "0123456789abcdef";
    for (const std::uint8_t byte : rdata) {
        text += DIGITS[byte >> 4];
        text += DIGITS[byte & 0x0F];
    }
}

} // namespace

std::optional<std::vector<std::uint8_t>> compile_records(std::string_view text, std::string_view file_name,
                                                         std::string& error)
{
    std::vector<std::uint8_t> image;
    std::size_t line_number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;

        const auto fields = split_fields(line);
        if (fields.empty())
            continue;
        text_record record;
        std::string fault;
        if (!parse_record(fields, record, fault)) {
            error = std::string(file_name) + ":" + std::to_string(line_number) + ": " + fault;
            return std::nullopt;
        }
        append_record(image, record);
    }
    return image;
}

std::optional<std::string> decompile_records(std::span<const std::uint8_t> image, std::string& error)
{
    std::string text;
    byte_reader reader{image};
    while (remaining(reader) > 0) {
        const std::size_t offset = reader.position;
        auto fail = [&](const std::string& what) {
            error = "record at offset " + std::to_string(offset) + ": " + what;
            return std::nullopt;
        };
        std::string line;
        std::string fault;
        if (!read_name_text(reader, line, fault))
            return fail("bad owner name: " + fault);
        std::uint16_t type = 0;
        std::uint32_t ttl = 0;
        std::uint16_t rdlength = 0;
        if (remaining(reader) < FIXED_FIELDS_LENGTH)
            return fail("type, TTL and rdlength run past the end of the file");
        read_u16_le(reader, type);
        read_u32_le(reader, ttl);
        read_u16_le(reader, rdlength);
        std::span<const std::uint8_t> rdata;
        if (!read_bytes(reader, rdlength, rdata))
            return fail("rdata of " + std::to_string(rdlength) + " bytes runs past the end of the file");
        if (!valid_rdata_layout(type, rdata, &fault))
            return fail("rdata does not fit type " + std::string(qtype(type)) + ": " + fault);

        line += ' ' + std::to_string(ttl) + ' ';
        if (known_type(type)) {
            line += qtype(type);
            line += ' ';
            if (!format_known_rdata(type, rdata, line, fault))
                return fail(fault);
        } else {
            line += "TYPE" + std::to_string(type) + ' ';
            format_generic_rdata(rdata, line);
        }
        text += line + '\n';
    }
    // Whatever the server's loader refuses is refused here too.
    if (!parse_mappings(image)) {
        error = "the file is refused by the loader";
        return std::nullopt;
    }
    return text;
}
