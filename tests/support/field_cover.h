// The property that a DNS field walk holds for any bytes at all: its fields
// lie one after the other from the first byte, each named, valued and given
// its item and RFC section, and end where the walk stops reading (or at the
// end of the message, with nothing unread). The unit tests and the fuzz target
// both hold the walk to it.
#pragma once

#include <span>
#include <string>

#include "message_fields.h"

// Empty when `walk` covers `message` so; otherwise what breaks, in words.
inline std::string field_cover_fault(std::span<const std::uint8_t> message, const dns_fields& walk)
{
    std::size_t next = 0;
    for (const dns_field& field : walk.fields) {
        const std::string at = " at offset " + std::to_string(field.offset);
        if (field.offset != next)
            return "a field" + at + " where the one before ends at " + std::to_string(next);
        if (field.length > message.size() - field.offset)
            return "a field" + at + " runs past the message";
        // Only rdata that does not read may be empty: no byte was left for it.
        if (field.length == 0 && (field.kind != dns_field_kind::rdata || field.fault.empty()))
            return "an empty field" + at;
        if (field.name.empty() || field.item.empty() || field.value.empty() || std::string(field.rfc).empty())
            return "a field" + at + " without its name, item, value or section";
        if (field.kind == dns_field_kind::pointer &&
            (field.length != 2 || !field.target || field.stands_for.empty() || field.stands_for.back() != 0))
            return "a pointer" + at + " without a target and the name it stands for";
        next += field.length;
    }
    if (!walk.stop)
        return next == message.size() ? std::string() : "the fields end at " + std::to_string(next) + " unstopped";
    if (walk.stop->offset != next)
        return "the walk stops at " + std::to_string(walk.stop->offset) + " where the fields end at " +
               std::to_string(next);
    if (walk.stop->reason.empty())
        return "the walk stops without a reason";
    if (next == message.size() && walk.stop->what.empty())
        return "the walk stops at the end with nothing unread";
    return {};
}
