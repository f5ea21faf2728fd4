// Record text and the mappings layout, both ways.
//
// A record line is "owner TTL TYPE rdata...", fields parted by runs of spaces
// or tabs, ';' opening a comment up to the end of the line. A line holds no
// other raw control byte (a CR just before its end excepted, so that CRLF
// text reads alike); a UTF-8 byte-order mark at the start of the text is
// skipped. Names are always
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
constexpr std::size_t SOA_NUMBER_COUNT = 5;
constexpr const char* GENERIC_MARK = "\\#";

bool is_separator(char c)
{
    return c == ' ' || c == '\t';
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

// A field of the line as the error messages show it, its bytes of 0x80 and
// above (and a tab kept by a backslash) escaped.
std::string quoted(std::string_view text)
{
    return "'" + escape_bytes(text) + "'";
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

// A raw control byte is never data: a NUL would end the field for the
// address reader and hide what follows, and an ESC would reach the terminal
// of whoever reads the table. Tabs part fields; every other byte below 0x20
// and DEL must be written \DDD. Bytes of 0x80 and above are label bytes
// (UTF-8 names).
bool valid_line_bytes(std::string_view line, std::string& fault)
{
    for (const char c : line) {
        const auto byte = static_cast<std::uint8_t>(c);
        if ((byte < 0x20 && c != '\t') || byte == 0x7F) {
            fault = "raw control byte " + escape_bytes(std::string_view(&c, 1)) + " in the line";
            return false;
        }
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

// Label bytes that the text would misread stand as \DDD as well as those
// outside printable ASCII: space . ; \ " ( ).
constexpr std::string_view MEANINGFUL_BYTES = " .;\\\"()";

// Appends the text of a well-formed binary-format name, final dot included.
void append_name_text(std::span<const std::uint8_t> name, std::string& text)
{
    byte_reader labels{name};
    std::uint8_t label_length = 0;
    if (!read_u8(labels, label_length) || label_length == 0) {
        text += '.';
        return;
    }
    std::span<const std::uint8_t> label;
    while (read_bytes(labels, label_length, label)) {
        text += escape_bytes(std::string_view(reinterpret_cast<const char*>(label.data()), label.size()),
                             MEANINGFUL_BYTES);
        text += '.';
        if (!read_u8(labels, label_length) || label_length == 0)
            return;
    }
}

// Appends the rdata text of a record of a known type, whose layout the
// loader has checked.
void append_known_rdata(const resource_record& record, std::string& text)
{
    switch (record.type) {
    case TYPE_A:
    case TYPE_AAAA: {
        char address[INET6_ADDRSTRLEN] = {};
        inet_ntop(record.type == TYPE_A ? AF_INET : AF_INET6, record.rdata.data(), address, sizeof address);
        text += address;
        break;
    }
    case TYPE_MX: {
        const auto mx = read_mx_rdata(record.rdata);
        text += std::to_string(mx->preference) + ' ';
        append_name_text(mx->exchange, text);
        break;
    }
    case TYPE_SOA: {
        const auto soa = read_soa_rdata(record.rdata);
        append_name_text(soa->primary, text);
        text += ' ';
        append_name_text(soa->mailbox, text);
        for (const std::uint32_t number : {soa->serial, soa->refresh, soa->retry, soa->expire, soa->minimum})
            text += ' ' + std::to_string(number);
        break;
    }
    default: // NS, CNAME, PTR
        append_name_text(record.rdata, text);
        break;
    }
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
    // An editor may open the file with the UTF-8 byte-order mark EF BB BF.
    constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
    if (text.starts_with(BYTE_ORDER_MARK))
        text.remove_prefix(BYTE_ORDER_MARK.size());

    std::vector<std::uint8_t> image;
    std::size_t line_number = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++line_number;
        // CRLF text: the carriage return that ends a line is no part of it.
        if (line.ends_with('\r'))
            line.remove_suffix(1);

        text_record record;
        std::string fault;
        if (!valid_line_bytes(line, fault)) {
            error = std::string(file_name) + ":" + std::to_string(line_number) + ": " + fault;
            return std::nullopt;
        }
        const auto fields = split_fields(line);
        if (fields.empty())
            continue;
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
    // The loader's own reading: whatever quorin refuses is refused here too.
    const auto records = parse_mappings(image, &error);
    if (!records)
        return std::nullopt;
    std::string text;
    for (const record_entry& entry : records->entries) {
        const resource_record record = get_record(*records, entry);
        append_name_text(record.name, text);
        text += ' ' + std::to_string(record.ttl) + ' ';
        if (known_type(record.type)) {
            text += qtype(record.type);
            text += ' ';
            append_known_rdata(record, text);
        } else {
            text += "TYPE" + std::to_string(record.type) + ' ';
            format_generic_rdata(record.rdata, text);
        }
        text += '\n';
    }
    return text;
}
