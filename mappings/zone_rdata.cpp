// A record entry's owner, TTL, class and type, and the rdata of each type in
// its text form and in the generic form, through the table of record types
// and the codec of each field kind (field_codec.h).
//
// In the mappings layout every number is little-endian (type, TTL, rdlength,
// the MX preference, the five SOA numbers); addresses are network-order
// bytes and names are uncompressed binary format with their zero byte.
#include "zone_rdata.h"

#include "byte_reader.h"
#include "domain.h"
#include "field_codec.h"
#include "rdata_layout.h"
#include "record_types.h"
#include "zone_entry.h"
#include "zone_escape.h"
#include "hex_digit.h"

#include <array>
#include <optional>

namespace {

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
        if (!read_hex_digit(c)) {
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
        rdata.push_back(static_cast<std::uint8_t>(*read_hex_digit(digits[i]) << 4 | *read_hex_digit(digits[i + 1])));
    return true;
}

} // namespace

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

namespace {

// Generic rdata of a known type holds the type's wire form (RFC 3597
// section 5): numbers big-endian, names uncompressed. It is cut into the
// type's fields with the checks of its text form and each field written as
// the mappings file keeps it (rdata_layout.h). The rdata of any other type
// is stored as it is.
bool convert_wire_rdata(std::uint16_t type, std::span<const std::uint8_t> wire, std::vector<std::uint8_t>& rdata,
                        std::string& fault)
{
    const record_type* known = find_record_type(type);
    if (!known) {
        rdata.assign(wire.begin(), wire.end());
        return true;
    }
    return convert_rdata(*known, wire, byte_order::wire, byte_order::stored, rdata, fault);
}

// The usual text form of the rdata of a known type. `fields` are the rdata
// fields of the record; `mnemonic` is how it named the type; relative names
// among them end in `origin`. Each field is read by its kind's codec
// (field_codec.h) in the master-file syntax of this reader and kept in the
// mappings file's order.
bool parse_known_rdata(std::uint16_t type, std::string_view mnemonic, std::span<const std::string_view> fields,
                       std::span<const std::uint8_t> origin, std::vector<std::uint8_t>& rdata, std::string& fault)
{
    const record_type* known = find_record_type(type);
    if (!known) {
        fault = "type " + std::string(mnemonic) + " has no text form; write its rdata as '\\# LEN HEX'";
        return false;
    }
    const auto wanted = known->fields;
    if (fields.size() < wanted.size()) {
        fault = "missing " + std::string(mnemonic) + " " + wanted[fields.size()].text_label;
        return false;
    }
    if (fields.size() > wanted.size()) {
        fault = "extra field " + quoted(fields[wanted.size()]) + " after the " + std::string(mnemonic) + " rdata";
        return false;
    }
    const record_text_syntax syntax{resolve_name, origin, parse_number, parse_ttl, quoted};
    rdata.clear();
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!read_field_text(wanted[i], mnemonic, fields[i], syntax, byte_order::stored, rdata, fault))
            return false;
    return true;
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

} // namespace

bool parse_record(std::span<const std::string_view> fields, bool owner_given, const zone_state& state,
                  text_record& record, std::string& fault)
{
    std::string why;
    std::size_t next = 0;
    if (owner_given) {
        if (!valid_field(fields[0], fault))
            return false;
        const auto owner = resolve_name(fields[0], state.origin, why);
        if (!owner || measure_name(*owner, why) != owner->size()) {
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
        std::string known;
        for (const record_type& type : record_types())
            known += (known.empty() ? "" : " ") + std::string(type.mnemonic);
        fault = "unknown record type " + quoted(fields[next]) + " (the known ones are " + known + "; write " +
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
    if (!valid_rdata_layout(record.type, record.rdata, why)) {
        fault = "rdata does not fit type " + mnemonic + ": " + why;
        return false;
    }
    return true;
}
