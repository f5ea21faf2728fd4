// The option table, by code, and the text of an option's value by its kind.
#include "option_table.h"

#include <algorithm>
#include <array>

#include "address.h"
#include "byte_reader.h"
#include "dhcp.h"
#include "message_types.h"
#include "value_text.h"

namespace {

using kind = option_value_kind;

// Sorted by code. Lengths are those of RFC 2132: a list of addresses holds
// at least one, text and lists at least one byte, a client identifier a type
// byte and at least one more.
constexpr option_row ROWS[] = {
    {OPTION_PAD, "pad", 0, 0, 1, kind::none, "RFC 2132 3.1"},
    {OPTION_SUBNET_MASK, "subnet mask", 4, 4, 4, kind::address, "RFC 2132 3.3"},
    {OPTION_ROUTER, "router", 4, 252, 4, kind::addresses, "RFC 2132 3.5"},
    {OPTION_DNS_SERVERS, "domain name server", 4, 252, 4, kind::addresses, "RFC 2132 3.8"},
    {OPTION_HOST_NAME, "host name", 1, 255, 1, kind::text, "RFC 2132 3.14"},
    {OPTION_DOMAIN_NAME, "domain name", 1, 255, 1, kind::text, "RFC 2132 3.17"},
    {OPTION_REQUESTED_ADDRESS, "requested IP address", 4, 4, 4, kind::address, "RFC 2132 9.1"},
    {OPTION_LEASE_TIME, "IP address lease time", 4, 4, 4, kind::seconds, "RFC 2132 9.2"},
    {OPTION_OVERLOAD, "option overload", 1, 1, 1, kind::overload, "RFC 2132 9.3"},
    {OPTION_MESSAGE_TYPE, "DHCP message type", 1, 1, 1, kind::message_type, "RFC 2132 9.6"},
    {OPTION_SERVER_ID, "server identifier", 4, 4, 4, kind::address, "RFC 2132 9.7"},
    {OPTION_PARAMETER_LIST, "parameter request list", 1, 255, 1, kind::codes, "RFC 2132 9.8"},
    {OPTION_MESSAGE, "message", 1, 255, 1, kind::text, "RFC 2132 9.9"},
    {OPTION_MAXIMUM_SIZE, "maximum DHCP message size", 2, 2, 2, kind::size, "RFC 2132 9.10"},
    {OPTION_RENEWAL_TIME, "renewal (T1) time value", 4, 4, 4, kind::seconds, "RFC 2132 9.11"},
    {OPTION_REBINDING_TIME, "rebinding (T2) time value", 4, 4, 4, kind::seconds, "RFC 2132 9.12"},
    {OPTION_CLASS_ID, "vendor class identifier", 1, 255, 1, kind::text, "RFC 2132 9.13"},
    {OPTION_CLIENT_ID, "client identifier", 2, 255, 1, kind::bytes, "RFC 2132 9.14"},
    {OPTION_END, "end", 0, 0, 1, kind::none, "RFC 2132 3.2"},
};

// Neighbours are compared with >=, so a repeated code fails the check as well as one out of order.
// The loop starts at 1 because each row is compared with the one before it.
constexpr bool sorted_by_code()
{
    for (std::size_t i = 1; i < std::size(ROWS); ++i)
        if (ROWS[i - 1].code >= ROWS[i].code)
            return false;
    return true;
}
// find_option searches by halves and could miss a row in an unsorted table, so a misplaced row
// stops the build here.
static_assert(sorted_by_code(), "the option table is sorted by code, each code once");

// The data, a whole number of 4-byte addresses, as "192.0.2.1, 192.0.2.2".
std::string addresses_text(std::span<const std::uint8_t> data)
{
    std::string out;
    byte_reader reader{data};
    std::span<const std::uint8_t> one;
    // Each pass takes 4 bytes, and the loop ends when fewer remain: 8 bytes give two addresses
    // with one separator. A shorter tail would be dropped without a word, which the length check
    // in option_value_text rules out.
    while (read_bytes(reader, 4, one))
        out += (out.empty() ? "" : ", ") + dotted_address(address_from(one));
    return out;
}

// A value outside 1 to 3 adds no words, so option_value_text shows 3 as "3 (file and sname)" but 7
// as plain "7".
const char* overload_words(std::uint8_t value)
{
    switch (value) {
    case 1:
        return " (file)";
    case 2:
        return " (sname)";
    case 3:
        return " (file and sname)";
    default:
        return "";
    }
}

} // namespace

const option_row* find_option(std::uint8_t code)
{
    const auto row = std::lower_bound(std::begin(ROWS), std::end(ROWS), code,
                                      [](const option_row& r, std::uint8_t c) { return r.code < c; });
    // The search stops at the first row whose code is not below the one sought, which may be a
    // higher code or the end. Code 200 lands on the row of End (255) and gives nullptr. The end
    // must be tested before the row is read.
    return row != std::end(ROWS) && row->code == code ? &*row : nullptr;
}

std::span<const option_row> option_rows()
{
    return ROWS;
}

// The unit is at least 1 in every row, so the remainder is always defined. For the router option,
// 8 passes, while 6 lies within 4 to 252 but leaves 2 over and is refused.
bool allows_length(const option_row& row, std::size_t length)
{
    return length >= row.min_length && length <= row.max_length && length % row.unit == 0;
}

// Pad and End also give 0, since both their bounds are 0, so a 0 alone does not tell a caller
// which case it met.
std::size_t fixed_length(std::uint8_t code)
{
    const option_row* row = find_option(code);
    return row != nullptr && row->min_length == row->max_length ? row->min_length : 0;
}

std::string option_title(std::uint8_t code)
{
    const option_row* row = find_option(code);
    std::string title = "option " + std::to_string(code);
    if (row != nullptr)
        title += std::string(" (") + row->name + ")";
    return title;
}

std::string option_value_text(std::uint8_t code, std::span<const std::uint8_t> data)
{
    const option_row* row = find_option(code);
    // This check must come before the switch: the cases below read data[0] or a number of fixed
    // width without testing the size again. A lease time of three bytes 00 0e 10 is therefore
    // shown as "000e10", not as seconds.
    if (row == nullptr || !allows_length(*row, data.size()))
        return hex_digits(data);
    switch (row->kind) {
    case kind::none:
        return "";
    // One address is a list of one: its row allows exactly 4 bytes, so no separator appears.
    case kind::address:
    case kind::addresses:
        return addresses_text(data);
    case kind::seconds:
        return std::to_string(big_endian_number(data)) + " seconds";
    case kind::message_type:
        return std::to_string(data[0]) + " (" + message_type_name(data[0]) + ")";
    case kind::overload:
        return std::to_string(data[0]) + overload_words(data[0]);
    case kind::size:
        return std::to_string(big_endian_number(data)) + " bytes";
    case kind::text:
        return quoted_text(data);
    case kind::codes: {
        std::string out;
        for (const std::uint8_t listed : data)
            out += (out.empty() ? "" : ", ") + std::to_string(listed);
        return out;
    }
    case kind::bytes:
        return hex_digits(data);
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new kind; until it has a case, its data is shown in hex.
    return hex_digits(data);
}
