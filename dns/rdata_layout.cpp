// Whether an rdata fits its type's fields, the bytes of each, and the rdata
// written again in the other byte order.
#include "rdata_layout.h"

#include <cassert>

#include "byte_reader.h"
#include "domain.h"

namespace {

// The label that the faults of `order` give a field.
const char* field_label(const rdata_field& field, byte_order order)
{
    return order == byte_order::wire ? field.wire_label : field.stored_label;
}

// The length of the name at the start of `bytes`, measured as measure_name
// does: the fast walk decides, and only a name it refuses is walked again
// for the words. In wire order a compression pointer (RFC 1035 section
// 4.1.4) met where a length byte should be is named as such: a name copied
// from a message may hold one, but in the generic form names are written
// whole.
std::optional<std::size_t> measure_field_name(std::span<const std::uint8_t> bytes, byte_order order,
                                              std::string& fault)
{
    if (const auto length = measure_name_fast(bytes))
        return length;
    if (order == byte_order::wire) {
        constexpr std::uint8_t POINTER_BITS = 0xC0;
        byte_reader walk{bytes};
        std::uint8_t length = 0;
        while (read_u8(walk, length) && length != 0 && length <= MAX_LABEL_LENGTH) {
            std::span<const std::uint8_t> label;
            if (!read_bytes(walk, length, label))
                break;
        }
        if ((length & POINTER_BITS) == POINTER_BITS) {
            fault = "label length byte " + std::to_string(length) +
                    " is a compression pointer; names in generic rdata are uncompressed";
            return std::nullopt;
        }
    }
    // The walk in words finds no name either (the two agree, as
    // measure_name has them), and says why.
    return measure_name_in_words(bytes, fault);
}

} // namespace

bool split_rdata(const record_type& type, std::span<const std::uint8_t> rdata, rdata_parts* parts, std::string& fault,
                 byte_order order)
{
    // Every refusal's words are built here, past the last check, so that
    // an rdata that fits costs no text.
    const auto refuse = [&fault](std::string why) {
        fault = std::move(why);
        return false;
    };
    // The fixed bytes of the whole rdata, and of the fields after its last
    // name; the last name, when there is one.
    std::size_t fixed_length = 0;
    std::size_t tail_length = 0;
    const rdata_field* last_name = nullptr;
    for (const rdata_field& field : type.fields) {
        fixed_length += field_length(field.kind);
        tail_length = field.kind == field_kind::name ? 0 : tail_length + field_length(field.kind);
        if (field.kind == field_kind::name)
            last_name = &field;
    }
    if (!last_name && rdata.size() != fixed_length)
        return refuse("rdata is " + std::to_string(rdata.size()) + " bytes, not " + std::to_string(fixed_length));

    assert(type.fields.size() <= MAX_RDATA_FIELDS && "a type has at most MAX_RDATA_FIELDS fields");
    std::size_t count = 0;
    std::size_t position = 0;
    for (const rdata_field& field : type.fields) {
        const auto rest = rdata.subspan(position);
        if (last_name && &field == last_name + 1) {
            // The fixed fields after the names take exactly what is left.
            if (rest.size() != tail_length)
                break;
        }
        std::size_t length = field_length(field.kind);
        if (field.kind == field_kind::name) {
            const auto measured = measure_field_name(rest, order, fault);
            if (!measured) {
                fault.insert(0, std::string(field_label(field, order)) + ": ");
                return false;
            }
            length = *measured;
        } else if (rest.size() < length) {
            return refuse(std::string("rdata is too short for a ") + field_label(field, order));
        }
        if (parts)
            parts->fields[count] = rest.first(length);
        ++count;
        position += length;
    }
    if (position != rdata.size() || count != type.fields.size()) {
        const std::string names = type.names_label ? type.names_label : field_label(*last_name, order);
        std::string why = std::to_string(rdata.size() - position) + " bytes follow the " + names;
        if (tail_length > 0)
            why += ", not " + std::to_string(tail_length);
        return refuse(why);
    }
    if (parts)
        parts->count = count;
    return true;
}

bool valid_rdata_layout(std::uint16_t type, std::span<const std::uint8_t> rdata, std::string& fault)
{
    if (accept_common_layout(type, rdata))
        return true;
    const record_type* known = find_record_type(type);
    // A type without a row is opaque to the simulator: any rdata fits.
    return !known || split_rdata(*known, rdata, nullptr, fault);
}

field_value read_part(const record_type& type, const rdata_parts& parts, std::size_t index, byte_order order)
{
    assert(index < parts.count);
    field_value value;
    const bool read = read_field(type.fields[index].kind, order, parts.fields[index], value);
    assert(read && "split_rdata cuts out every field whole");
    return value;
}

std::optional<std::size_t> fixed_rdata_length(const record_type& type)
{
    std::size_t length = 0;
    for (const rdata_field& field : type.fields) {
        if (field.kind == field_kind::name)
            return std::nullopt;
        length += field_length(field.kind);
    }
    return length;
}

bool convert_rdata(const record_type& type, std::span<const std::uint8_t> rdata, byte_order from, byte_order to,
                   std::vector<std::uint8_t>& converted, std::string& fault)
{
    rdata_parts parts;
    if (!split_rdata(type, rdata, &parts, fault, from))
        return false;
    converted.clear();
    for (std::size_t i = 0; i < parts.count; ++i)
        append_field(type.fields[i].kind, to, read_part(type, parts, i, from), converted);
    return true;
}
