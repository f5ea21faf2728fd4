// Helpers shared by the client's unit tests: bytes written as hex text, the
// messages of the worked examples and of replies built by hand (never by the
// code under test), and standard output and standard error captured around a
// call.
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

#include "packet.h"
#include "dhcp_bytes.h"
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

using dhcp_bytes::COOKIE;
using dhcp_bytes::fixed_bytes;
using dhcp_bytes::fixed_part;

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

using test_helpers::capture_output;
using test_helpers::captured_output;
using test_helpers::label_name;

} // namespace client_test
