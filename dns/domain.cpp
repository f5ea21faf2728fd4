// Domain names: dotted text to binary format and back, name measuring, and
// the names of the type and class codes.
#include "domain.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "byte_reader.h"
#include "record_types.h"

namespace {

constexpr std::uint8_t POINTER_BITS = 0xC0;

} // namespace

std::vector<std::uint8_t> convert_domain(std::string_view text, const narration& out)
{
    if (tracing(out))
        std::fprintf(out.stream, "Converting domain %s into binary format\n", escape_bytes(text).c_str());

    // Pieces and their length bytes take at most the text's length + 1 bytes,
    // so the last byte always stays zero as the terminator.
    std::vector<std::uint8_t> name(text.size() + 2, 0);
    byte_writer writer{name};
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = std::min(text.find('.', start), text.size());
        const std::string_view piece = text.substr(start, dot - start);
        start = dot + 1;
        if (piece.empty())
            continue;
        // A piece longer than 255 bytes keeps only the low 8 bits of its
        // length, and that many of its bytes.
        const auto length = static_cast<std::uint8_t>(piece.size());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
        write_u8(writer, length);
        write_bytes(writer, std::span(bytes, length));
    }
    return name;
}

std::optional<std::string> rebuild_domain(std::span<const std::uint8_t> name, std::optional<std::size_t>* fields,
                                          std::optional<std::size_t>* stop)
{
    const auto window = name.first(std::min(name.size(), NAME_WINDOW));
    if (std::find(window.begin(), window.end(), 0) == window.end())
        return std::nullopt;

    if (window[0] == 0) {
        if (fields)
            *fields = 1;
        return ".";
    }

    // The text is written at the same positions as the labels are read, each
    // label's dot over its successor's length byte, so it always fits.
    std::array<char, NAME_WINDOW> text{};
    std::size_t position = 0;
    for (;;) {
        const std::uint8_t length = window[position];
        if (length & POINTER_BITS) {
            if (stop)
                *stop = position + 1;
            break;
        }
        if (position + length + 1 >= window.size())
            return std::nullopt;
        // Every byte of the label is kept, a zero byte too: the text is
        // shown escaped (\000), never read as zero-terminated.
        for (std::size_t i = 1; i <= length; ++i)
            text[position + i - 1] = static_cast<char>(window[position + i]);
        text[position + length] = '.';
        position += length + 1;
        if (window[position] == 0) {
            if (fields)
                *fields = position + 1;
            break;
        }
    }
    return std::string(text.data(), position);
}

std::string name_text(std::span<const std::uint8_t> name, const name_text_form& form)
{
    const bool strict = form.unreadable.has_value();
    // Read strictly, as rebuild_domain does: within the window, which must
    // hold a zero byte, up to a byte with a pointer's bits, no label reaching
    // the window's last byte.
    const auto bytes = strict ? name.first(std::min(name.size(), NAME_WINDOW)) : name;
    if (strict && std::find(bytes.begin(), bytes.end(), 0) == bytes.end())
        return std::string(*form.unreadable);
    std::string text;
    std::size_t at = 0;
    while (at < bytes.size() && bytes[at] != 0) {
        const std::size_t length = bytes[at];
        if (strict && (length & POINTER_BITS))
            return text;
        if (strict && at + length + 1 >= bytes.size())
            return std::string(*form.unreadable);
        const std::size_t end = std::min(bytes.size(), at + 1 + length);
        const auto label = bytes.subspan(at + 1, end - at - 1);
        text += escape_bytes(std::string_view(reinterpret_cast<const char*>(label.data()), label.size()),
                             form.also_escaped);
        text += '.';
        at = end;
    }
    return text.empty() ? std::string(".") : text;
}

std::span<const std::uint8_t> terminated_name(std::span<const std::uint8_t> bytes)
{
    const auto zero = std::find(bytes.begin(), bytes.end(), 0);
    if (zero == bytes.end())
        return {};
    return bytes.first(static_cast<std::size_t>(zero - bytes.begin()) + 1);
}

std::optional<std::size_t> measure_name(std::span<const std::uint8_t> bytes, std::string& fault)
{
    // A well-formed name is measured at once; the walk that says why finds
    // the fault of one that is not.
    if (const auto length = measure_name_fast(bytes))
        return length;
    return measure_name_in_words(bytes, fault);
}

std::optional<std::size_t> measure_name_in_words(std::span<const std::uint8_t> bytes, std::string& fault)
{
    const auto refuse = [&fault](std::string why) -> std::optional<std::size_t> {
        fault = std::move(why);
        return std::nullopt;
    };
    byte_reader reader{bytes};
    for (;;) {
        std::uint8_t length = 0;
        if (!read_u8(reader, length))
            return refuse("name has no terminating zero byte");
        if (length == 0)
            return reader.position;
        if (reader.position + length + 1 > MAX_NAME_LENGTH)
            return refuse("name over 255 bytes in binary form");
        if (length > MAX_LABEL_LENGTH)
            return refuse("label length byte " + std::to_string(length) + " is 64 or more");
        std::span<const std::uint8_t> label;
        if (!read_bytes(reader, length, label))
            return refuse("name has no terminating zero byte");
        if (std::find(label.begin(), label.end(), 0) != label.end())
            return refuse("label holds a zero byte");
    }
}

bool known_type(std::uint16_t code)
{
    return find_record_type(code) != nullptr;
}

const char* qtype(std::uint16_t code)
{
    const record_type* type = find_record_type(code);
    return type ? type->mnemonic : "UNKNOWN";
}

const char* qclass(std::uint16_t code)
{
    return code == CLASS_IN ? "IN" : "UNKNOWN";
}

std::uint16_t qtype_lookup(std::string_view text)
{
    for (const record_type& type : record_types())
        if (text == type.mnemonic)
            return type.code;
    return 0;
}
