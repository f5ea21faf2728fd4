// The property of the message walk that its unit tests and its fuzz target
// hold: every byte of the message lies in exactly one field or in exactly
// one range of the unread rest, and the rest is empty where the walk read
// the message to its end.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "message_walk.h"

namespace walk_coverage {

// Empty when the property holds; the first fault found otherwise.
inline std::string coverage_fault(const dhcp_walk& walk, std::size_t message_length)
{
    std::vector<int> owners(message_length, 0);
    auto claim = [&](std::size_t offset, std::size_t length, const std::string& what) -> std::string {
        if (offset > message_length || length > message_length - offset)
            return what + " lies past the end of the message";
        for (std::size_t i = offset; i < offset + length; ++i)
            if (++owners[i] > 1)
                return "byte " + std::to_string(i) + " is in two fields, the second " + what;
        return "";
    };
    for (const dhcp_field& field : walk.fields)
        if (std::string fault = claim(field.offset, field.length, "'" + field.name + "'"); !fault.empty())
            return fault;
    for (const byte_range& range : walk.unread)
        if (std::string fault = claim(range.offset, range.length, "an unread range"); !fault.empty())
            return fault;
    if (walk.stop.kind == walk_stop_kind::none && !walk.unread.empty())
        return "bytes are unread although the walk did not stop";
    if (walk.stop.kind != walk_stop_kind::none && walk.stop.reason.empty())
        return "the walk stopped without a reason";
    for (std::size_t i = 0; i < message_length; ++i)
        if (owners[i] == 0)
            return "byte " + std::to_string(i) + " is in no field and not in the unread rest";
    return "";
}

} // namespace walk_coverage
