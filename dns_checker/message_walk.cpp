// The lenient walk over a DNS message that dns-check judges, gathered from
// the DNS library's field walk: the header's fields, then each question and
// record from the fields of its part and position, names expanded through
// their pointers (RFC 1035 section 4.1.4), the walk stopping where the
// field walk stops.
#include "message_walk.h"

#include <cassert>
#include <string>

#include "record_types.h"

namespace {

// The field walk's list read item by item: a question or a record is the
// run of fields of one part and position.
struct field_cursor {
    std::span<const std::uint8_t> message;
    const std::vector<dns_field>& fields;
    std::size_t at = 0;
};

bool at_item(const field_cursor& cursor, dns_part part, std::size_t index)
{
    return cursor.at < cursor.fields.size() && cursor.fields[cursor.at].part == part &&
           cursor.fields[cursor.at].index == index;
}

bool is_name_piece(const dns_field& field)
{
    return field.kind == dns_field_kind::name_label || field.kind == dns_field_kind::pointer;
}

// The name whose labels and pointer come next, whole: up to its root label
// or its pointer. Nothing when the fields end before it does, where the
// field walk stopped inside it.
std::optional<walked_name> take_name(field_cursor& cursor, dns_part part, std::size_t index)
{
    if (!at_item(cursor, part, index) || !is_name_piece(cursor.fields[cursor.at]))
        return std::nullopt;
    walked_name name;
    name.offset = cursor.fields[cursor.at].offset;
    const std::vector<std::uint8_t>* stands_for = nullptr;
    bool whole = false;
    while (!whole && at_item(cursor, part, index) && is_name_piece(cursor.fields[cursor.at])) {
        const dns_field& piece = cursor.fields[cursor.at++];
        if (piece.kind == dns_field_kind::pointer) {
            name.pointer = piece.target;
            stands_for = &piece.stands_for;
            whole = true;
        } else {
            name.literal += piece.length;
            whole = piece.number == 0;
        }
    }
    if (!whole)
        return std::nullopt;
    name.length = name.literal + (name.pointer ? 2 : 0);
    const auto literal = cursor.message.subspan(name.offset, name.literal);
    name.expanded.assign(literal.begin(), literal.end());
    if (stands_for)
        name.expanded.insert(name.expanded.end(), stands_for->begin(), stands_for->end());
    return name;
}

// The number of the field of `kind` that comes next, where it does.
template <typename Number>
bool take_number(field_cursor& cursor, dns_part part, std::size_t index, dns_field_kind kind, Number& value)
{
    if (!at_item(cursor, part, index) || cursor.fields[cursor.at].kind != kind)
        return false;
    value = static_cast<Number>(cursor.fields[cursor.at++].number);
    return true;
}

// The rdata's fields: the names expanded and the numbers and addresses as
// written, or the fault of what does not read.
void take_rdata(field_cursor& cursor, dns_part part, std::size_t index, walked_record& record)
{
    if (find_record_type(record.type) == nullptr)
        record.rdata_expanded.assign(record.rdata.begin(), record.rdata.end());
    while (at_item(cursor, part, index)) {
        const dns_field& field = cursor.fields[cursor.at];
        if (is_name_piece(field)) {
            auto name = take_name(cursor, part, index);
            assert(name && "a name in the rdata is listed whole");
            record.rdata_expanded.insert(record.rdata_expanded.end(), name->expanded.begin(), name->expanded.end());
            record.rdata_names.push_back(std::move(*name));
            continue;
        }
        if (field.kind == dns_field_kind::rdata_field) {
            const auto bytes = cursor.message.subspan(field.offset, field.length);
            record.rdata_expanded.insert(record.rdata_expanded.end(), bytes.begin(), bytes.end());
        } else if (!field.fault.empty()) {
            record.rdata_fault = field.fault;
        }
        ++cursor.at;
    }
}

// One record from the fields; false where the field walk stopped in it.
bool take_record(field_cursor& cursor, dns_part part, std::size_t index, walked_record& record)
{
    auto name = take_name(cursor, part, index);
    if (!name)
        return false;
    record.name = std::move(*name);
    record.fields_read = 1;
    if (!take_number(cursor, part, index, dns_field_kind::type, record.type))
        return false;
    record.fields_read = 2;
    if (!take_number(cursor, part, index, dns_field_kind::rclass, record.rclass))
        return false;
    record.fields_read = 3;
    if (!take_number(cursor, part, index, dns_field_kind::ttl, record.ttl))
        return false;
    record.fields_read = 4;
    if (!take_number(cursor, part, index, dns_field_kind::rdlength, record.rdlength))
        return false;
    record.fields_read = 5;
    record.rdata_offset = cursor.fields[cursor.at - 1].offset + 2;
    if (cursor.message.size() - record.rdata_offset < record.rdlength)
        return false;
    record.rdata = cursor.message.subspan(record.rdata_offset, record.rdlength);
    record.fields_read = RECORD_FIELD_COUNT;
    take_rdata(cursor, part, index, record);
    return true;
}

} // namespace

const char* section_name(std::size_t section)
{
    static constexpr const char* NAMES[SECTION_COUNT] = {"answer", "authority", "additional"};
    assert(section < SECTION_COUNT);
    return NAMES[section];
}

std::optional<walked_name> walk_name(std::span<const std::uint8_t> message, std::size_t offset, std::string& fault)
{
    return read_message_name(message, offset, "the message", fault);
}

std::optional<walked_name> walk_name_within(std::span<const std::uint8_t> message, std::size_t offset,
                                            const char* bound, std::string& fault)
{
    return read_message_name(message, offset, bound, fault);
}

walked_message walk_message(std::span<const std::uint8_t> message)
{
    assert(message.size() >= HEADER_LENGTH);
    walked_message walked;
    walked.bytes = message;
    const dns_fields walk = walk_dns_fields(message);
    field_cursor cursor{message, walk.fields};
    // Where the field walk stopped, for the item it stopped in: at `offset`,
    // or where the field walk says.
    const auto stopped = [&walk](bool in_question, std::size_t section, std::size_t index,
                                 std::optional<std::size_t> offset) {
        assert(walk.stop && "the field walk stops where an item does not read");
        return walk_stop{in_question, section, index, offset.value_or(walk.stop->offset), walk.stop->reason};
    };

    dns_header& header = walked.header;
    std::uint16_t* const header_fields[6] = {&header.xid,     &header.flags,   &header.qdcount,
                                             &header.ancount, &header.nscount, &header.arcount};
    for (std::uint16_t* field : header_fields) {
        assert(cursor.at < walk.fields.size() && walk.fields[cursor.at].part == dns_part::header);
        *field = static_cast<std::uint16_t>(walk.fields[cursor.at++].number);
    }
    walked.end = HEADER_LENGTH;

    for (std::size_t i = 0; i < header.qdcount; ++i) {
        walked_question question;
        auto name = take_name(cursor, dns_part::question, i);
        if (!name) {
            walked.stop = stopped(true, 0, i, walked.end);
            return walked;
        }
        question.name = std::move(*name);
        if (!take_number(cursor, dns_part::question, i, dns_field_kind::type, question.type) ||
            !take_number(cursor, dns_part::question, i, dns_field_kind::rclass, question.qclass)) {
            walked.stop = stopped(true, 0, i, question.name.offset + question.name.length);
            return walked;
        }
        walked.end = question.name.offset + question.name.length + QUESTION_FIELDS_LENGTH;
        walked.questions.push_back(std::move(question));
    }

    const std::uint16_t counts[SECTION_COUNT] = {header.ancount, header.nscount, header.arcount};
    constexpr dns_part PARTS[SECTION_COUNT] = {dns_part::answer, dns_part::authority, dns_part::additional};
    for (std::size_t section = 0; section < SECTION_COUNT; ++section) {
        for (std::size_t i = 0; i < counts[section]; ++i) {
            walked_record record;
            record.offset = walked.end;
            const bool read = take_record(cursor, PARTS[section], i, record);
            const std::size_t end = record.rdata_offset + record.rdlength;
            walked.sections[section].push_back(std::move(record));
            if (!read) {
                // A name that does not read stops the walk where the record
                // begins; a fixed field, where it begins.
                const bool in_name = walked.sections[section].back().fields_read == 0;
                walked.stop = stopped(false, section, i, in_name ? std::optional(walked.end) : std::nullopt);
                return walked;
            }
            walked.end = end;
        }
    }
    return walked;
}
