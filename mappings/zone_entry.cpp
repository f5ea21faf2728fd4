// The fields of an entry of record text and what each reads as: numbers,
// TTLs and names.
#include "zone_entry.h"

#include "domain.h"
#include "zone_escape.h"

#include <algorithm>

namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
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

} // namespace

bool is_separator(char c)
{
    return c == ' ' || c == '\t';
}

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

bool is_ttl_like(std::string_view text)
{
    // A sign is no part of a TTL, but a field that begins with one is meant
    // as a number, and is refused as one.
    return !text.empty() && (is_digit(text[0]) || text[0] == '-' || text[0] == '+');
}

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

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return lower(x) == lower(y);
           });
}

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
