// The JSON reader: a recursive descent over the grammar of RFC 8259.
#include "json_value.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "byte_reader.h"
#include "hex_digit.h"

namespace {

// Deeper documents are refused: the graders' reports nest three levels.
constexpr int MOST_DEPTH = 64;

// The state shared by all the reading functions below: how far the text is read, and the first
// fault met.
struct json_cursor {
    byte_reader reader;
    std::string fault;
};

// Returns false so that a reader can record a fault and give up in one statement. Only the first
// fault is kept: the innermost reader fails first and knows the exact byte, and a caller that
// fails after it must not replace that message.
bool fail(json_cursor& at, const std::string& what)
{
    if (at.fault.empty())
        at.fault = "byte " + std::to_string(at.reader.position) + ": " + what;
    return false;
}

void skip_space(json_cursor& at)
{
    std::uint8_t byte = 0;
    // Peeks before it reads, so the first byte that is not white space is left for the caller. At
    // the end of the text the peek fails and the loop stops.
    while (peek_u8(at.reader, byte) && (byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r'))
        read_u8(at.reader, byte);
}

// Reads the next byte where it is one of `allowed`, into `byte`; else
// fails at that byte with `what`.
bool expect_byte(json_cursor& at, std::string_view allowed, std::uint8_t& byte, const std::string& what)
{
    // The byte is only peeked until it is known to fit, so the offset in the fault is that of the
    // wrong byte itself. The end of the text fails the same way.
    if (!peek_u8(at.reader, byte) || allowed.find(static_cast<char>(byte)) == std::string_view::npos)
        return fail(at, what);
    return read_u8(at.reader, byte);
}

bool expect_word(json_cursor& at, std::string_view word)
{
    // Does not look at what follows the word: "nullx" reads as null, and the "x" is then refused
    // by the caller, which wants a comma, a closing bracket or the end.
    for (const char wanted : word) {
        std::uint8_t byte = 0;
        if (!expect_byte(at, std::string_view(&wanted, 1), byte, "expected " + std::string(word)))
            return false;
    }
    return true;
}

void append_utf8(std::string& out, std::uint32_t code)
{
    // The first byte tells the length and each later one carries six bits. 0x20AC takes the
    // three-byte form: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC. Surrogates do not
    // get here, since read_string_body pairs or refuses them.
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | code >> 6);
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | code >> 12);
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | code >> 18);
        out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

bool read_hex4(json_cursor& at, std::uint32_t& code)
{
    code = 0;
    for (int i = 0; i < 4; ++i) {
        std::uint8_t byte = 0;
        if (!peek_u8(at.reader, byte))
            return fail(at, "a \\u escape is cut short");
        const std::optional<std::uint8_t> digit = read_hex_digit(static_cast<char>(byte));
        if (!digit)
            return fail(at, "a \\u escape needs four hex digits");
        read_u8(at.reader, byte);
        // The first digit ends up highest: 0041 gives 0x41.
        code = code << 4 | *digit;
    }
    return true;
}

// "..." after its opening quote is read.
bool read_string_body(json_cursor& at, std::string& out)
{
    for (;;) {
        std::uint8_t byte = 0;
        if (!read_u8(at.reader, byte))
            return fail(at, "a string is not closed");
        // Only a bare quote gets here; an escaped one is consumed together with its backslash
        // further down.
        if (byte == '"')
            return true;
        if (byte < 0x20)
            return fail(at, "a control byte inside a string");
        // Bytes from 0x80 up are copied as they stand, so UTF-8 written directly in the text
        // passes through unchanged.
        if (byte != '\\') {
            out += static_cast<char>(byte);
            continue;
        }
        if (!read_u8(at.reader, byte))
            return fail(at, "a string is not closed");
        switch (byte) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            std::uint32_t code = 0;
            if (!read_hex4(at, code))
                return false;
            if (code >= 0xD800 && code < 0xDC00) {
                // A high surrogate takes the low one of its pair, \uDC00 to \uDFFF.
                std::uint32_t low = 0;
                // The three tests run in order and stop at the first that fails. Where expect_word
                // or read_hex4 has already recorded a fault, that one stands and this message is
                // dropped.
                if (!expect_word(at, "\\u") || !read_hex4(at, low) || low < 0xDC00 || low > 0xDFFF)
                    return fail(at, "a surrogate without its pair");
                code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            } else if (code >= 0xDC00 && code < 0xE000) {
                // A low surrogate may only come second, where the branch above reads it.
                return fail(at, "a surrogate without its pair");
            }
            append_utf8(out, code);
            break;
        }
        default:
            return fail(at, "an unknown escape in a string");
        }
    }
}

// Checks the grammar byte by byte and collects the token before strtod sees it, because strtod
// alone would also take forms JSON forbids, such as "inf", "0x10" or "+1".
bool read_number(json_cursor& at, double& number)
{
    // -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
    std::string token;
    std::uint8_t byte = 0;
    const auto take = [&] {
        read_u8(at.reader, byte);
        token += static_cast<char>(byte);
    };
    // Returns how many digits it took, so that each place that needs at least one can refuse none,
    // as in "1." or "1e".
    const auto digits = [&] {
        std::size_t count = 0;
        while (peek_u8(at.reader, byte) && byte >= '0' && byte <= '9') {
            take();
            ++count;
        }
        return count;
    };
    if (peek_u8(at.reader, byte) && byte == '-')
        take();
    // A leading zero stands alone: "012" is read as 0, and the "1" is then refused by whoever
    // reads on. The message speaks of a value, not a number, because read_value sends every byte
    // it does not know here.
    if (peek_u8(at.reader, byte) && byte == '0')
        take();
    else if (digits() == 0)
        return fail(at, "expected a value");
    if (peek_u8(at.reader, byte) && byte == '.') {
        take();
        if (digits() == 0)
            return fail(at, "expected digits after '.'");
    }
    if (peek_u8(at.reader, byte) && (byte == 'e' || byte == 'E')) {
        take();
        if (peek_u8(at.reader, byte) && (byte == '+' || byte == '-'))
            take();
        if (digits() == 0)
            return fail(at, "expected digits in an exponent");
    }
    // The token is already known to be a whole number by the grammar, so strtod's end pointer is
    // not needed. A number too large, such as 1e999, becomes infinity, which member_count turns
    // away by its upper limit.
    number = std::strtod(token.c_str(), nullptr);
    return true;
}

// Calls itself for each item and member, one level deeper. `value` must be freshly made: text,
// items and members are appended to it, and false relies on the default of `boolean`.
bool read_value(json_cursor& at, json_value& value, int depth)
{
    // The document itself is depth 0, so 64 levels are read and the next is refused. Testing
    // before anything else bounds the recursion, and with it the stack, whatever the text holds.
    if (depth >= MOST_DEPTH)
        return fail(at, "nested deeper than 64 levels");
    skip_space(at);
    std::uint8_t byte = 0;
    if (!peek_u8(at.reader, byte))
        return fail(at, "expected a value");
    switch (byte) {
    case 'n':
        value.type = json_value::kind::null;
        // The first letter was only peeked, so the whole word is still there to match.
        return expect_word(at, "null");
    case 't':
        value.type = json_value::kind::boolean;
        value.boolean = true;
        return expect_word(at, "true");
    case 'f':
        value.type = json_value::kind::boolean;
        return expect_word(at, "false");
    case '"':
        read_u8(at.reader, byte);
        value.type = json_value::kind::string;
        return read_string_body(at, value.text);
    case '[': {
        read_u8(at.reader, byte);
        value.type = json_value::kind::array;
        skip_space(at);
        // The empty array is settled before the loop, because inside it a value must come first.
        // That is also why "[1,]" is refused.
        if (peek_u8(at.reader, byte) && byte == ']')
            return read_u8(at.reader, byte);
        for (;;) {
            // The item is made in place and filled through back(). The nested call adds only to
            // the item's own lists, so the reference holds while it runs.
            value.items.emplace_back();
            if (!read_value(at, value.items.back(), depth + 1))
                return false;
            skip_space(at);
            if (!expect_byte(at, ",]", byte, "expected ',' or ']'"))
                return false;
            if (byte == ']')
                return true;
        }
    }
    case '{': {
        read_u8(at.reader, byte);
        value.type = json_value::kind::object;
        skip_space(at);
        if (peek_u8(at.reader, byte) && byte == '}')
            return read_u8(at.reader, byte);
        for (;;) {
            // Needed after a comma; on the first round the space is already skipped.
            skip_space(at);
            std::string name;
            if (!expect_byte(at, "\"", byte, "expected a member name"))
                return false;
            if (!read_string_body(at, name))
                return false;
            skip_space(at);
            if (!expect_byte(at, ":", byte, "expected ':'"))
                return false;
            // A name that occurs twice is kept twice, and find_member then gives the first.
            value.members.emplace_back(std::move(name), json_value{});
            if (!read_value(at, value.members.back().second, depth + 1))
                return false;
            skip_space(at);
            if (!expect_byte(at, ",}", byte, "expected ',' or '}'"))
                return false;
            if (byte == '}')
                return true;
        }
    }
    default:
        // Whatever starts no other kind is tried as a number, so a stray byte fails in
        // read_number.
        value.type = json_value::kind::number;
        return read_number(at, value.number);
    }
}

} // namespace

std::optional<json_value> read_json(std::string_view text, std::string& fault)
{
    // The cursor points into `text` without copying it, so the text must stay in place during the
    // read; the finished tree holds its own strings.
    json_cursor at{{{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}}, {}};
    json_value value;
    if (!read_value(at, value, 0)) {
        fault = at.fault;
        return std::nullopt;
    }
    skip_space(at);
    // One value is the whole document: "{} {}" is refused rather than read up to the first closing
    // brace.
    if (remaining(at.reader) > 0) {
        fail(at, "more after the value");
        fault = at.fault;
        return std::nullopt;
    }
    return value;
}

const json_value* find_member(const json_value& value, std::string_view name)
{
    if (value.type != json_value::kind::object)
        return nullptr;
    // The pointer leads into `value` itself and holds only as long as that tree lives unchanged.
    for (const auto& [key, member] : value.members)
        if (key == name)
            return &member;
    return nullptr;
}

std::optional<std::string> member_text(const json_value& value, std::string_view name)
{
    const json_value* member = find_member(value, name);
    if (member == nullptr || member->type != json_value::kind::string)
        return std::nullopt;
    return member->text;
}

std::optional<std::size_t> member_count(const json_value& value, std::string_view name)
{
    const json_value* member = find_member(value, name);
    // Takes 3, 3.0 and 3e0 alike as 3, and refuses -1 and 2.5. The limit of 1e15 lies below 2^53,
    // so a double still holds each whole number up to it exactly, and infinity is refused before
    // the cast.
    if (member == nullptr || member->type != json_value::kind::number || member->number < 0 ||
        member->number > 1e15 || std::floor(member->number) != member->number)
        return std::nullopt;
    return static_cast<std::size_t>(member->number);
}
