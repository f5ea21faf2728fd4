// The lenient walk over a DNS message that dns-check judges: names expanded
// through their pointers (RFC 1035 section 4.1.4), every field read through
// the bounded reader, the walk stopping where a field cannot be read.
#include "message_walk.h"

#include <cassert>
#include <string>

#include "byte_reader.h"
#include "domain.h"
#include "record_types.h"
#include "report.h"

namespace {

// Top two bits of a length byte: 00 a label, 11 a pointer (RFC 1035 section
// 4.1.4); 01 and 10 are label types that the RFC leaves undefined.
constexpr std::uint8_t POINTER_BITS = 0xC0;
// A name has at most 127 labels, so a walk that jumps more often than that
// goes round a loop.
constexpr std::size_t MOST_JUMPS = 128;

std::string ends_at(std::size_t size)
{
    return "the message ends at byte " + std::to_string(size);
}

// Reads one rdata's fields by the type table, within the rdata's bytes; names
// may point anywhere in the message.
void walk_rdata(std::span<const std::uint8_t> message, walked_record& record)
{
    const record_type* type = find_record_type(record.type);
    if (type == nullptr) {
        record.rdata_expanded.assign(record.rdata.begin(), record.rdata.end());
        return;
    }
    const std::size_t end = record.rdata_offset + record.rdata.size();
    std::size_t at = record.rdata_offset;
    for (const rdata_field& field : type->fields) {
        if (field.kind == field_kind::name) {
            std::string fault;
            // The name is read in the message, then held to the rdata.
            auto name = walk_name_within(message.first(end), at, "the rdata", fault);
            if (!name) {
                record.rdata_fault = std::string("the ") + field.wire_label + ": " + fault;
                return;
            }
            record.rdata_expanded.insert(record.rdata_expanded.end(), name->expanded.begin(), name->expanded.end());
            at += name->length;
            record.rdata_names.push_back(std::move(*name));
            continue;
        }
        const std::size_t length = field_length(field.kind);
        if (end - at < length) {
            record.rdata_fault =
                std::string("the ") + field.wire_label + ": the rdata ends at byte " + std::to_string(end);
            return;
        }
        record.rdata_expanded.insert(record.rdata_expanded.end(), message.begin() + static_cast<std::ptrdiff_t>(at),
                                     message.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    if (at != end)
        record.rdata_fault = count_text(end - at, "byte", "bytes") + " after the last field of " + type->mnemonic;
}

// One record at the reader's position; false where a field cannot be read,
// with `stop` filled in.
bool walk_record(std::span<const std::uint8_t> message, byte_reader& reader, walked_record& record, walk_stop& stop)
{
    record.offset = reader.position;
    stop.offset = reader.position;
    std::string fault;
    auto name = walk_name(message, reader.position, fault);
    if (!name) {
        stop.fault = fault;
        return false;
    }
    record.name = std::move(*name);
    reader.position += record.name.length;
    record.fields_read = 1;

    stop.offset = reader.position;
    if (!read_u16_be(reader, record.type)) {
        stop.fault = ends_at(message.size());
        return false;
    }
    record.fields_read = 2;
    stop.offset = reader.position;
    if (!read_u16_be(reader, record.rclass)) {
        stop.fault = ends_at(message.size());
        return false;
    }
    record.fields_read = 3;
    stop.offset = reader.position;
    if (!read_u32_be(reader, record.ttl)) {
        stop.fault = ends_at(message.size());
        return false;
    }
    record.fields_read = 4;
    stop.offset = reader.position;
    if (!read_u16_be(reader, record.rdlength)) {
        stop.fault = ends_at(message.size());
        return false;
    }
    record.fields_read = 5;
    stop.offset = reader.position;
    record.rdata_offset = reader.position;
    if (!read_bytes(reader, record.rdlength, record.rdata)) {
        stop.fault = count_text(record.rdlength, "byte", "bytes") + " from byte " +
                     std::to_string(record.rdata_offset) + ", but " + ends_at(message.size());
        return false;
    }
    record.fields_read = RECORD_FIELD_COUNT;
    walk_rdata(message, record);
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
    return walk_name_within(message, offset, "the message", fault);
}

std::optional<walked_name> walk_name_within(std::span<const std::uint8_t> message, std::size_t offset,
                                            const char* bound, std::string& fault)
{
    const auto ends_here = [&](std::size_t size) {
        return std::string(bound) + " ends at byte " + std::to_string(size);
    };
    walked_name name;
    name.offset = offset;
    byte_reader reader{message, offset};
    std::size_t jumps = 0;
    bool jumped = false;
    for (;;) {
        std::uint8_t length = 0;
        if (!read_u8(reader, length)) {
            fault = ends_here(message.size()) + ", inside a name";
            return std::nullopt;
        }
        if ((length & POINTER_BITS) == POINTER_BITS) {
            std::uint8_t low = 0;
            if (!read_u8(reader, low)) {
                fault = ends_here(message.size()) + ", inside a pointer";
                return std::nullopt;
            }
            const std::size_t target = std::size_t{length & 0x3Fu} << 8 | low;
            if (!jumped) {
                name.length = reader.position - offset;
                name.pointer = target;
                jumped = true;
            }
            if (target >= message.size()) {
                fault = "a pointer to offset " + std::to_string(target) + ", past " + bound;
                return std::nullopt;
            }
            if (++jumps > MOST_JUMPS) {
                fault = "pointers that go round a loop";
                return std::nullopt;
            }
            reader.position = target;
            continue;
        }
        if ((length & POINTER_BITS) != 0) {
            fault = "a length byte of " + std::to_string(length) + " at offset " +
                    std::to_string(reader.position - 1) + ", neither a label nor a pointer";
            return std::nullopt;
        }
        if (!jumped)
            name.literal = reader.position - offset; // the labels so far, in place
        name.expanded.push_back(length);
        if (length == 0) {
            if (!jumped) {
                name.literal = reader.position - offset;
                name.length = name.literal;
            }
            return name;
        }
        std::span<const std::uint8_t> label;
        if (!read_bytes(reader, length, label)) {
            fault = ends_here(message.size()) + ", inside a label";
            return std::nullopt;
        }
        name.expanded.insert(name.expanded.end(), label.begin(), label.end());
        if (!jumped)
            name.literal = reader.position - offset;
        if (name.expanded.size() + 1 > MAX_NAME_LENGTH) {
            fault = "a name longer than 255 bytes";
            return std::nullopt;
        }
    }
}

walked_message walk_message(std::span<const std::uint8_t> message)
{
    assert(message.size() >= HEADER_LENGTH);
    walked_message walked;
    walked.bytes = message;
    byte_reader reader{message};
    dns_header& header = walked.header;
    const bool whole = read_u16_be(reader, header.xid) && read_u16_be(reader, header.flags) &&
                       read_u16_be(reader, header.qdcount) && read_u16_be(reader, header.ancount) &&
                       read_u16_be(reader, header.nscount) && read_u16_be(reader, header.arcount);
    assert(whole);
    walked.end = reader.position;

    for (std::size_t i = 0; i < header.qdcount; ++i) {
        walk_stop stop{true, 0, i, reader.position, {}};
        std::string fault;
        auto name = walk_name(message, reader.position, fault);
        if (!name) {
            stop.fault = fault;
            walked.stop = stop;
            return walked;
        }
        walked_question question;
        question.name = std::move(*name);
        reader.position += question.name.length;
        stop.offset = reader.position;
        if (!read_u16_be(reader, question.type) || !read_u16_be(reader, question.qclass)) {
            stop.fault = ends_at(message.size());
            walked.stop = stop;
            return walked;
        }
        walked.questions.push_back(std::move(question));
        walked.end = reader.position;
    }

    const std::uint16_t counts[SECTION_COUNT] = {header.ancount, header.nscount, header.arcount};
    for (std::size_t section = 0; section < SECTION_COUNT; ++section) {
        for (std::size_t i = 0; i < counts[section]; ++i) {
            walked_record record;
            walk_stop stop{false, section, i, reader.position, {}};
            const bool read = walk_record(message, reader, record, stop);
            walked.sections[section].push_back(std::move(record));
            if (!read) {
                walked.stop = stop;
                return walked;
            }
            walked.end = reader.position;
        }
    }
    return walked;
}
