// Reply bytes: the good OFFER, ACK and NAK byte for byte, and each faulty
// kind changing the good reply in its one way.
#include <gtest/gtest.h>

#include <string>

#include "faults.h"
#include "reply.h"
#include "responder_support.h"

namespace {

using namespace responder_support;

constexpr std::uint32_t OFFERED = address(192, 0, 2, 100);

// The request the replies answer: a DISCOVER from 0a:1b:2c:3d:4e:5f, xid 42,
// with the broadcast flag, a hop count, secs, ciaddr and giaddr set, so that
// the test sees which fields are copied and which are cleared.
dhcp_request request_with_fields()
{
    bytes datagram = client_message(1, 0, 0, ETHERNET, address(10, 0, 0, 9));
    datagram[3] = 2;                         // hops
    datagram[8] = 0x01;                      // secs
    datagram[10] = 0x80;                     // flags: broadcast
    datagram[24] = 10, datagram[27] = 1;     // giaddr 10.0.0.1
    datagram[44] = 's', datagram[108] = 'f'; // sname, file
    return read_good(datagram);
}

// The reply expected, by hand: op 2, htype 1, hlen 6, hops 0, xid 42,
// secs 0, the broadcast flag, yiaddr, the request's giaddr (RFC 2131 table
// 3), chaddr; then the cookie and options.
bytes expected_reply(std::uint32_t yiaddr, std::initializer_list<std::uint8_t> options)
{
    bytes out = {2, 1, 6, 0, 0, 0, 0, 42, 0, 0, 0x80, 0, 0, 0, 0, 0};
    put_u32(out, yiaddr);
    out.resize(24, 0);
    put_u32(out, address(10, 0, 0, 1));
    out.resize(28, 0);
    out.insert(out.end(), ETHERNET.begin(), ETHERNET.end());
    out.resize(236, 0);
    out.insert(out.end(), {0x63, 0x82, 0x53, 0x63});
    out.insert(out.end(), options);
    return out;
}

struct reply_case {
    const char* name;
    reply_fields fields;
    bytes expected;
};

void PrintTo(const reply_case& c, std::ostream* out)
{
    *out << c.name;
}

reply_fields faulty(fault_kind kind, std::uint8_t type)
{
    reply_fields fields = plan_reply(type, type == DHCPNAK ? 0 : OFFERED, SERVER, 3600);
    apply_fault(kind, fields);
    return fields;
}

bytes with_giaddr(bytes reply)
{
    reply[24] = 192, reply[25] = 0, reply[26] = 2, reply[27] = 254;
    return reply;
}

bytes with_cookie(bytes reply, std::initializer_list<std::uint8_t> cookie)
{
    std::copy(cookie.begin(), cookie.end(), reply.begin() + 236);
    return reply;
}

bytes cut(bytes reply, std::size_t length)
{
    reply.resize(length);
    return reply;
}

const bytes OFFER = expected_reply(OFFERED, {53, 1, 2, 54, 4, 192, 0, 2, 1, 51, 4, 0, 0, 0x0e, 0x10, 255});

class ReplyBytes : public testing::TestWithParam<reply_case> {};

TEST_P(ReplyBytes, AreExactlyTheExpectedOnes)
{
    EXPECT_EQ(build_reply(request_with_fields(), GetParam().fields), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyBytes,
    testing::Values(
        reply_case{"Offer", plan_reply(DHCPOFFER, OFFERED, SERVER, 3600), OFFER},
        reply_case{"Ack", plan_reply(DHCPACK, OFFERED, SERVER, 3600),
                   expected_reply(OFFERED, {53, 1, 5, 54, 4, 192, 0, 2, 1, 51, 4, 0, 0, 0x0e, 0x10, 255})},
        // A NAK carries no address and no lease, whatever it is given.
        reply_case{"Nak", plan_reply(DHCPNAK, OFFERED, SERVER, 3600),
                   expected_reply(0, {53, 1, 6, 54, 4, 192, 0, 2, 1, 255})},
        reply_case{"Pad", faulty(fault_kind::pad, DHCPOFFER),
                   expected_reply(OFFERED, {53, 1, 2, 0, 54, 4, 192, 0, 2, 1, 51, 4, 0, 0, 0x0e, 0x10, 255})},
        reply_case{"SubnetMask", faulty(fault_kind::subnet_mask, DHCPOFFER),
                   expected_reply(OFFERED, {53, 1, 2, 54, 4, 192, 0, 2, 1, 51, 4, 0, 0, 0x0e, 0x10, 1, 4, 255, 255,
                                            255, 0, 255})},
        reply_case{"SubnetMaskInAck", faulty(fault_kind::subnet_mask, DHCPACK),
                   expected_reply(OFFERED, {53, 1, 5, 54, 4, 192, 0, 2, 1, 51, 4, 0, 0, 0x0e, 0x10, 1, 4, 255, 255,
                                            255, 0, 255})},
        // RFC 2131 table 3 allows a NAK no option 1: the NAK goes out good.
        reply_case{"SubnetMaskNotInNak", faulty(fault_kind::subnet_mask, DHCPNAK),
                   expected_reply(0, {53, 1, 6, 54, 4, 192, 0, 2, 1, 255})},
        reply_case{"Relay", faulty(fault_kind::relay, DHCPOFFER), with_giaddr(OFFER)},
        reply_case{"NakLeaseFromOffer", faulty(fault_kind::nak_lease, DHCPOFFER),
                   expected_reply(0, {53, 1, 6, 54, 4, 192, 0, 2, 1, 51, 4, 0, 0, 0x0e, 0x10, 255})},
        reply_case{"NakLeaseFromNak", faulty(fault_kind::nak_lease, DHCPNAK),
                   expected_reply(0, {53, 1, 6, 54, 4, 192, 0, 2, 1, 51, 4, 0, 0, 0x0e, 0x10, 255})},
        reply_case{"NoSid", faulty(fault_kind::no_sid, DHCPOFFER),
                   expected_reply(OFFERED, {53, 1, 2, 51, 4, 0, 0, 0x0e, 0x10, 255})},
        reply_case{"BadCookie", faulty(fault_kind::bad_cookie, DHCPOFFER), with_cookie(OFFER, {0x63, 0x53, 0x82, 0x63})},
        reply_case{"Short", faulty(fault_kind::short_reply, DHCPOFFER), cut(OFFER, 238)}),
    [](const testing::TestParamInfo<reply_case>& info) { return std::string(info.param.name); });

TEST(ReplyBytes, AnOfferIs256BytesAndANak250)
{
    const dhcp_request request = read_good(client_message(1));
    EXPECT_EQ(build_reply(request, plan_reply(DHCPOFFER, OFFERED, SERVER, 3600)).size(), 256u);
    EXPECT_EQ(build_reply(request, plan_reply(DHCPNAK, 0, SERVER, 3600)).size(), 250u);
}

TEST(ReplyBytes, GiaddrIsTheRequestsAndTheRelayFaultReplacesIt)
{
    for (const std::uint32_t giaddr : {address(0, 0, 0, 0), address(198, 51, 100, 7)}) {
        bytes datagram = client_message(1);
        datagram[24] = static_cast<std::uint8_t>(giaddr >> 24), datagram[25] = static_cast<std::uint8_t>(giaddr >> 16);
        datagram[26] = static_cast<std::uint8_t>(giaddr >> 8), datagram[27] = static_cast<std::uint8_t>(giaddr);
        const dhcp_request request = read_good(datagram);
        for (const std::uint8_t type : {DHCPOFFER, DHCPACK, DHCPNAK}) {
            const bytes good = build_reply(request, plan_reply(type, OFFERED, SERVER, 3600));
            EXPECT_EQ(bytes(good.begin() + 24, good.begin() + 28), bytes(datagram.begin() + 24, datagram.begin() + 28));
            const bytes relayed = build_reply(request, faulty(fault_kind::relay, type));
            EXPECT_EQ(bytes(relayed.begin() + 24, relayed.begin() + 28), (bytes{192, 0, 2, 254}));
        }
    }
}

TEST(ReplyBytes, ShortHardwareAddressesAreCopiedWithTheirLength)
{
    // ARCNET: hlen 1.
    const dhcp_request request = read_good(client_message(1, 0, 0, {0x7f}));
    const bytes reply = build_reply(request, plan_reply(DHCPOFFER, OFFERED, SERVER, 3600));
    EXPECT_EQ(reply[2], 1);
    EXPECT_EQ(reply[28], 0x7f);
    EXPECT_EQ(bytes(reply.begin() + 29, reply.begin() + 44), bytes(15, 0));
}

struct name_case {
    const char* name;
    fault_kind kind;
};

class FaultNames : public testing::TestWithParam<name_case> {};

TEST_P(FaultNames, ReadBackToTheirKind)
{
    EXPECT_EQ(find_fault(GetParam().name), GetParam().kind);
    EXPECT_STREQ(fault_name(GetParam().kind), GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(Cases, FaultNames,
                         testing::Values(name_case{"pad", fault_kind::pad},
                                         name_case{"subnet-mask", fault_kind::subnet_mask},
                                         name_case{"relay", fault_kind::relay},
                                         name_case{"nak-lease", fault_kind::nak_lease},
                                         name_case{"no-sid", fault_kind::no_sid},
                                         name_case{"bad-cookie", fault_kind::bad_cookie},
                                         name_case{"short", fault_kind::short_reply}));

TEST(FaultNames, OtherTextIsNoFault)
{
    EXPECT_FALSE(find_fault(""));
    EXPECT_FALSE(find_fault("Pad"));
    EXPECT_FALSE(find_fault("short-reply"));
}

} // namespace
