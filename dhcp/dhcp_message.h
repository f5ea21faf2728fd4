// DHCP messages (RFC 2131 section 2): the fixed BOOTP part read and written,
// the magic cookie, and the appender of options.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "address.h"
#include "dhcp.h"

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

// Clears `header`, sets op, htype and hlen, xid, and the first hlen bytes of
// chaddr (at most 16, at most what `address` holds); gives it back.
bootp_header& build_message(bootp_header& header, std::uint8_t op, std::uint8_t htype, std::uint8_t hlen,
                            std::uint32_t xid, std::span<const std::uint8_t> address);

// The 236 wire bytes of `header`, numbers big-endian.
std::array<std::uint8_t, BOOTP_HEADER_LENGTH> encode_bootp_header(const bootp_header& header);

// The fixed part of `message`; bytes that lie past its end read as zero, as
// they do in a zero-filled receive buffer.
bootp_header read_bootp_header(std::span<const std::uint8_t> message);

// The first four bytes of an options area (the message from offset 236 on)
// as a big-endian number, those that are missing read as zero.
std::uint32_t read_cookie(std::span<const std::uint8_t> area);

// Enlarge the message by exactly the bytes written at its end: the cookie
// (MAGIC_COOKIE unless a faulty server asks for another value), or one
// option written as [code][length][data ...], or the code alone for empty
// data (End, Pad). Each checks the room first: false, with nothing written,
// when the data does not fit a length byte (more than 255 bytes) or the
// memory cannot be had. Room for one more byte is kept, so that the End
// written after an option always fits.
bool append_cookie(std::vector<std::uint8_t>& message, std::uint32_t cookie = MAGIC_COOKIE);
bool append_option(std::vector<std::uint8_t>& message, std::uint8_t code, std::span<const std::uint8_t> data);

// An option of a 32-bit number, big-endian: a lease time, or an address that
// its program holds as a host-order number.
bool append_number_option(std::vector<std::uint8_t>& message, std::uint8_t code, std::uint32_t number);
