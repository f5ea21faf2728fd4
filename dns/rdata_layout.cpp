// Whether a stored rdata fits its type's fields, and the bytes of each.
#include "rdata_layout.h"

#include <cassert>

#include "domain.h"

bool split_rdata(const record_type& type, std::span<const std::uint8_t> rdata, rdata_parts* parts, std::string* fault)
{
    const auto refuse = [fault](std::string why) {
        if (fault)
            *fault = std::move(why);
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
            std::string why;
            const auto measured = measure_name(rest, fault ? &why : nullptr);
            if (!measured)
                return refuse(std::string(field.stored_label) + ": " + why);
            length = *measured;
        } else if (rest.size() < length) {
            return refuse(std::string("rdata is too short for a ") + field.stored_label);
        }
        if (parts)
            parts->fields[count] = rest.first(length);
        ++count;
        position += length;
    }
    if (position != rdata.size() || count != type.fields.size()) {
        const std::string names = type.names_label ? type.names_label : last_name->stored_label;
        std::string why = std::to_string(rdata.size() - position) + " bytes follow the " + names;
        if (tail_length > 0)
            why += ", not " + std::to_string(tail_length);
        return refuse(why);
    }
    if (parts)
        parts->count = count;
    return true;
}

bool valid_rdata_layout(std::uint16_t type, std::span<const std::uint8_t> rdata, std::string* fault)
{
    if (accept_common_layout(type, rdata))
        return true;
    const record_type* known = find_record_type(type);
    // A type without a row is opaque to the simulator: any rdata fits.
    return !known || split_rdata(*known, rdata, nullptr, fault);
}
