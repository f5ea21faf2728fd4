// A reader of JSON text (RFC 8259) into a tree of values, for the graders'
// reports: every byte is read through the bounds-checked reader, nesting is
// bounded, and a fault gives its byte offset rather than a partial tree.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct json_value {
    enum class kind { null, boolean, number, string, array, object };
    kind type = kind::null;
    bool boolean = false;
    double number = 0;
    std::string text; // a string's UTF-8 bytes, escapes resolved
    std::vector<json_value> items;
    std::vector<std::pair<std::string, json_value>> members; // in document order
};

// The document in `text`: one value with white space around it. None, with
// `fault` set ("byte 17: expected ':'"), where the text is not JSON.
std::optional<json_value> read_json(std::string_view text, std::string& fault);

// The member `name` of an object, or null where `value` is no object or has
// no such member.
const json_value* find_member(const json_value& value, std::string_view name);

// A member's string, or none where it is absent, null or not a string.
std::optional<std::string> member_text(const json_value& value, std::string_view name);
// A member's number as a count, or none where it is absent or not a whole
// number from 0 up.
std::optional<std::size_t> member_count(const json_value& value, std::string_view name);
