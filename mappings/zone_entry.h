// An entry of record text split into fields (parentheses, comments, the
// raw '"' check), and what a field reads as: a number, a TTL, a name
// resolved against the origin, a mnemonic in either case.
//
//   host  3600 IN MX ( 10      ; fields "host" "3600" "IN" "MX" "10" "mail"
//                      mail )
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint64_t MAX_U16 = 0xFFFF;
constexpr std::uint64_t MAX_U32 = 0xFFFFFFFF;

// A space or a tab, which part the fields of a line.
bool is_separator(char c);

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
bool split_fields(std::string_view text, std::size_t from, std::vector<field_span>& fields, std::size_t& depth);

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

// An unsigned decimal number of at most `max`; no sign, no other character.
bool parse_number(std::string_view text, std::uint64_t max, std::uint64_t& value);

// A TTL: seconds as a plain number, or a sum of numbers each followed by
// its unit, s m h d or w in either case ("1h30m", "2w"), the way BIND and
// dnspython read one. At most `max`, added up.
bool parse_ttl(std::string_view text, std::uint64_t max, std::uint64_t& value);

// A number field that takes units: a TTL, or one of the SOA times.
bool is_ttl_like(std::string_view text);

// A name as a master file writes it, into binary format: "@" is `origin`, a
// name that ends with a dot is absolute, any other is relative to `origin`
// and has it appended (RFC 1035 section 5.1). `origin` is a well-formed
// binary-format name.
std::optional<std::vector<std::uint8_t>> resolve_name(std::string_view text, std::span<const std::uint8_t> origin,
                                                      std::string& fault);

// Whether two mnemonics are the same but for the case of ASCII letters.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// A raw '"' is no label byte: BIND takes it as the start of a quoted string
// and dnspython refuses it, so the byte must be written \034, as decompile
// writes it. Comments are free text and never reach here.
bool valid_field(std::string_view field, std::string& fault);
