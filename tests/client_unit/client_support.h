// Helpers shared by the client's unit tests: bytes written as hex text, the
// messages of the worked examples and of replies built by hand (never by the
// code under test), the debug flag switched off around each test, and
// standard output and standard error captured around a call.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "flags.h"
#include "packet.h"
#include "gtest_helpers.h"

namespace client_test {

using test_helpers::bytes;
using test_helpers::cat;
using test_helpers::hex;

inline bytes zeros(std::size_t count) { return bytes(count, 0); }

// A script line MTYPE 1 42:0a1b2c3d4e5f, without addresses: an Ethernet
// client, xid 42.
inline message_fields ethernet_line(std::uint8_t mtype)
{
    message_fields fields;
    fields.mtype = mtype;
    fields.htype = 1;
    fields.hlen = 6;
    fields.xid = 42;
    fields.chaddr = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    return fields;
}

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

// The 244-byte DHCPDISCOVER of the line 1 1 42:0a1b2c3d4e5f.
inline bytes discover_example()
{
    fixed_part f;
    f.op = 1;
    return cat({fixed_bytes(f), COOKIE, hex("350101 ff")});
}

// The receive buffer as the exchange leaves it: `received` at its start,
// zeros behind, 576 bytes in all.
inline std::array<std::uint8_t, 576> receive_buffer_holding(const bytes& received)
{
    std::array<std::uint8_t, 576> buffer{};
    for (std::size_t i = 0; i < received.size() && i < buffer.size(); ++i)
        buffer[i] = received[i];
    return buffer;
}

// Every test of a fixture built on this one starts and ends with debug off.
class DebugOff : public testing::Test {
protected:
    void SetUp() override { debug = 0; }
    void TearDown() override { debug = 0; }
};

using test_helpers::capture_output;
using test_helpers::captured_output;
using test_helpers::label_name;

} // namespace client_test
