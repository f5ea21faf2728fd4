// The DNS message buffer and its 12-byte header (RFC 1035 section 4.1.1).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// Every DNS message lives in one zero-filled buffer of this size; the response
// is built over the query, behind its question.
constexpr std::size_t BUFFER_LENGTH = 512;
constexpr std::size_t HEADER_LENGTH = 12;
// QTYPE and QCLASS, behind the question name.
constexpr std::size_t QUESTION_FIELDS_LENGTH = 4;
using message_buffer = std::array<std::uint8_t, BUFFER_LENGTH>;

// Header flag bits.
constexpr std::uint16_t FLAG_QR = 0x8000;
constexpr std::uint16_t FLAG_AA = 0x0400;
constexpr std::uint16_t FLAG_TC = 0x0200;
constexpr std::uint16_t FLAG_RD = 0x0100;
constexpr std::uint16_t FLAG_RA = 0x0080;

//   0  1  2  3  4  5  6  7  8  9 10 11
//  [xid ][flags][qdcnt][ancnt][nscnt][arcnt]   all big-endian
struct dns_header {
    std::uint16_t xid = 0;
    std::uint16_t flags = 0;
    std::uint16_t qdcount = 0;
    std::uint16_t ancount = 0;
    std::uint16_t nscount = 0;
    std::uint16_t arcount = 0;
};

dns_header read_header(const message_buffer& buffer);
void write_header(message_buffer& buffer, const dns_header& header);
