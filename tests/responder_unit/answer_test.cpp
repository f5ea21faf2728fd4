// What the responder does with each message: a table of exchanges, each a
// few messages from clients and the reply expected to the last one, and the
// pool that results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answer.h"
#include "responder_support.h"

namespace {

using namespace responder_support;

constexpr std::uint32_t OTHER_SERVER = address(192, 0, 2, 2);
const bytes OTHER_CLIENT = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x60};

struct exchange_case {
    const char* name;
    std::vector<bytes> earlier; // sent first, their answers not looked at
    bytes last;
    std::optional<std::uint8_t> reply_type; // nothing: no reply
    std::uint32_t yiaddr = 0;
    const char* reason_part = "";
};

void PrintTo(const exchange_case& c, std::ostream* out)
{
    *out << c.name;
}

class Exchange : public testing::TestWithParam<exchange_case> {
protected:
    responder_config config;
    lease_pool pool = make_pool(config.pool_first, config.pool_last);

    answer send(const bytes& datagram) { return answer_request(pool, config, read_good(datagram)); }
};

TEST_P(Exchange, GivesTheExpectedReply)
{
    const exchange_case& c = GetParam();
    for (const bytes& datagram : c.earlier)
        send(datagram);
    const answer result = send(c.last);
    EXPECT_NE(result.reason.find(c.reason_part), std::string::npos) << result.reason;
    if (!c.reply_type) {
        EXPECT_FALSE(result.reply) << result.reason;
        return;
    }
    ASSERT_TRUE(result.reply) << result.reason;
    EXPECT_EQ(result.reply->message_type, *c.reply_type);
    EXPECT_EQ(result.reply->yiaddr, c.yiaddr);
    EXPECT_EQ(result.reply->server_id, SERVER);
    if (*c.reply_type == DHCPNAK)
        EXPECT_FALSE(result.reply->lease_time);
    else
        EXPECT_EQ(result.reply->lease_time, 3600u);
}

const bytes DISCOVER = client_message(DHCPDISCOVER);
const bytes OTHER_DISCOVER = client_message(DHCPDISCOVER, 0, 0, OTHER_CLIENT);
const bytes REQUEST_FIRST = client_message(DHCPREQUEST, SERVER, FIRST);

// A message of `type` from the first client with `ciaddr`, and these option
// bytes between option 53 and End: the forms the helpers above do not write,
// such as an option 50 of 0.0.0.0.
bytes message_with(std::uint8_t type, std::uint32_t ciaddr, std::initializer_list<std::uint8_t> options)
{
    bytes out = with_options({53, 1, type}, fixed_part(1, ETHERNET, ciaddr));
    out.insert(out.end(), options);
    out.push_back(255);
    return out;
}

// RENEWING and REBINDING (RFC 2131 section 4.3.2): ciaddr holds the
// client's address, with no option 54; an option 50 of 0.0.0.0, or an
// option 54 of 0.0.0.0, names nothing, so ciaddr is still the address.
const bytes RENEW_ZERO_REQUESTED = message_with(DHCPREQUEST, FIRST, {50, 4, 0, 0, 0, 0});
const bytes RENEW_ZERO_BOTH = message_with(DHCPREQUEST, FIRST, {54, 4, 0, 0, 0, 0, 50, 4, 0, 0, 0, 0});

// The message with another htype.
bytes with_htype(bytes message, std::uint8_t htype)
{
    message[1] = htype;
    return message;
}

// The message, of hlen 6, with the ten bytes of chaddr past its address set.
bytes with_chaddr_tail(bytes message)
{
    for (std::size_t i = 28 + 6; i < 28 + 16; ++i)
        message[i] = 0xee;
    return message;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Exchange,
    testing::Values(
        exchange_case{"DiscoverGetsTheFirstAddress", {}, DISCOVER, DHCPOFFER, FIRST, "next free"},
        exchange_case{"SecondClientGetsTheNext", {DISCOVER}, OTHER_DISCOVER, DHCPOFFER, FIRST + 1},
        exchange_case{"RepeatedDiscoverGetsTheSameOffer", {DISCOVER, OTHER_DISCOVER}, DISCOVER, DHCPOFFER, FIRST,
                      "already holds"},
        exchange_case{"BoundClientIsOfferedItsAddress", {DISCOVER, REQUEST_FIRST, OTHER_DISCOVER}, DISCOVER,
                      DHCPOFFER, FIRST},
        exchange_case{"RequestForTheOfferIsAcked", {DISCOVER}, REQUEST_FIRST, DHCPACK, FIRST, "binding"},
        // A client is its htype and the hlen bytes of chaddr, nothing more.
        exchange_case{"ChaddrPastHlenIsNoPartOfTheClient", {DISCOVER}, with_chaddr_tail(REQUEST_FIRST), DHCPACK,
                      FIRST},
        exchange_case{"AnotherHtypeIsAnotherClient", {DISCOVER}, with_htype(DISCOVER, 6), DHCPOFFER, FIRST + 1},
        exchange_case{"AnotherHlenIsAnotherClient", {DISCOVER},
                      client_message(DHCPDISCOVER, 0, 0, {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x00}), DHCPOFFER,
                      FIRST + 1},
        exchange_case{"RequestAgainIsAckedAgain", {DISCOVER, REQUEST_FIRST}, REQUEST_FIRST, DHCPACK, FIRST},
        exchange_case{"RequestForAnotherAddressIsNaked", {DISCOVER},
                      client_message(DHCPREQUEST, SERVER, FIRST + 5), DHCPNAK, 0, "is not the address offered"},
        exchange_case{"RequestForAnotherClientsAddressIsNaked", {DISCOVER, OTHER_DISCOVER},
                      client_message(DHCPREQUEST, SERVER, FIRST + 1), DHCPNAK},
        exchange_case{"RequestWithoutOfferIsNaked", {}, REQUEST_FIRST, DHCPNAK, 0, "no address was offered"},
        exchange_case{"RequestWithNoAddressIsNaked", {DISCOVER}, client_message(DHCPREQUEST, SERVER, 0), DHCPNAK},
        exchange_case{"RequestForAnotherServerIsNotAnswered", {DISCOVER},
                      client_message(DHCPREQUEST, OTHER_SERVER, FIRST), std::nullopt, 0, "chose server 192.0.2.2"},
        // INIT-REBOOT: no server identifier (or 0.0.0.0, as a client line
        // without addresses writes it).
        exchange_case{"RebootWithTheBoundAddressIsAcked", {DISCOVER, REQUEST_FIRST},
                      client_message(DHCPREQUEST, 0, FIRST), DHCPACK, FIRST},
        exchange_case{"RebootWithAnotherAddressIsNaked", {DISCOVER, REQUEST_FIRST},
                      client_message(DHCPREQUEST, 0, FIRST + 3), DHCPNAK},
        exchange_case{"RebootOfAnUnknownClientIsNotAnswered", {}, client_message(DHCPREQUEST, 0, FIRST),
                      std::nullopt, 0, "no binding"},
        exchange_case{"ZeroServerIdIsLikeNone", {},
                      with_options({53, 1, 3, 54, 4, 0, 0, 0, 0, 50, 4, 192, 0, 2, 100, 255}), std::nullopt, 0,
                      "no binding"},
        // RENEWING: the address in ciaddr, no option 50.
        exchange_case{"RenewInCiaddrIsAcked", {DISCOVER, REQUEST_FIRST},
                      client_message(DHCPREQUEST, 0, 0, ETHERNET, FIRST), DHCPACK, FIRST},
        exchange_case{"RenewWithZeroRequestedAddressIsAcked", {DISCOVER, REQUEST_FIRST}, RENEW_ZERO_REQUESTED,
                      DHCPACK, FIRST, "binding 192.0.2.100 to this client"},
        exchange_case{"RenewWithZeroServerAndRequestedIsAcked", {DISCOVER, REQUEST_FIRST}, RENEW_ZERO_BOTH,
                      DHCPACK, FIRST, "binding 192.0.2.100 to this client"},
        // The server checks ciaddr (RFC 2131 section 4.3.2, REBINDING): an
        // address that is not the client's gets a NAK, and a client without
        // a binding here may hold one from another server.
        exchange_case{"RenewOfAnotherAddressIsNaked", {DISCOVER, REQUEST_FIRST},
                      message_with(DHCPREQUEST, FIRST + 1, {50, 4, 0, 0, 0, 0}), DHCPNAK, 0,
                      "refusing: 192.0.2.101 is not the address bound to this client: 192.0.2.100"},
        exchange_case{"RenewOfAnUnknownClientIsNotAnswered", {}, RENEW_ZERO_REQUESTED, std::nullopt, 0,
                      "no server identifier and no binding for this client"},
        // Option 50 comes before ciaddr when it names an address.
        exchange_case{"RequestedAddressComesBeforeCiaddr", {DISCOVER, REQUEST_FIRST},
                      message_with(DHCPREQUEST, FIRST, {50, 4, 192, 0, 2, 101}), DHCPNAK, 0,
                      "refusing: 192.0.2.101 is not the address bound to this client: 192.0.2.100"},
        // A DISCOVER may suggest an address (RFC 2131 section 4.3.1): the
        // offer is still the lowest free one.
        exchange_case{"DiscoverSuggestingAnAddressGetsTheLowestFree", {},
                      client_message(DHCPDISCOVER, 0, FIRST + 5), DHCPOFFER, FIRST,
                      "offering 192.0.2.100, the next free address"},
        // RFC 2131 section 4.3.3: option 50 names the declined address.
        exchange_case{"DeclineOfAnotherAddressIsNotAnswered", {DISCOVER},
                      client_message(DHCPDECLINE, SERVER, FIRST + 1), std::nullopt, 0,
                      "192.0.2.101 is not offered or bound to this client; nothing changes; no reply"},
        exchange_case{"ReleaseIsNotAnswered", {DISCOVER, REQUEST_FIRST},
                      client_message(DHCPRELEASE, SERVER, 0, ETHERNET, FIRST), std::nullopt, 0, "free again"},
        exchange_case{"DeclineIsNotAnswered", {DISCOVER}, client_message(DHCPDECLINE, 0, FIRST), std::nullopt, 0,
                      "will not be offered again"},
        exchange_case{"InformIsNotAnswered", {}, client_message(DHCPINFORM), std::nullopt, 0, "DHCPINFORM"},
        exchange_case{"OfferFromAClientIsNotAnswered", {}, client_message(DHCPOFFER), std::nullopt, 0,
                      "a server's message type"},
        exchange_case{"AckFromAClientIsNotAnswered", {}, client_message(DHCPACK), std::nullopt},
        exchange_case{"NakFromAClientIsNotAnswered", {}, client_message(DHCPNAK), std::nullopt}),
    [](const testing::TestParamInfo<exchange_case>& info) { return std::string(info.param.name); });

class Lifecycle : public testing::Test {
protected:
    responder_config config;
    lease_pool pool = make_pool(config.pool_first, config.pool_last);

    answer send(const bytes& datagram) { return answer_request(pool, config, read_good(datagram)); }
    std::uint32_t offered() { return send(DISCOVER).reply.value().yiaddr; }
};

TEST_F(Lifecycle, AReleasedAddressGoesToTheNextClient)
{
    offered();
    send(REQUEST_FIRST);
    send(client_message(DHCPRELEASE, SERVER, 0, ETHERNET, FIRST));
    EXPECT_EQ(send(OTHER_DISCOVER).reply->yiaddr, FIRST);
}

TEST_F(Lifecycle, AReleaseOfAnotherAddressChangesNothing)
{
    offered();
    send(REQUEST_FIRST);
    EXPECT_NE(send(client_message(DHCPRELEASE, SERVER, 0, ETHERNET, FIRST + 1)).reason.find("nothing changes"),
              std::string::npos);
    EXPECT_EQ(send(OTHER_DISCOVER).reply->yiaddr, FIRST + 1);
}

// An option 54 of 0.0.0.0 names no server, so the release is this server's.
TEST_F(Lifecycle, AReleaseWithAZeroServerIdentifierFreesTheAddress)
{
    offered();
    send(REQUEST_FIRST);
    EXPECT_EQ(send(message_with(DHCPRELEASE, FIRST, {54, 4, 0, 0, 0, 0})).reason,
              "192.0.2.100 is free again; no reply");
    EXPECT_EQ(send(OTHER_DISCOVER).reply->yiaddr, FIRST);
}

TEST_F(Lifecycle, AReleaseForAnotherServerChangesNothing)
{
    offered();
    send(REQUEST_FIRST);
    send(client_message(DHCPRELEASE, OTHER_SERVER, 0, ETHERNET, FIRST));
    EXPECT_EQ(send(OTHER_DISCOVER).reply->yiaddr, FIRST + 1);
}

TEST_F(Lifecycle, ADeclinedAddressIsSkippedForEveryone)
{
    offered();
    send(client_message(DHCPDECLINE, 0, FIRST));
    EXPECT_EQ(send(DISCOVER).reply->yiaddr, FIRST + 1);
    EXPECT_EQ(send(OTHER_DISCOVER).reply->yiaddr, FIRST + 2);
}

TEST_F(Lifecycle, ADeclineWithoutOption50DeclinesTheClientsAddress)
{
    offered();
    send(client_message(DHCPDECLINE));
    EXPECT_EQ(send(DISCOVER).reply->yiaddr, FIRST + 1);
}

// A decline that names another address than the client's own changes
// nothing: the client keeps its offer and the address named stays free.
TEST_F(Lifecycle, ADeclineOfAnotherAddressKeepsBothAddresses)
{
    offered();
    send(client_message(DHCPDECLINE, SERVER, FIRST + 1));
    EXPECT_EQ(send(DISCOVER).reply->yiaddr, FIRST);
    EXPECT_EQ(send(OTHER_DISCOVER).reply->yiaddr, FIRST + 1);
    EXPECT_TRUE(pool.declined.empty());
}

// Nor may a client decline the address offered to another client.
TEST_F(Lifecycle, ADeclineOfAnotherClientsAddressLeavesItsBinding)
{
    offered();
    send(OTHER_DISCOVER);
    send(client_message(DHCPDECLINE, SERVER, FIRST + 1));
    EXPECT_EQ(send(client_message(DHCPREQUEST, SERVER, FIRST + 1, OTHER_CLIENT)).reply->message_type, DHCPACK);
    EXPECT_EQ(send(REQUEST_FIRST).reply->message_type, DHCPACK);
}

// The client finds its bound address in use after the ACK (RFC 2131
// section 3.1, step 5): the binding goes and the address leaves the pool.
TEST_F(Lifecycle, ADeclineAfterTheAckTakesTheBoundAddressOut)
{
    offered();
    send(REQUEST_FIRST);
    EXPECT_EQ(send(client_message(DHCPDECLINE, SERVER, FIRST)).reason,
              "192.0.2.100 is declined and will not be offered again; no reply");
    EXPECT_EQ(pool.declined, std::vector<std::uint32_t>{FIRST});
    EXPECT_FALSE(send(RENEW_ZERO_REQUESTED).reply) << "no binding is left to renew";
    EXPECT_EQ(send(DISCOVER).reply->yiaddr, FIRST + 1);
}

// A released client is unknown again: its INIT-REBOOT or RENEWING request
// may be for another server, so it gets no reply.
TEST_F(Lifecycle, AReleasedClientIsNotAnsweredOnReboot)
{
    offered();
    send(REQUEST_FIRST);
    send(client_message(DHCPRELEASE, 0, 0, ETHERNET, FIRST));
    EXPECT_FALSE(send(client_message(DHCPREQUEST, 0, FIRST)).reply);
    EXPECT_FALSE(send(RENEW_ZERO_REQUESTED).reply);
    EXPECT_EQ(send(OTHER_DISCOVER).reply->yiaddr, FIRST) << "a release without option 54 frees the address";
}

// A DHCPINFORM (RFC 2131 section 4.3.5) from a configured client gets no
// reply here, and neither takes an address nor touches a binding.
TEST_F(Lifecycle, AnInformChangesNothing)
{
    offered();
    send(REQUEST_FIRST);
    const answer inform = send(message_with(DHCPINFORM, FIRST, {}));
    EXPECT_FALSE(inform.reply);
    EXPECT_EQ(inform.reason,
              "DHCPINFORM is not served: this responder hands out no other configuration; no reply");
    send(client_message(DHCPINFORM, 0, 0, OTHER_CLIENT, FIRST + 7));
    EXPECT_EQ(send(RENEW_ZERO_REQUESTED).reply->message_type, DHCPACK);
    EXPECT_EQ(send(OTHER_DISCOVER).reply->yiaddr, FIRST + 1);
}

TEST_F(Lifecycle, ChoosingAnotherServerWithdrawsTheOfferButNotABinding)
{
    offered();
    send(client_message(DHCPREQUEST, OTHER_SERVER, FIRST));
    EXPECT_EQ(send(OTHER_DISCOVER).reply->yiaddr, FIRST);
    send(client_message(DHCPREQUEST, SERVER, FIRST, OTHER_CLIENT));
    send(client_message(DHCPREQUEST, OTHER_SERVER, FIRST, OTHER_CLIENT));
    EXPECT_EQ(send(DISCOVER).reply->yiaddr, FIRST + 1);
}

TEST_F(Lifecycle, AFullPoolGetsNoOffer)
{
    config.pool_last = config.pool_first + 1;
    pool = make_pool(config.pool_first, config.pool_last);
    offered();
    send(OTHER_DISCOVER);
    const answer result = send(client_message(DHCPDISCOVER, 0, 0, {1, 2, 3, 4, 5, 6}));
    EXPECT_FALSE(result.reply);
    EXPECT_NE(result.reason.find("no free address"), std::string::npos);
}

TEST_F(Lifecycle, AFaultChangesTheReplyAndSaysSo)
{
    config.fault = fault_kind::no_sid;
    const answer result = send(DISCOVER);
    ASSERT_TRUE(result.reply);
    EXPECT_FALSE(result.reply->server_id);
    EXPECT_NE(result.reason.find("fault no-sid"), std::string::npos);
    // The pool changed as for the good reply.
    EXPECT_EQ(send(REQUEST_FIRST).reply->message_type, DHCPACK);
}

TEST_F(Lifecycle, TheSubnetMaskFaultLeavesANakGood)
{
    config.fault = fault_kind::subnet_mask;
    const answer offer = send(DISCOVER);
    ASSERT_TRUE(offer.reply);
    EXPECT_EQ(offer.reply->subnet_mask, 0xffffff00u);
    EXPECT_NE(offer.reason.find("(fault subnet-mask: "), std::string::npos) << offer.reason;
    const answer ack = send(REQUEST_FIRST);
    ASSERT_TRUE(ack.reply);
    EXPECT_EQ(ack.reply->subnet_mask, 0xffffff00u);
    // A NAK has no option 1 (RFC 2131 table 3), and its narration names no
    // fault, since none was applied.
    const answer nak = send(client_message(DHCPREQUEST, SERVER, FIRST + 1));
    ASSERT_TRUE(nak.reply);
    EXPECT_EQ(nak.reply->message_type, DHCPNAK);
    EXPECT_FALSE(nak.reply->subnet_mask);
    EXPECT_EQ(nak.reason, "refusing: 192.0.2.101 is not the address bound to this client: 192.0.2.100");
}

} // namespace
