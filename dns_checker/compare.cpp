// Judging a reply against the reference: both messages walked leniently,
// then compared field by field in wire order, so that the first difference
// is named as the message's own terms name it (RFC 1035 section 4.1).
#include "compare.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "domain.h"
#include "message.h"
#include "message_fields.h"
#include "message_walk.h"
#include "rdata_layout.h"
#include "record_types.h"

namespace {

std::uint16_t swapped16(std::uint16_t value)
{
    return static_cast<std::uint16_t>(value << 8 | value >> 8);
}

std::uint32_t swapped32(std::uint32_t value)
{
    return (value & 0xFFu) << 24 | (value & 0xFF00u) << 8 | (value >> 8 & 0xFF00u) | value >> 24;
}

// The note for a number whose bytes came in the other order, as a number
// stored little-endian and copied out unconverted comes.
std::string little_endian_note(bool swapped, const std::string& expected)
{
    return swapped ? "the bytes of " + expected + " in little-endian order" : std::string();
}

std::string number16_note(std::uint16_t got, std::uint16_t expected, const std::string& expected_text)
{
    return little_endian_note(got != expected && swapped16(got) == expected, expected_text);
}

std::string question_text(const walked_question& question)
{
    const record_type* known = find_record_type(question.type);
    return name_text(question.name.expanded) + " " + (known ? known->mnemonic : std::to_string(question.type)) +
           " " + (question.qclass == CLASS_IN ? std::string("IN") : std::to_string(question.qclass));
}

// A name of an rdata as the comparison shows it.
void append_name_text(std::span<const std::uint8_t> name, std::string& text)
{
    text += name_text(name);
}

// The rdata with its names expanded, as record text writes it: the fields
// in order, parted by spaces; an unknown type, or an rdata that does not
// split into its type's fields (a label holding a zero byte), in the
// generic form of RFC 3597.
std::string rdata_text(std::uint16_t type, std::span<const std::uint8_t> rdata)
{
    const record_type* known = find_record_type(type);
    rdata_parts parts;
    std::string unused_fault;
    if (known == nullptr || !split_rdata(*known, rdata, &parts, unused_fault, byte_order::wire))
        return generic_rdata_text(rdata);
    std::string text;
    for (std::size_t i = 0; i < parts.count; ++i) {
        if (i != 0)
            text += ' ';
        append_field_text(known->fields[i].kind, read_part(*known, parts, i, byte_order::wire), append_name_text,
                          text);
    }
    return text;
}

// Where two rdata of one known type first differ in a number whose bytes
// came swapped: the note that says so. A number came swapped where the two
// differ and the reply's, read in the other byte order, is the reference's;
// names and addresses read as no number and never do.
std::string rdata_number_note(std::uint16_t type, std::span<const std::uint8_t> got,
                              std::span<const std::uint8_t> expected)
{
    const record_type* known = find_record_type(type);
    rdata_parts got_parts;
    rdata_parts expected_parts;
    std::string unused_fault;
    if (known == nullptr || !split_rdata(*known, got, &got_parts, unused_fault, byte_order::wire) ||
        !split_rdata(*known, expected, &expected_parts, unused_fault, byte_order::wire))
        return {};
    for (std::size_t i = 0; i < expected_parts.count; ++i) {
        const rdata_field& field = known->fields[i];
        const field_value got_value = read_part(*known, got_parts, i, byte_order::wire);
        const field_value expected_value = read_part(*known, expected_parts, i, byte_order::wire);
        std::string got_text;
        std::string expected_text;
        append_field_text(field.kind, got_value, append_name_text, got_text);
        append_field_text(field.kind, expected_value, append_name_text, expected_text);
        if (got_text == expected_text)
            continue;
        const bool swapped = got_value.number != expected_value.number &&
                             read_part(*known, got_parts, i, byte_order::stored).number == expected_value.number;
        if (!swapped)
            return {};
        return std::string("the ") + field.text_label + ": " + little_endian_note(true, expected_text);
    }
    return {};
}

std::string record_place(std::size_t section, std::size_t index)
{
    return std::string(section_name(section)) + " " + std::to_string(index + 1);
}

// A record's field as a line names it, "answer 1 ttl". The space is joined
// on apart from the field's word: a literal " name" is laid into the program
// in pieces, and " nam" reads as a misspelt word to a spelling check of it.
std::string field_place(const std::string& place, const char* field)
{
    return place + ' ' + field;
}

// What a message that stopped early holds in place of a field.
std::string nothing(const walked_message& message)
{
    return message.stop ? "nothing (" + message.stop->fault + ")" : std::string("nothing");
}

std::optional<difference> compare_header(const dns_header& got, const dns_header& expected)
{
    if (got.xid != expected.xid)
        return difference{"id", hex16_text(got.xid), hex16_text(expected.xid),
                          number16_note(got.xid, expected.xid, hex16_text(expected.xid))};
    if (got.flags != expected.flags) {
        std::string names;
        for (const flag_bit& bit : flag_bits()) {
            if (((got.flags ^ expected.flags) & bit.mask) == 0)
                continue;
            names += names.empty() ? " " : ", ";
            names += bit.name;
        }
        difference found{"flags" + names, flags_word_text(got.flags), flags_word_text(expected.flags), {}};
        found.field = "flags"; // the word of the flags, whichever bits the line names
        return found;
    }
    const std::array<std::pair<const char*, std::uint16_t>, 4> got_counts{
        {{"qdcount", got.qdcount}, {"ancount", got.ancount}, {"nscount", got.nscount}, {"arcount", got.arcount}}};
    const std::array<std::uint16_t, 4> expected_counts{expected.qdcount, expected.ancount, expected.nscount,
                                                       expected.arcount};
    for (std::size_t i = 0; i < got_counts.size(); ++i) {
        const auto [name, value] = got_counts[i];
        if (value != expected_counts[i])
            return difference{name, std::to_string(value), std::to_string(expected_counts[i]),
                              number16_note(value, expected_counts[i], std::to_string(expected_counts[i]))};
    }
    return std::nullopt;
}

std::optional<difference> compare_questions(const walked_message& got, const walked_message& expected)
{
    for (std::size_t i = 0; i < expected.questions.size(); ++i) {
        const std::string what = expected.questions.size() == 1 ? "question" : "question " + std::to_string(i + 1);
        const std::string wanted = question_text(expected.questions[i]);
        if (i >= got.questions.size())
            return difference{what, nothing(got), wanted, {}};
        const walked_question& a = got.questions[i];
        const walked_question& b = expected.questions[i];
        if (a.name.expanded != b.name.expanded || a.type != b.type || a.qclass != b.qclass)
            return difference{what, question_text(a), wanted, {}};
    }
    return std::nullopt;
}

std::optional<difference> compare_record(const walked_message& got_message, const walked_record* got,
                                         const walked_record& expected, const std::string& place)
{
    const auto read = [got](record_field field) {
        return got != nullptr && got->fields_read > static_cast<std::size_t>(field);
    };
    const std::string expected_name = name_text(expected.name.expanded);
    if (!read(record_field::name))
        return difference{field_place(place, "name"), nothing(got_message), expected_name, {}};
    if (got->name.expanded != expected.name.expanded)
        return difference{field_place(place, "name"), name_text(got->name.expanded), expected_name, {}};

    if (!read(record_field::type))
        return difference{field_place(place, "type"), nothing(got_message), type_code_text(expected.type), {}};
    if (got->type != expected.type)
        return difference{field_place(place, "type"), type_code_text(got->type), type_code_text(expected.type),
                          number16_note(got->type, expected.type, std::to_string(expected.type))};

    if (!read(record_field::rclass))
        return difference{field_place(place, "class"), nothing(got_message), class_code_text(expected.rclass), {}};
    if (got->rclass != expected.rclass)
        return difference{field_place(place, "class"), class_code_text(got->rclass), class_code_text(expected.rclass),
                          number16_note(got->rclass, expected.rclass, std::to_string(expected.rclass))};

    if (!read(record_field::ttl))
        return difference{field_place(place, "ttl"), nothing(got_message), std::to_string(expected.ttl), {}};
    if (got->ttl != expected.ttl)
        return difference{field_place(place, "ttl"), std::to_string(got->ttl), std::to_string(expected.ttl),
                          little_endian_note(swapped32(got->ttl) == expected.ttl, std::to_string(expected.ttl))};

    const std::string expected_rdlength = std::to_string(expected.rdlength);
    if (!read(record_field::rdlength))
        return difference{field_place(place, "rdlength"), nothing(got_message), expected_rdlength, {}};
    // Why the rdata of the reply does not read, where it does not: it runs
    // past the message, or it does not hold the fields of its type.
    const record_type* known = find_record_type(expected.type);
    const std::string type_word = known ? known->mnemonic : "its type";
    std::string unread;
    if (!read(record_field::rdata))
        unread = got_message.stop ? got_message.stop->fault : std::string("the rdata runs past the message");
    else if (!got->rdata_fault.empty())
        unread = "the rdata of " + std::to_string(got->rdlength) + (got->rdlength == 1 ? " byte" : " bytes") +
                 " does not read as " + type_word + ": " + got->rdata_fault;
    // A type that carries names may write them compressed otherwise: its
    // rdlength follows from its names, so where the rdata reads it is judged
    // first. An rdlength that leaves the rdata unreadable is named whatever
    // the type, with why.
    const bool carries_names = known && !fixed_rdata_length(*known);
    if (got->rdlength != expected.rdlength && (!carries_names || !unread.empty())) {
        std::string note = number16_note(got->rdlength, expected.rdlength, expected_rdlength);
        return difference{field_place(place, "rdlength"), std::to_string(got->rdlength), expected_rdlength,
                          note.empty() ? unread : note};
    }

    const std::string expected_rdata = rdata_text(expected.type, expected.rdata_expanded);
    if (!read(record_field::rdata))
        return difference{field_place(place, "rdata"), nothing(got_message), expected_rdata, {}};
    // The rdlength is right and the rdata is there, but it does not read:
    // the rdata is named, with what in it does not read.
    if (!unread.empty())
        return difference{field_place(place, "rdata"),
                          std::to_string(got->rdlength) + (got->rdlength == 1 ? " byte" : " bytes") +
                              " that do not read as " + type_word,
                          expected_rdata, got->rdata_fault};
    if (got->rdata_expanded != expected.rdata_expanded)
        return difference{field_place(place, "rdata"), rdata_text(got->type, got->rdata_expanded), expected_rdata,
                          rdata_number_note(expected.type, got->rdata_expanded, expected.rdata_expanded)};
    return std::nullopt;
}

// How a name is written where it stands: whole, a pointer, or labels and a
// pointer.
std::string name_writing(const walked_message& message, const walked_name& name, bool reference)
{
    const std::string at = " at offset " + std::to_string(name.offset);
    if (!name.pointer)
        return (reference ? "writes it whole" : "writes " + name_text(name.expanded) + " whole") + at;
    const std::string points = "points to offset " + std::to_string(*name.pointer);
    if (name.literal == 0)
        return points;
    std::vector<std::uint8_t> labels(message.bytes.begin() + static_cast<std::ptrdiff_t>(name.offset),
                                     message.bytes.begin() + static_cast<std::ptrdiff_t>(name.offset + name.literal));
    labels.push_back(0);
    return "writes " + name_text(labels) + at + " and " + points;
}

bool same_writing(const walked_message& a_message, const walked_name& a, const walked_message& b_message,
                  const walked_name& b)
{
    return a.pointer == b.pointer && a.literal == b.literal &&
           std::ranges::equal(a_message.bytes.subspan(a.offset, a.literal),
                              b_message.bytes.subspan(b.offset, b.literal));
}

// Every name of a message in wire order, with the place a line names it by.
std::vector<std::pair<std::string, const walked_name*>> names_in_order(const walked_message& message)
{
    std::vector<std::pair<std::string, const walked_name*>> names;
    for (std::size_t i = 0; i < message.questions.size(); ++i)
        names.emplace_back(message.questions.size() == 1 ? "question" : "question " + std::to_string(i + 1),
                           &message.questions[i].name);
    for (std::size_t section = 0; section < SECTION_COUNT; ++section) {
        for (std::size_t i = 0; i < message.sections[section].size(); ++i) {
            const walked_record& record = message.sections[section][i];
            names.emplace_back(field_place(record_place(section, i), "name"), &record.name);
            for (const walked_name& name : record.rdata_names)
                names.emplace_back(field_place(record_place(section, i), "rdata"), &name);
        }
    }
    return names;
}

std::optional<difference> compare_compression(const walked_message& got, const walked_message& expected)
{
    const auto got_names = names_in_order(got);
    const auto expected_names = names_in_order(expected);
    for (std::size_t i = 0; i < std::min(got_names.size(), expected_names.size()); ++i) {
        const walked_name& a = *got_names[i].second;
        const walked_name& b = *expected_names[i].second;
        if (same_writing(got, a, expected, b))
            continue;
        difference found{"same records, other name compression: " + got_names[i].first + " " +
                             name_writing(got, a, false) + ", the reference " + name_writing(expected, b, true),
                         {}, {}, {}};
        found.offset = a.offset; // where the reply writes the name
        return found;
    }
    return std::nullopt;
}

// A difference in the header, a question or a record lies in the field it
// is named by.
std::optional<difference> in_field(std::optional<difference> found)
{
    if (found && found->field.empty())
        found->field = found->what;
    return found;
}

// The last resort: the first byte that differs.
difference first_byte_difference(std::span<const std::uint8_t> got, std::span<const std::uint8_t> expected)
{
    std::size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i])
        ++i;
    char text[8];
    const auto byte_text = [&text](std::span<const std::uint8_t> bytes, std::size_t at) {
        if (at >= bytes.size())
            return std::string("nothing");
        std::snprintf(text, sizeof text, "0x%02x", bytes[at]);
        return std::string(text);
    };
    difference found{"byte " + std::to_string(i), byte_text(got, i), byte_text(expected, i), {}};
    found.offset = i;
    return found;
}

} // namespace

std::optional<difference> compare_reply(std::span<const std::uint8_t> got, std::span<const std::uint8_t> expected)
{
    if (std::ranges::equal(got, expected))
        return std::nullopt;
    if (got.size() < HEADER_LENGTH)
        return difference{"not a DNS message", std::to_string(got.size()) + (got.size() == 1 ? " byte" : " bytes"),
                          "a message of " + std::to_string(expected.size()) + " bytes",
                          "a DNS message begins with a header of 12 bytes"};

    const walked_message a = walk_message(got);
    const walked_message b = walk_message(expected);
    if (auto found = in_field(compare_header(a.header, b.header)))
        return found;
    if (auto found = in_field(compare_questions(a, b)))
        return found;
    for (std::size_t section = 0; section < SECTION_COUNT; ++section) {
        const auto& records = b.sections[section];
        for (std::size_t i = 0; i < records.size(); ++i) {
            // A reference that does not read whole (never one of quorin's)
            // is judged by its bytes from where it stops.
            if (records[i].fields_read < RECORD_FIELD_COUNT || !records[i].rdata_fault.empty())
                return first_byte_difference(got, expected);
            const walked_record* mine = i < a.sections[section].size() ? &a.sections[section][i] : nullptr;
            if (auto found = in_field(compare_record(a, mine, records[i], record_place(section, i))))
                return found;
        }
    }
    // Bytes after the last record: named by the length, where it differs.
    const std::size_t after = got.size() - a.end;
    if (!a.stop && got.size() != expected.size() && (b.stop || after != expected.size() - b.end))
        return difference{"length", std::to_string(got.size()) + " bytes", std::to_string(expected.size()) + " bytes",
                          after == 0 ? std::string()
                                     : std::to_string(after) + (after == 1 ? " byte" : " bytes") +
                                           " after the last record"};
    if (auto found = compare_compression(a, b))
        return found;
    return first_byte_difference(got, expected);
}

std::string describe_difference(const difference& found)
{
    std::string text = found.what;
    if (!found.got.empty() || !found.expected.empty())
        text += ": got " + found.got + ", expected " + found.expected;
    if (!found.note.empty())
        text += " (" + found.note + ")";
    return text;
}
