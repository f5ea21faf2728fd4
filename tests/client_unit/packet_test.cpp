// The messages that the client builds: the worked examples byte for byte, the
// options each type calls for, and the growth of the buffer step by step.
#include <gtest/gtest.h>

#include "client_support.h"
#include "dhcp_message.h"
#include "packet.h"

using namespace client_test;

namespace {

// The worked example lines: MTYPE 1 42:0a1b2c3d4e5f 192.0.2.1 192.0.2.77.
message_fields example_line(std::uint8_t mtype)
{
    message_fields fields = ethernet_line(mtype);
    fields.sid = {192, 0, 2, 1};
    fields.reqid = {192, 0, 2, 77};
    return fields;
}

bytes request_fixed(std::uint8_t op = 1)
{
    fixed_part f;
    f.op = op;
    return fixed_bytes(f);
}

TEST(BuildPacket, DiscoverExampleHoldsByteForByte)
{
    const bytes built = build_packet(example_line(DHCPDISCOVER));
    ASSERT_EQ(built.size(), 244u);
    EXPECT_EQ(built, discover_example());
    // The offsets of the worked example, one by one.
    EXPECT_EQ(bytes(built.begin(), built.begin() + 8), hex("01010600 0000002a"));
    EXPECT_EQ(bytes(built.begin() + 28, built.begin() + 34), hex("0a1b2c3d4e5f"));
    EXPECT_EQ(bytes(built.begin() + 236, built.end()), hex("63825363 350101 ff"));
}

TEST(BuildPacket, RequestExampleCarriesServerAndRequestedAddress)
{
    const bytes built = build_packet(example_line(DHCPREQUEST));
    EXPECT_EQ(built, cat({request_fixed(), COOKIE, hex("350103 3604c0000201 3204c000024d ff")}));
    EXPECT_EQ(built.size(), 256u);
}

TEST(BuildPacket, ReleaseExampleNamesItsAddressInCiaddr)
{
    fixed_part f;
    f.op = 1;
    f.ciaddr = hex("c000024d");
    const bytes built = build_packet(example_line(DHCPRELEASE));
    EXPECT_EQ(built, cat({fixed_bytes(f), COOKIE, hex("350107 3604c0000201 ff")}));
    EXPECT_EQ(built.size(), 250u);
}

TEST(BuildPacket, RequestWithoutAddressesStillCarriesBothOptions)
{
    message_fields fields = example_line(DHCPREQUEST);
    fields.sid = {};
    fields.reqid = {};
    EXPECT_EQ(build_packet(fields), cat({request_fixed(), COOKIE, hex("350103 360400000000 320400000000 ff")}));
}

// Types 2, 4, 5 and 6 are built as a DHCPDISCOVER but for the type byte, the
// addresses of the line unused.
class OtherTypes : public testing::TestWithParam<std::uint8_t> {};

TEST_P(OtherTypes, BuildLikeADiscover)
{
    const std::uint8_t type = GetParam();
    const bytes built = build_packet(example_line(type));
    EXPECT_EQ(built, cat({request_fixed(), COOKIE, bytes{53, 1, type, 255}}));
}

INSTANTIATE_TEST_SUITE_P(Types, OtherTypes, testing::Values(DHCPOFFER, DHCPDECLINE, DHCPACK, DHCPNAK));

TEST(BuildPacket, ArcnetAddressIsOneByteThenZeros)
{
    message_fields fields = example_line(DHCPRELEASE);
    fields.htype = 7;
    fields.hlen = 1;
    fields.xid = 9;
    fields.chaddr = {0xff};
    fixed_part f;
    f.op = 1;
    f.htype = 7;
    f.hlen = 1;
    f.xid = hex("00000009");
    f.ciaddr = hex("c000024d");
    f.chaddr = hex("ff");
    EXPECT_EQ(build_packet(fields), cat({fixed_bytes(f), COOKIE, hex("350107 3604c0000201 ff")}));
}

TEST(BuildMessage, CopiesOnlyHlenBytesOfTheAddress)
{
    const bytes address = hex("0102030405060708090a0b0c0d0e0f10");
    bootp_header header;
    header.hops = 9; // cleared by the build
    build_message(header, BOOTREQUEST, 15, 2, 0xdeadbeef, address);
    const auto wire = encode_bootp_header(header);
    fixed_part f;
    f.op = 1;
    f.htype = 15;
    f.hlen = 2;
    f.xid = hex("deadbeef");
    f.chaddr = hex("0102");
    EXPECT_EQ(bytes(wire.begin(), wire.end()), fixed_bytes(f));
}

TEST(BootpHeader, ReadBackFromWireBytes)
{
    fixed_part f;
    f.hops = 3;
    f.secs = hex("0102");
    f.flags = hex("8000");
    f.yiaddr = hex("c0000264");
    const bootp_header header = read_bootp_header(fixed_bytes(f));
    EXPECT_EQ(header.op, 2);
    EXPECT_EQ(header.hops, 3);
    EXPECT_EQ(header.xid, 42u);
    EXPECT_EQ(header.secs, 0x0102);
    EXPECT_EQ(header.flags, 0x8000);
    EXPECT_EQ(header.yiaddr, (ipv4_address{192, 0, 2, 100}));
    EXPECT_EQ(header.chaddr[5], 0x5f);
}

TEST(BootpHeader, ShortMessageReadsAsIfZerosFollowed)
{
    const bootp_header header = read_bootp_header(hex("02 01 06"));
    EXPECT_EQ(header.op, 2);
    EXPECT_EQ(header.hlen, 6);
    EXPECT_EQ(header.xid, 0u);
    EXPECT_EQ(header.ciaddr, (ipv4_address{}));
}

TEST(AppendSteps, EachGrowsTheMessageByExactlyItsBytes)
{
    bytes message = hex("aa");
    append_cookie(message);
    EXPECT_EQ(message, hex("aa 63825363"));
    const std::uint8_t data[] = {1, 2, 3};
    append_option(message, 61, data);
    EXPECT_EQ(message, hex("aa 63825363 3d03010203"));
    append_option(message, OPTION_END, {});
    EXPECT_EQ(message, hex("aa 63825363 3d03010203 ff"));
}

} // namespace
