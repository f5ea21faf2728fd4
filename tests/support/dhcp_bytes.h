// DHCP messages laid out by hand, byte by byte, never by the code under test:
// the helpers that the client's tests and the DHCP module's tests share.
#pragma once

#include <cstdint>

#include "gtest_helpers.h"

namespace dhcp_bytes {

using test_helpers::bytes;
using test_helpers::cat;
using test_helpers::hex;

// The 236-byte fixed part laid out by hand (RFC 2131 section 2):
//   [op][htype][hlen][hops][xid][secs][flags][ciaddr][yiaddr][siaddr][giaddr]
//   [chaddr 16][sname 64][file 128]
struct fixed_part {
    std::uint8_t op = 2;
    std::uint8_t htype = 1;
    std::uint8_t hlen = 6;
    std::uint8_t hops = 0;
    bytes xid = hex("0000002a");
    bytes secs = hex("0000");
    bytes flags = hex("0000");
    bytes ciaddr = hex("00000000");
    bytes yiaddr = hex("00000000");
    bytes siaddr = hex("00000000");
    bytes giaddr = hex("00000000");
    bytes chaddr = hex("0a1b2c3d4e5f");
    bytes after_chaddr = {}; // bytes that replace the start of sname and file
};

inline bytes fixed_bytes(const fixed_part& f)
{
    bytes out = {f.op, f.htype, f.hlen, f.hops};
    out = cat({out, f.xid, f.secs, f.flags, f.ciaddr, f.yiaddr, f.siaddr, f.giaddr, f.chaddr});
    out.resize(44, 0);
    out.insert(out.end(), f.after_chaddr.begin(), f.after_chaddr.end());
    out.resize(236, 0);
    return out;
}

inline const bytes COOKIE = hex("63825363");

} // namespace dhcp_bytes
