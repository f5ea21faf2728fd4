// Reading client datagrams: the fields and options of good ones, and a table
// of malformed ones, each refused with its reason and never read past its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "request.h"
#include "responder_support.h"

namespace {

using namespace responder_support;

TEST(ReadRequest, ReadsTheFieldsAndTheOptionsItActsOn)
{
    const bytes datagram = client_message(3, SERVER, address(192, 0, 2, 77), ETHERNET, address(10, 0, 0, 9));
    const dhcp_request request = read_good(datagram);
    EXPECT_EQ(request.op, 1);
    EXPECT_EQ(request.htype, 1);
    EXPECT_EQ(request.hlen, 6);
    EXPECT_EQ(request.xid, 42u);
    EXPECT_EQ(request.ciaddr, address(10, 0, 0, 9));
    EXPECT_EQ(bytes(request.chaddr.begin(), request.chaddr.begin() + 6), ETHERNET);
    EXPECT_EQ(request.message_type, 3);
    EXPECT_EQ(request.server_id, SERVER);
    EXPECT_EQ(request.requested_address, address(192, 0, 2, 77));
}

// hlen may be anything up to the 16 bytes of chaddr (17 is refused below),
// 0 included.
TEST(ReadRequest, HlenUpToTheWholeChaddrIsTaken)
{
    for (const bytes& chaddr : {bytes{}, bytes(16, 0xa5)}) {
        const dhcp_request request = read_good(client_message(1, 0, 0, chaddr));
        EXPECT_EQ(request.hlen, chaddr.size());
        EXPECT_EQ(bytes(request.chaddr.begin(), request.chaddr.begin() + static_cast<std::ptrdiff_t>(chaddr.size())),
                  chaddr);
    }
}

TEST(ReadRequest, AbsentOptionsHaveNoValue)
{
    const dhcp_request request = read_good(client_message(1));
    EXPECT_FALSE(request.server_id);
    EXPECT_FALSE(request.requested_address);
}

TEST(ReadRequest, PadIsSteppedOverAndOtherOptionsSkippedWhole)
{
    // Pad, a host name "ab" (12), a parameter request list (55), then 53.
    const dhcp_request request = read_good(with_options({0, 0, 12, 2, 'a', 'b', 55, 3, 1, 3, 6, 53, 1, 1, 255}));
    EXPECT_EQ(request.message_type, 1);
}

TEST(ReadRequest, EndEndsTheWalkAndWhatFollowsIsNotRead)
{
    // After End: a message type that would change the type, and a length
    // byte that would run far past the end.
    const dhcp_request request = read_good(with_options({53, 1, 1, 255, 53, 1, 7, 54, 200}));
    EXPECT_EQ(request.message_type, 1);
    EXPECT_FALSE(request.server_id);
}

TEST(ReadRequest, NoEndIsAcceptedWhenEveryOptionFits)
{
    EXPECT_EQ(read_good(with_options({53, 1, 8})).message_type, 8);
}

struct malformed_case {
    const char* name;
    bytes datagram;
    const char* fault;
};

void PrintTo(const malformed_case& c, std::ostream* out)
{
    *out << c.name;
}

bytes cut(bytes datagram, std::size_t length)
{
    datagram.resize(length);
    return datagram;
}

bytes with_cookie(std::uint32_t cookie)
{
    bytes out = fixed_part();
    put_u32(out, cookie);
    out.insert(out.end(), {53, 1, 1, 255});
    return out;
}

class MalformedRequest : public testing::TestWithParam<malformed_case> {};

TEST_P(MalformedRequest, IsRefusedWithItsReason)
{
    const malformed_case& c = GetParam();
    // Exactly the datagram's bytes, on the heap, so that a read past the end
    // is a read outside the allocation.
    const std::vector<std::uint8_t> datagram(c.datagram);
    dhcp_request request;
    std::string fault;
    EXPECT_FALSE(read_request(datagram, request, fault));
    EXPECT_EQ(fault, c.fault);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedRequest,
    testing::Values(
        malformed_case{"Empty", {}, "too short: 0 bytes, fewer than the 240 of the fixed part and the magic cookie"},
        malformed_case{"FixedPartOnly", fixed_part(),
                       "too short: 236 bytes, fewer than the 240 of the fixed part and the magic cookie"},
        malformed_case{"CookieCut", cut(client_message(1), 239),
                       "too short: 239 bytes, fewer than the 240 of the fixed part and the magic cookie"},
        malformed_case{"Reply", with_options({53, 1, 1, 255}, fixed_part(2)),
                       "op was 2; a client sends 1 (BOOTREQUEST)"},
        malformed_case{"OpZero", with_options({53, 1, 1, 255}, fixed_part(0)),
                       "op was 0; a client sends 1 (BOOTREQUEST)"},
        malformed_case{"HlenPastChaddr",
                       [] {
                           bytes out = client_message(1);
                           out[2] = 17;
                           return out;
                       }(),
                       "hlen was 17; chaddr holds at most 16 bytes"},
        malformed_case{"BadCookie", with_cookie(0x63538263), "magic cookie was 63538263; expected 63825363"},
        malformed_case{"ZeroCookie", with_cookie(0), "magic cookie was 00000000; expected 63825363"},
        malformed_case{"CookieAlone", with_options({}), "no DHCP message type option (53)"},
        malformed_case{"OnlyPadAndEnd", with_options({0, 0, 255}), "no DHCP message type option (53)"},
        malformed_case{"TypeAfterEnd", with_options({255, 53, 1, 1}), "no DHCP message type option (53)"},
        malformed_case{"NoLengthByte", with_options({53, 1, 1, 54}), "option 54 at offset 243 has no length byte"},
        malformed_case{"LengthPastEnd", with_options({53, 1, 1, 12, 5, 'a', 'b'}),
                       "option 12 at offset 243 has length 5 and runs past the end of the datagram"},
        malformed_case{"TypeDataMissing", with_options({53, 1}),
                       "option 53 at offset 240 has length 1 and runs past the end of the datagram"},
        malformed_case{"LengthOneShort", with_options({53, 1, 1, 50, 4, 192, 0, 2}),
                       "option 50 at offset 243 has length 4 and runs past the end of the datagram"},
        malformed_case{"TypeOfLengthTwo", with_options({53, 2, 1, 1, 255}), "option 53 has length 2; it must be 1"},
        malformed_case{"TypeOfLengthZero", with_options({53, 0, 53, 1, 1, 255}),
                       "option 53 has length 0; it must be 1"},
        malformed_case{"ServerIdOfLengthThree", with_options({53, 1, 3, 54, 3, 192, 0, 2, 255}),
                       "option 54 has length 3; it must be 4"},
        malformed_case{"RequestedOfLengthFive", with_options({53, 1, 3, 50, 5, 192, 0, 2, 1, 1, 255}),
                       "option 50 has length 5; it must be 4"},
        malformed_case{"TypeZero", with_options({53, 1, 0, 255}), "DHCP message type 0 is not one of 1 to 8"},
        malformed_case{"TypeNine", with_options({53, 1, 9, 255}), "DHCP message type 9 is not one of 1 to 8"}),
    [](const testing::TestParamInfo<malformed_case>& info) { return std::string(info.param.name); });

} // namespace
