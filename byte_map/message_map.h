// A message as the byte map draws it: its bytes, a heading, and the walk of
// its fields (from dns/message_fields or dhcp/message_walk) in the kinds the
// page colours, with the bytes that differ from another message marked.
// No walk of its own: every field, name, value and RFC section comes from
// the protocol's walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The kinds a byte is coloured by; each has a legend entry.
enum class map_kind : std::uint8_t {
    // DNS (RFC 1035 4.1)
    header,     // ID, flags word, the four counts
    name_label, // a length byte and its label, or the root's zero
    pointer,    // a compression pointer
    type_class, // TYPE, QTYPE, CLASS, QCLASS
    ttl,
    length,     // RDLENGTH
    rdata,      // a field of the rdata, or rdata read as bytes
    // DHCP (RFC 2131 2, RFC 2132)
    fixed,         // a BOOTP fixed field
    cookie,        // the magic cookie
    option_code,
    option_length,
    option_value,
    pad,
    end,
    after_end,     // bytes behind an End, not read as options
};

// "header", "name label", ... as the legend names the kind.
const char* map_kind_name(map_kind kind);

struct map_range {
    std::size_t offset = 0;
    std::size_t length = 0;
};

struct map_field {
    std::size_t offset = 0;
    std::size_t length = 0;
    map_kind kind = map_kind::header;
    std::string name;  // "answer 1 ttl", "option 51 (IP address lease time) value"
    // What a grader's line names when it names this field or what holds it
    // ("answer 1 rdata", "question"); empty where it is `name` itself.
    std::string item;
    std::string value; // "300 seconds", "c0 0c: pointer to offset 12, host.stu."
    std::string rfc;   // "RFC 1035 4.1.3"
    // A compression pointer: the bytes it points at (the name as written
    // there: its labels in place and the zero or pointer that ends them).
    std::optional<map_range> points_at;
};

struct map_message {
    std::string heading;              // as the program printed it, or made for the page
    std::vector<std::uint8_t> bytes;
    std::vector<map_field> fields;    // in order; every byte in one field or in the unread rest
    // Where the walk stopped, when it did: the bytes of `unread` are
    // "not read: REASON". (A DHCP walk that stops inside `file` may leave
    // bytes unread there and in the options field both.)
    std::optional<std::string> unread_reason;
    std::vector<map_range> unread;
    // One flag per byte: it differs from the byte in the same place of the
    // reference, or the reference lacks it. Empty: no reference.
    std::vector<bool> differs;
    // What `differs` compares with, as the page names it.
    std::string compared_with = "the reference";
};

// The map of a DNS message, any bytes at all.
map_message map_dns_message(std::string heading, std::span<const std::uint8_t> bytes);
// The map of a DHCP message (BOOTP fixed part, cookie, options), any bytes.
map_message map_dhcp_message(std::string heading, std::span<const std::uint8_t> bytes);
// Marks in `message` the bytes that differ from `reference`, which the page
// names as `compared_with`.
void mark_differences(map_message& message, std::span<const std::uint8_t> reference,
                      std::string compared_with = "the reference");
