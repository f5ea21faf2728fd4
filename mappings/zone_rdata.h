// A record entry read into the form the mappings file keeps: owner, TTL,
// class and type, then the rdata of each known type, in its text form or
// the generic form "\# LEN HEX" of RFC 3597 section 5, field by field by the
// table of record types (record_types.h).
//
//   host 300 IN MX 10 mail        ; rdata [preference u16 LE][name]
//   x.   300 TYPE16 \# 3 616263   ; rdata stored as it is
#pragma once

#include "zone_directives.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// One record as a line of text gives it, before it joins the image; the
// loader's records are views into the image instead.
struct text_record {
    std::vector<std::uint8_t> name; // binary format, terminating zero included
    std::uint16_t type = 0;
    std::uint32_t ttl = 0;
    std::vector<std::uint8_t> rdata;
};

// Appends a number little-endian, as the mappings file keeps it.
void append_u16_le(std::vector<std::uint8_t>& bytes, std::uint16_t value);
void append_u32_le(std::vector<std::uint8_t>& bytes, std::uint32_t value);

// One record: "[owner] [TTL] [class] TYPE rdata...", the owner field absent
// when its first line begins with a blank, TTL and class in either order.
// Each field is checked for a raw '"' as it is reached, so that the rdata of
// a type without a text form (TXT "text") is refused for its type.
bool parse_record(std::span<const std::string_view> fields, bool owner_given, const zone_state& state,
                  text_record& record, std::string& fault);
