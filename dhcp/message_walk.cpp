// The walk of a whole message: the fixed fields from their table, the cookie,
// then the options as the shared option walk gives them, each step cut into
// its fields; the fields that Option Overload lends are walked as options in
// place of their fixed-field reading.
#include "message_walk.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "address.h"
#include "format_text.h"
#include "dhcp.h"
#include "dhcp_message.h"
#include "option_table.h"
#include "value_text.h"

namespace {

constexpr const char* FIXED_SECTION = "RFC 2131 2";
constexpr const char* COOKIE_SECTION = "RFC 2131 3";
constexpr const char* OPTION_SECTION = "RFC 2132 2";
constexpr const char* END_SECTION = "RFC 2132 3.2";

// How a fixed field's value is shown.
enum class fixed_kind { op, number, xid, seconds, flags, address, hardware_address, text };

// The fixed part (RFC 2131 section 2, figure 1), in order.
struct fixed_row {
    const char* name;
    std::size_t offset;
    std::size_t length;
    fixed_kind kind;
};

// The rows must stay in ascending offset order without gaps: the walk stops at the first row that
// does not fit and takes everything from there on as unread.
constexpr fixed_row FIXED_FIELDS[] = {
    {"op", 0, 1, fixed_kind::op},
    {"htype", 1, 1, fixed_kind::number},
    {"hlen", 2, 1, fixed_kind::number},
    {"hops", 3, 1, fixed_kind::number},
    {"xid", 4, 4, fixed_kind::xid},
    {"secs", 8, 2, fixed_kind::seconds},
    {"flags", 10, 2, fixed_kind::flags},
    {"ciaddr", 12, 4, fixed_kind::address},
    {"yiaddr", 16, 4, fixed_kind::address},
    {"siaddr", 20, 4, fixed_kind::address},
    {"giaddr", 24, 4, fixed_kind::address},
    {"chaddr", CHADDR_OFFSET, CHADDR_LENGTH, fixed_kind::hardware_address},
    {"sname", SNAME_OFFSET, SNAME_LENGTH, fixed_kind::text},
    {"file", FILE_OFFSET, FILE_LENGTH, fixed_kind::text},
};

// Positions of the two rows that Option Overload can lend; a row added or removed before them
// shifts both numbers. The assertion below ties FILE_ROW to the last row, as 108 + 128 = 236.
constexpr std::size_t SNAME_ROW = 12;
constexpr std::size_t FILE_ROW = 13;
static_assert(FIXED_FIELDS[FILE_ROW].offset + FIXED_FIELDS[FILE_ROW].length == BOOTP_HEADER_LENGTH);

// sname and file hold text up to their first NUL.
std::string field_text(std::span<const std::uint8_t> data)
{
    // Without a NUL the search gives the end of the data, so a completely filled sname is quoted
    // with all its 64 bytes.
    const auto nul = std::find(data.begin(), data.end(), std::uint8_t{0});
    return quoted_text(data.first(static_cast<std::size_t>(nul - data.begin())));
}

std::string fixed_value_text(const fixed_row& row, std::span<const std::uint8_t> data)
{
    // Only the kinds whose rows are one to four bytes long use this number; addresses, chaddr and
    // the text fields are formatted from the bytes themselves.
    const std::uint32_t number = big_endian_number(data);
    switch (row.kind) {
    case fixed_kind::op:
        return std::to_string(number) +
               (number == BOOTREQUEST ? " (BOOTREQUEST)" : number == BOOTREPLY ? " (BOOTREPLY)" : "");
    case fixed_kind::number:
        return std::to_string(number);
    case fixed_kind::xid:
        return format_text("0x%08x", number);
    case fixed_kind::seconds:
        return std::to_string(number) + " seconds";
    case fixed_kind::flags:
        // RFC 2131 section 2, figure 2: the leftmost bit asks for a broadcast.
        return format_text("0x%04x", number) + ((number & 0x8000) != 0 ? " (broadcast)" : "");
    case fixed_kind::address:
        return dotted_address(address_from(data));
    case fixed_kind::hardware_address:
        return hex_digits(data);
    case fixed_kind::text:
        return field_text(data);
    }
    // The switch has no default and returns for every enumerator, so this line serves only a value
    // outside the enumeration.
    return hex_digits(data);
}

// The end of the field that holds options at `area`.
std::size_t area_end(option_field area, std::size_t message_length)
{
    // The two lent fields have fixed ends, 236 for file and 108 for sname, while the options field
    // runs to the end of the message, whatever its length.
    switch (area) {
    case option_field::file:
        return FILE_OFFSET + FILE_LENGTH;
    case option_field::sname:
        return SNAME_OFFSET + SNAME_LENGTH;
    case option_field::options:
        break;
    }
    return message_length;
}

std::size_t area_index(option_field area)
{
    // The result indexes the three flags in walk_dhcp_message, so the enumerators must stay within
    // 0 to 2.
    return static_cast<std::size_t>(area);
}

// The fields of an option, its code given, as `part` says: "option 53 (DHCP
// message type) value in file".
dhcp_field option_part(const walked_option& step, dhcp_field_kind kind, std::size_t offset, std::size_t length,
                       const char* part)
{
    // A code without a row in the option table gives null here; its fields then cite the general
    // options section.
    const option_row* row = find_option(step.code);
    dhcp_field field;
    field.offset = offset;
    field.length = length;
    field.kind = kind;
    field.area = step.field;
    field.code = step.code;
    field.section = row != nullptr ? row->section : OPTION_SECTION;
    // Pad and End are single bytes with no parts, so `part` is ignored for them and add_step
    // passes an empty one.
    field.name = kind == dhcp_field_kind::pad   ? "pad"
                 : kind == dhcp_field_kind::end ? "end"
                                                : option_title(step.code) + " " + part;
    if (step.field != option_field::options)
        field.name += std::string(" in ") + field_name(step.field);
    return field;
}

// Cuts `step` into its fields; false when the walk stops at it, `walk.stop`
// then saying why.
bool add_step(const walked_option& step, std::size_t message_length, walk_rules rules, std::vector<dhcp_field>& fields,
              dhcp_walk& walk)
{
    // Used for stop reasons only. It names the field in every case, whereas option_part leaves the
    // name out for the ordinary options field.
    const auto title = [&step] { return option_title(step.code) + " in " + field_name(step.field); };
    // [code][length][value ...]
    const auto add_code_and_length = [&](bool with_length) {
        dhcp_field code = option_part(step, dhcp_field_kind::option_code, step.offset, 1, "code");
        code.value = std::to_string(step.code);
        fields.push_back(code);
        // An option cut off right after its code has no length byte, and a length field would then
        // point past the end of the area.
        if (!with_length)
            return;
        dhcp_field length = option_part(step, dhcp_field_kind::option_length, step.offset + 1, 1, "length");
        length.value = std::to_string(step.length);
        fields.push_back(length);
    };
    switch (step.kind) {
    case option_kind::pad:
    case option_kind::end: {
        const bool end = step.kind == option_kind::end;
        dhcp_field alone = option_part(step, end ? dhcp_field_kind::end : dhcp_field_kind::pad, step.offset, 1, "");
        alone.value = std::to_string(step.code);
        fields.push_back(alone);
        const std::size_t behind = step.offset + 1;
        const std::size_t field_end = area_end(step.field, message_length);
        // The bytes behind an End that closes its field become one field, so that they still
        // appear in the result. An End at offset 243 of a 300-byte message gives a field at 244 of
        // 56 bytes; an End in the last byte gives none.
        if (end && rules.end_closes_field && behind < field_end) {
            dhcp_field rest;
            rest.offset = behind;
            rest.length = field_end - behind;
            rest.kind = dhcp_field_kind::after_end;
            rest.area = step.field;
            rest.name = step.field == option_field::options ? "after end"
                                                             : std::string("after end in ") + field_name(step.field);
            rest.value = std::to_string(rest.length) + (rest.length == 1 ? " byte" : " bytes");
            rest.section = END_SECTION;
            fields.push_back(rest);
        }
        return true;
    }
    case option_kind::option: {
        add_code_and_length(true);
        // The value starts behind the code and length bytes. An option of length zero still gets a
        // value field, with length 0.
        dhcp_field value = option_part(step, dhcp_field_kind::option_value, step.offset + 2, step.length, "value");
        value.value = option_value_text(step.code, step.data);
        fields.push_back(value);
        return true;
    }
    case option_kind::no_length:
        add_code_and_length(false);
        walk.stop.kind = walk_stop_kind::no_length;
        walk.stop.reason = title() + " has no length byte";
        break;
    case option_kind::past_end: {
        // Code and length were both read and are shown as fields; the value is not, and what is
        // left of it goes to `unread`. With length 10 and 4 bytes left, the reason gives both
        // numbers and the unread range is 4 bytes from step.offset + 2.
        add_code_and_length(true);
        walk.stop.kind = walk_stop_kind::past_end;
        walk.stop.reason = title() + " runs past the end of its field (length " + std::to_string(step.length) +
                           ", " + std::to_string(step.left) + (step.left == 1 ? " byte" : " bytes") + " left)";
        if (step.left > 0)
            walk.unread.push_back({step.offset + 2, step.left});
        break;
    }
    // The caller leaves its loop on `done` before calling add_step, so this case only completes
    // the switch.
    case option_kind::done:
        return true;
    }
    // Only the two failing cases break out of the switch and come here, with kind and reason
    // already set; the details they share are filled in once.
    walk.stop.offset = step.offset;
    walk.stop.area = step.field;
    walk.stop.code = step.code;
    walk.stop.length = step.length;
    walk.stop.left = step.left;
    return false;
}

} // namespace

const char* field_kind_name(dhcp_field_kind kind)
{
    switch (kind) {
    case dhcp_field_kind::fixed:
        return "fixed";
    case dhcp_field_kind::cookie:
        return "cookie";
    case dhcp_field_kind::option_code:
        return "option code";
    case dhcp_field_kind::option_length:
        return "option length";
    case dhcp_field_kind::option_value:
        return "option value";
    case dhcp_field_kind::pad:
        return "pad";
    case dhcp_field_kind::end:
        return "end";
    case dhcp_field_kind::after_end:
        return "after end";
    }
    return "?";
}

// Works in three stages: fixed part, cookie, options. A failure in the first two returns at once
// with the fields completed so far, the stop reason and the remaining bytes as unread. A failure
// among the options only ends the loop, because the fields must still be put together below.
dhcp_walk walk_dhcp_message(std::span<const std::uint8_t> message, walk_rules rules)
{
    dhcp_walk walk;
    const std::size_t size = message.size();

    // The fixed part; sname and file wait until it is known whether Option
    // Overload lends them.
    std::array<dhcp_field, std::size(FIXED_FIELDS)> fixed{};
    for (std::size_t i = 0; i < std::size(FIXED_FIELDS); ++i) {
        const fixed_row& row = FIXED_FIELDS[i];
        // Fields before the first one that does not fit are kept whole, and the cut one is not
        // shown in part. A 30-byte message stops at chaddr (28 + 16 > 30): op to giaddr are kept,
        // and 2 bytes from offset 28 are unread. At exactly 28 bytes nothing is unread.
        if (row.offset + row.length > size) {
            walk.fields.assign(fixed.begin(), fixed.begin() + static_cast<std::ptrdiff_t>(i));
            walk.stop.kind = walk_stop_kind::short_message;
            walk.stop.offset = row.offset;
            walk.stop.reason = "the message ends after " + std::to_string(size) +
                               " bytes, inside the fixed part of 236 bytes";
            if (size > row.offset)
                walk.unread.push_back({row.offset, size - row.offset});
            return walk;
        }
        fixed[i].offset = row.offset;
        fixed[i].length = row.length;
        fixed[i].name = row.name;
        fixed[i].value = fixed_value_text(row, message.subspan(row.offset, row.length));
        fixed[i].section = FIXED_SECTION;
    }

    // Here the fixed part is whole but fewer than four cookie bytes follow. No option has been
    // read, so nothing can have lent sname and file, and both are kept as fixed fields. A 238-byte
    // message leaves 2 bytes unread from offset 236.
    if (size < MINIMUM_MESSAGE_LENGTH) {
        walk.fields.assign(fixed.begin(), fixed.end());
        walk.stop.kind = walk_stop_kind::short_message;
        walk.stop.offset = BOOTP_HEADER_LENGTH;
        walk.stop.reason = "the message ends after " + std::to_string(size) + " bytes, inside the magic cookie";
        if (size > BOOTP_HEADER_LENGTH)
            walk.unread.push_back({BOOTP_HEADER_LENGTH, size - BOOTP_HEADER_LENGTH});
        return walk;
    }
    const std::uint32_t cookie_value = read_cookie(message.subspan(BOOTP_HEADER_LENGTH));
    dhcp_field cookie;
    cookie.offset = BOOTP_HEADER_LENGTH;
    cookie.length = COOKIE_LENGTH;
    cookie.kind = dhcp_field_kind::cookie;
    cookie.name = "magic cookie";
    cookie.value = format_text("0x%08x", cookie_value);
    cookie.section = COOKIE_SECTION;
    // The wrong cookie is still listed as a field with its value; only the bytes from offset 240
    // on are unread.
    if (cookie_value != MAGIC_COOKIE) {
        walk.fields.assign(fixed.begin(), fixed.end());
        walk.fields.push_back(cookie);
        walk.stop.kind = walk_stop_kind::bad_cookie;
        walk.stop.offset = BOOTP_HEADER_LENGTH;
        walk.stop.cookie = cookie_value;
        walk.stop.reason =
            format_text("the magic cookie is 0x%08x, not 0x%08x: no options follow", cookie_value, MAGIC_COOKIE);
        if (size > MINIMUM_MESSAGE_LENGTH)
            walk.unread.push_back({MINIMUM_MESSAGE_LENGTH, size - MINIMUM_MESSAGE_LENGTH});
        return walk;
    }

    // Collected apart from the fixed fields, which come first in the result but can be chosen only
    // after the walk has shown whether sname and file are lent.
    std::vector<dhcp_field> options;
    std::array<bool, 3> entered = {true, false, false};
    // `steps` carries the state of the walk from one next_option call to the next; its overload
    // value is read after the loop, once the options that could set it have been walked.
    option_walk steps = begin_option_walk(message, MINIMUM_MESSAGE_LENGTH, rules);
    for (;;) {
        const walked_option step = next_option(steps);
        if (step.kind == option_kind::done)
            break;
        // Marked before add_step, so a field whose very first option fails counts as entered. Its
        // unread bytes are then those add_step recorded, and the whole field is not listed a
        // second time.
        entered[area_index(step.field)] = true;
        if (!add_step(step, size, rules, options, walk))
            break;
    }
    // An overloaded field is read as options, never as its fixed field; one
    // that the walk did not reach before it stopped is unread.
    const bool file_lent = (steps.overload & 1) != 0;
    // The overload value is a set of two bits: 1 lends file, 2 lends sname, 3 both.
    const bool sname_lent = (steps.overload & 2) != 0;
    // With overload 3 and a stop in the options field, file and sname are both added to `unread`
    // whole, since they are left out of the fixed fields below and would otherwise appear nowhere.
    if (walk.stop.kind != walk_stop_kind::none) {
        if (file_lent && !entered[area_index(option_field::file)])
            walk.unread.push_back({FILE_OFFSET, FILE_LENGTH});
        if (sname_lent && !entered[area_index(option_field::sname)])
            walk.unread.push_back({SNAME_OFFSET, SNAME_LENGTH});
    }
    // With overload 1 only the file row is skipped, and sname is still shown as text.
    for (std::size_t i = 0; i < fixed.size(); ++i)
        if (!(i == SNAME_ROW && sname_lent) && !(i == FILE_ROW && file_lent))
            walk.fields.push_back(fixed[i]);
    walk.fields.push_back(cookie);
    // Options follow in the order they were walked, not by offset: one found in file, at 108 or
    // later, stands behind the cookie at 236.
    walk.fields.insert(walk.fields.end(), options.begin(), options.end());
    return walk;
}
