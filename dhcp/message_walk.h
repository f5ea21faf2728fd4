// The walk of a whole DHCP message, field by field, for whoever shows or
// grades one: the fixed BOOTP fields (RFC 2131 section 2), the magic cookie,
// then each option's code, length and value, Pad and End (RFC 2132), with
// Option Overload going on into `file`, then `sname` (RFC 2132 section 9.3).
// Each field has its offset, length, kind, a name, its value as text and
// the section that defines it. Where the message cannot be read on, the
// walk ends with the reason and the offset; every byte of the message is
// then in exactly one field or in the unread rest.
//
//   [op][htype][hlen][hops][xid 4][secs 2][flags 2][ciaddr 4][yiaddr 4]
//   [siaddr 4][giaddr 4][chaddr 16][sname 64][file 128][cookie 4][options]
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "option_walk.h"

enum class dhcp_field_kind {
    fixed,         // a field of the fixed part, sname and file unless they hold options
    cookie,        // 63 82 53 63
    option_code,   // the code byte of an option
    option_length, // its length byte
    option_value,  // its data, of that length (a field of no bytes for length 0)
    pad,           // code 0 alone
    end,           // code 255 alone
    after_end,     // the bytes of a field behind its End, not read as options
};

// "fixed", "cookie", "option code", ...
const char* field_kind_name(dhcp_field_kind kind);

struct dhcp_field {
    std::size_t offset = 0;
    std::size_t length = 0;
    dhcp_field_kind kind = dhcp_field_kind::fixed;
    option_field area = option_field::options; // the field an option lies in
    std::uint8_t code = 0;                     // the option's code, for the option kinds
    std::string name;                          // "xid", "option 51 (IP address lease time) value"
    std::string value;                         // "0x002a0001", "3600 seconds"
    const char* section = "";                  // "RFC 2131 2", "RFC 2132 9.2"
};

enum class walk_stop_kind {
    none,            // read to its end
    short_message,   // it ends inside the fixed part or the cookie
    bad_cookie,      // the cookie is not 63 82 53 63: no options follow
    no_length,       // an option's code is the last byte of its field
    past_end,        // an option's data runs past the end of its field
};

struct walk_stop {
    walk_stop_kind kind = walk_stop_kind::none;
    std::size_t offset = 0; // of the field, cookie or option that could not be read
    std::string reason;     // in words
    // no_length and past_end: the option, its field, its length byte and the
    // bytes behind the length byte; bad_cookie: the cookie's value.
    option_field area = option_field::options;
    std::uint8_t code = 0;
    std::uint8_t length = 0;
    std::size_t left = 0;
    std::uint32_t cookie = 0;
};

struct byte_range {
    std::size_t offset = 0;
    std::size_t length = 0;
};

struct dhcp_walk {
    std::vector<dhcp_field> fields; // in the order read
    walk_stop stop;
    std::vector<byte_range> unread; // the bytes no field holds; empty unless the walk stopped
};

// The walk of `message`. By default End closes each field and Option
// Overload is followed, as a client reads a reply.
dhcp_walk walk_dhcp_message(std::span<const std::uint8_t> message, walk_rules rules = {true, true});
