// The control entries of record text (RFC 1035 section 5.1), and the state
// they set for the records after them:
//
//   $ORIGIN stu.   ; relative names below end in stu.
//   $TTL 1h        ; the TTL of records that give none
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// What the lines read so far have set: the origin that relative names end
// in, the TTL of records that give none, and the owner that a line beginning
// with a blank repeats.
struct zone_state {
    std::vector<std::uint8_t> origin{0}; // the root until a $ORIGIN line
    std::optional<std::uint32_t> default_ttl;
    std::optional<std::vector<std::uint8_t>> last_owner;
};

// A control entry (RFC 1035 section 5.1): $ORIGIN and $TTL change the state;
// $INCLUDE and any other are refused.
bool apply_directive(std::span<const std::string_view> fields, zone_state& state, std::string& fault);
