// The byte map's reading of a message: the protocol's own walk, each field's
// kind folded into the kinds the page colours.
#include "message_map.h"

#include <algorithm>
#include <utility>

#include "message_fields.h"
#include "message_walk.h"

// With no default case, a compiler can warn when a kind is added without a name here.
const char* map_kind_name(map_kind kind)
{
    switch (kind) {
    case map_kind::header: return "header";
    case map_kind::name_label: return "name label";
    case map_kind::pointer: return "pointer";
    case map_kind::type_class: return "type/class";
    case map_kind::ttl: return "TTL";
    case map_kind::length: return "length";
    case map_kind::rdata: return "rdata";
    case map_kind::fixed: return "BOOTP fixed field";
    case map_kind::cookie: return "magic cookie";
    case map_kind::option_code: return "option code";
    case map_kind::option_length: return "option length";
    case map_kind::option_value: return "option value";
    case map_kind::pad: return "pad";
    case map_kind::end: return "end";
    case map_kind::after_end: return "after end";
    }
    // Reached only by a value outside the enumerators; append_legend adds the result to a
    // std::string, so it must not be null.
    return "";
}

namespace {

// Folds finer DNS kinds together: a flag bit and a count both become header, a type and a class
// both type_class.
map_kind dns_kind(dns_field_kind kind)
{
    switch (kind) {
    case dns_field_kind::header_field:
    case dns_field_kind::flag_bits:
    case dns_field_kind::count: return map_kind::header;
    case dns_field_kind::name_label: return map_kind::name_label;
    case dns_field_kind::pointer: return map_kind::pointer;
    case dns_field_kind::type:
    case dns_field_kind::rclass: return map_kind::type_class;
    case dns_field_kind::ttl: return map_kind::ttl;
    case dns_field_kind::rdlength: return map_kind::length;
    case dns_field_kind::rdata_field:
    case dns_field_kind::rdata: return map_kind::rdata;
    }
    return map_kind::rdata;
}

// One map kind for each DHCP kind, so nothing is merged here.
map_kind dhcp_kind(dhcp_field_kind kind)
{
    switch (kind) {
    case dhcp_field_kind::fixed: return map_kind::fixed;
    case dhcp_field_kind::cookie: return map_kind::cookie;
    case dhcp_field_kind::option_code: return map_kind::option_code;
    case dhcp_field_kind::option_length: return map_kind::option_length;
    case dhcp_field_kind::option_value: return map_kind::option_value;
    case dhcp_field_kind::pad: return map_kind::pad;
    case dhcp_field_kind::end: return map_kind::end;
    case dhcp_field_kind::after_end: return map_kind::after_end;
    }
    return map_kind::fixed;
}

} // namespace

// Walks the bytes once, then turns each walked field into a map_field in the walk's order.
map_message map_dns_message(std::string heading, std::span<const std::uint8_t> bytes)
{
    map_message map;
    map.heading = std::move(heading);
    // The map keeps its own copy, so it outlives the caller's buffer.
    map.bytes.assign(bytes.begin(), bytes.end());
    dns_fields walk = walk_dns_fields(bytes);
    map.fields.reserve(walk.fields.size());
    // Not const, because the strings are moved out of the walk, which is dropped afterwards.
    for (dns_field& field : walk.fields) {
        map_field out;
        out.offset = field.offset;
        out.length = field.length;
        out.kind = dns_kind(field.kind);
        out.value = std::move(field.value);
        out.rfc = field.rfc;
        // Must run before the name is moved away below; an equal item stays empty, as map_field
        // expects.
        if (field.item != field.name)
            out.item = std::move(field.item);
        out.name = std::move(field.name);
        if (field.target) {
            // The name as it is written where the pointer lands.
            std::string fault;
            // Read only for its extent: host.stu. written in full at offset 12 takes 5 + 4 + 1
            // bytes, giving the range 12, 10.
            std::optional<message_name> there = read_message_name(bytes, *field.target, "the message", fault);
            // An unreadable name keeps its offset with length 0, which add_section does not count
            // as a pointer for the legend.
            std::size_t length = there ? there->length : 0;
            out.points_at = map_range{*field.target, length};
        }
        map.fields.push_back(std::move(out));
    }
    if (walk.stop) {
        map.unread_reason = walk.stop->reason;
        // A stop at offset 30 of 40 bytes leaves the range 30, 10. A stop at the very end gives a
        // reason but no range, and the test also keeps the unsigned subtraction from wrapping.
        if (walk.stop->offset < bytes.size())
            map.unread.push_back({walk.stop->offset, bytes.size() - walk.stop->offset});
    }
    return map;
}

// Same steps as map_dns_message, but item and points_at stay empty.
map_message map_dhcp_message(std::string heading, std::span<const std::uint8_t> bytes)
{
    map_message map;
    map.heading = std::move(heading);
    map.bytes.assign(bytes.begin(), bytes.end());
    dhcp_walk walk = walk_dhcp_message(bytes);
    map.fields.reserve(walk.fields.size());
    for (dhcp_field& field : walk.fields) {
        map_field out;
        out.offset = field.offset;
        out.length = field.length;
        out.kind = dhcp_kind(field.kind);
        out.name = std::move(field.name);
        out.value = std::move(field.value);
        out.rfc = field.section;
        map.fields.push_back(std::move(out));
    }
    // The stop is always present here, and its kind tells whether the walk ended early. The unread
    // ranges come from the walk, since there may be several.
    if (walk.stop.kind != walk_stop_kind::none) {
        map.unread_reason = walk.stop.reason;
        for (const byte_range& range : walk.unread)
            map.unread.push_back({range.offset, range.length});
    }
    return map;
}

// Compares by position without realigning, so one inserted byte can mark much of what follows.
// Message 01 02 03 against reference 01 05 gives false, true, true; extra bytes of a longer
// reference mark nothing.
void mark_differences(map_message& message, std::span<const std::uint8_t> reference, std::string compared_with)
{
    message.compared_with = std::move(compared_with);
    // An empty message leaves this empty too, which reads as having no reference.
    message.differs.assign(message.bytes.size(), false);
    for (std::size_t i = 0; i < message.bytes.size(); ++i)
        message.differs[i] = i >= reference.size() || message.bytes[i] != reference[i];
}
