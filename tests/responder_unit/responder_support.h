// Helpers of the responder's unit tests: client messages built by hand, byte
// by byte, without the code under test, and the requests read from them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "request.h"

namespace responder_support {

using bytes = std::vector<std::uint8_t>;

inline const bytes ETHERNET = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};

inline void put_u32(bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The 236-byte fixed part of a client message: op, htype 1, hlen, xid 42,
// ciaddr, chaddr; everything else zero.
inline bytes fixed_part(std::uint8_t op = 1, const bytes& chaddr = ETHERNET, std::uint32_t ciaddr = 0)
{
    bytes out = {op, 1, static_cast<std::uint8_t>(chaddr.size()), 0};
    put_u32(out, 42);
    out.resize(12, 0);
    put_u32(out, ciaddr);
    out.resize(28, 0);
    out.insert(out.end(), chaddr.begin(), chaddr.end());
    out.resize(236, 0);
    return out;
}

// The fixed part, the cookie 63 82 53 63 and the option bytes as given.
inline bytes with_options(std::initializer_list<std::uint8_t> options, const bytes& fixed = fixed_part())
{
    bytes out = fixed;
    out.insert(out.end(), {0x63, 0x82, 0x53, 0x63});
    out.insert(out.end(), options);
    return out;
}

// A client message of `type`, with options 54 and 50 when they are given
// (0: left out), then End.
inline bytes client_message(std::uint8_t type, std::uint32_t server_id = 0, std::uint32_t requested = 0,
                            const bytes& chaddr = ETHERNET, std::uint32_t ciaddr = 0)
{
    bytes out = with_options({53, 1, type}, fixed_part(1, chaddr, ciaddr));
    if (server_id != 0) {
        out.insert(out.end(), {54, 4});
        put_u32(out, server_id);
    }
    if (requested != 0) {
        out.insert(out.end(), {50, 4});
        put_u32(out, requested);
    }
    out.push_back(255);
    return out;
}

// The request read from well-formed bytes; a test failure otherwise.
inline dhcp_request read_good(const bytes& datagram)
{
    dhcp_request request;
    std::string fault;
    EXPECT_TRUE(read_request(datagram, request, fault)) << fault;
    return request;
}

constexpr std::uint32_t address(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d)
{
    return std::uint32_t{a} << 24 | std::uint32_t{b} << 16 | std::uint32_t{c} << 8 | d;
}

constexpr std::uint32_t SERVER = address(192, 0, 2, 1);
constexpr std::uint32_t FIRST = address(192, 0, 2, 100);

} // namespace responder_support
