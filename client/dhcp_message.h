// DHCP messages (RFC 2131 section 2): the fixed BOOTP part, the magic cookie
// and the options that the client writes, the walk of a received options area
// and the check of a reply's fixed part.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dhcp.h"

// An IPv4 address as its four network-order bytes.
using ipv4_address = std::array<std::uint8_t, 4>;

// The fixed part of a message, numbers in host order.
//   [op][htype][hlen][hops][xid 4][secs 2][flags 2][ciaddr 4][yiaddr 4]
//   [siaddr 4][giaddr 4][chaddr 16][sname 64][file 128]
struct bootp_header {
    std::uint8_t op = 0;
    std::uint8_t htype = 0;
    std::uint8_t hlen = 0;
    std::uint8_t hops = 0;
    std::uint32_t xid = 0;
    std::uint16_t secs = 0;
    std::uint16_t flags = 0;
    ipv4_address ciaddr{};
    ipv4_address yiaddr{};
    ipv4_address siaddr{};
    ipv4_address giaddr{};
    std::array<std::uint8_t, CHADDR_LENGTH> chaddr{};
    std::array<std::uint8_t, SNAME_LENGTH> sname{};
    std::array<std::uint8_t, FILE_LENGTH> file{};
};

// The values of the options that the client knows; zero until seen.
struct dhcp_options {
    ipv4_address reqid{};       // 50, as received
    std::uint32_t lease = 0;    // 51, host order
    std::uint8_t dhcp_type = 0; // 53
    ipv4_address sid{};         // 54, as received
};

struct option_flags {
    std::uint8_t cookie_ok = 0; // the cookie matched and the walk began
    std::uint8_t has_reqid = 0;
    std::uint8_t has_lease = 0;
    std::uint8_t has_dhcp_type = 0;
    std::uint8_t has_sid = 0;
};

// A hardware type that the client knows (RFC 1700, ARP hardware types), with
// its address length and the name that the dump prints.
struct hardware_type {
    std::uint8_t htype;
    std::uint8_t hlen;
    const char* name;
};

// The entry of `htype`; nullptr for a type that is not in the table.
const hardware_type* find_hardware_type(std::uint8_t htype);

// Clears `header`, sets op, htype and hlen, xid, and the first hlen bytes of
// chaddr (at most 16, at most what `address` holds); gives it back.
bootp_header& build_message(bootp_header& header, std::uint8_t op, std::uint8_t htype, std::uint8_t hlen,
                            std::uint32_t xid, std::span<const std::uint8_t> address);

// The 236 wire bytes of `header`, numbers big-endian.
std::array<std::uint8_t, BOOTP_HEADER_LENGTH> encode_bootp_header(const bootp_header& header);

// The fixed part of `message`; bytes that lie past its end read as zero, as
// they do in a zero-filled receive buffer.
bootp_header read_bootp_header(std::span<const std::uint8_t> message);

// Enlarge the message by exactly the bytes written at its end: the cookie, or
// one option written as [code][length][data ...], or the code alone for empty
// data (End). Not getting the memory stops the program.
void append_cookie(std::vector<std::uint8_t>& message);
void append_option(std::vector<std::uint8_t>& message, std::uint8_t code, std::span<const std::uint8_t> data);

// Walks an options area (its first four bytes the cookie, bytes missing from
// them read as zero) into `options` and `flags`, both cleared by the caller.
// False when the area is not well formed; prints only the cookie message.
bool get_options(std::span<const std::uint8_t> area, dhcp_options& options, option_flags& flags);

// The checks of a reply's fixed part; prints the first fault found.
bool valid_bootp(std::span<const std::uint8_t> message, std::uint8_t expected_op, bool allow_yiaddr);

// An address in dotted form.
std::string dotted_address(const ipv4_address& address);
