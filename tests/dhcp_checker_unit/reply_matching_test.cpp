// Matching the server's datagrams to the battery's exchanges: by xid,
// chaddr and the type that answers the request, whatever the order of
// arrival, and what becomes of copies, second datagrams, late replies and
// replies where silence was due.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checker_support.h"
#include "reply_matching.h"

namespace {

using namespace checker_test;

// [53 1 type] [54 4 192.0.2.1] [51 4 3600] [255], and a NAK's [53 1 6] [54 4 ...] [255]
const bytes OFFER = hex("350102 3604c0000201 330400000e10 ff");
const bytes ACK = hex("350105 3604c0000201 330400000e10 ff");
const bytes NAK = hex("350106 3604c0000201 ff");

// The fixed part of a reply with `xid` to client `client`.
fixed_part to_client(int client, const char* xid)
{
    fixed_part f;
    f.xid = hex(xid);
    f.chaddr = hex("0200000000" + std::string(client < 10 ? "0" : "") + std::to_string(client));
    return f;
}

received_reply datagram(const bytes& data)
{
    received_reply got;
    got.arrived = true;
    got.length = data.size();
    got.bytes = data;
    return got;
}

received_reply reply_of(const bytes& options, int client, const char* xid)
{
    return datagram(reply_with(options, to_client(client, xid)));
}

sent_exchange exchange_of(const char* label, std::uint8_t request, int client, std::uint32_t xid, bool due,
                          double sent_at)
{
    sent_exchange exchange;
    exchange.label = label;
    exchange.request = request;
    exchange.client = client;
    exchange.xid = xid;
    exchange.chaddr[0] = 2;
    exchange.chaddr[5] = static_cast<std::uint8_t>(client);
    exchange.reply_due = due;
    exchange.sent_at = sent_at;
    return exchange;
}

// The battery's first five messages as sent, each wait over: C1's DISCOVER
// and its SELECTING REQUEST share xid 0x2a0001; C1's second DISCOVER; C2's
// DISCOVER and REQUEST share 0x2a0003.
exchange_log first_five()
{
    exchange_log log;
    log.reply_wait = "4";
    const sent_exchange sent[] = {
        exchange_of("offer", DHCPDISCOVER, 1, 0x2a0001, true, 0.0),
        exchange_of("ack", DHCPREQUEST, 1, 0x2a0001, true, 1.0),
        exchange_of("offer again", DHCPDISCOVER, 1, 0x2a0002, true, 2.0),
        exchange_of("c2 offer", DHCPDISCOVER, 2, 0x2a0003, true, 3.0),
        exchange_of("c2 ack", DHCPREQUEST, 2, 0x2a0003, true, 4.0),
    };
    for (const sent_exchange& exchange : sent)
        close_wait(log, open_exchange(log, exchange));
    return log;
}

struct find_case {
    const char* label;
    received_reply got;
    std::optional<std::size_t> exchange;
};

class FindExchange : public testing::TestWithParam<find_case> {};

TEST_P(FindExchange, ByXidChaddrAndTheTypeThatAnswers)
{
    EXPECT_EQ(find_exchange(first_five(), GetParam().got), GetParam().exchange);
}

bytes cut(bytes data, std::size_t length)
{
    data.resize(length);
    return data;
}

// clang-format off
const find_case find_cases[] = {
    // Of two exchanges that share xid and client, the one whose request the
    // type answers: an OFFER the DISCOVER, an ACK or a NAK the REQUEST.
    {"OfferToTheDiscover", reply_of(OFFER, 1, "002a0001"), 0},
    {"AckToTheRequestOfTheSameXid", reply_of(ACK, 1, "002a0001"), 1},
    {"NakToTheRequestOfTheSameXid", reply_of(NAK, 1, "002a0001"), 1},
    {"OfferOfAnotherXid", reply_of(OFFER, 1, "002a0002"), 2},
    {"LateOfferOfC2", reply_of(OFFER, 2, "002a0003"), 3},
    // An ACK to a DISCOVER that no REQUEST shares: the latest of its xid.
    {"AckToALoneDiscover", reply_of(ACK, 1, "002a0002"), 2},
    // A malformed datagram has no type: the latest of its xid.
    {"MalformedOfASharedXid", datagram(cat({fixed_bytes(to_client(1, "002a0001")), hex("63538263"), OFFER})), 1},
    {"NoTypeOfASharedXid", reply_of(hex("3604c0000201 ff"), 2, "002a0003"), 4},
    // A wrong chaddr on a known xid stays with that xid's exchanges.
    {"WrongChaddrKnownXid", reply_of(OFFER, 5, "002a0002"), 2},
    {"UnknownXid", reply_of(OFFER, 1, "002a0009"), std::nullopt},
    {"XidOfAnotherClientsExchangeOnly", reply_of(OFFER, 1, "002a0004"), std::nullopt},
    // Up to the end of chaddr the fields are there; shorter has no xid.
    {"CutAfterChaddr", datagram(cut(reply_with(OFFER, to_client(1, "002a0002")), 44)), 2},
    {"CutInsideChaddr", datagram(cut(reply_with(OFFER, to_client(1, "002a0002")), 43)), std::nullopt},
    {"Empty", datagram({}), std::nullopt},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(ReplyMatching, FindExchange, testing::ValuesIn(find_cases), test_helpers::label_name{});

TEST(ReplyMatching, ChaddrChoosesAmongExchangesOfOneXid)
{
    exchange_log log;
    close_wait(log, open_exchange(log, exchange_of("one", DHCPDISCOVER, 1, 7, true, 0)));
    close_wait(log, open_exchange(log, exchange_of("two", DHCPDISCOVER, 2, 7, true, 0)));
    EXPECT_EQ(find_exchange(log, reply_of(OFFER, 1, "00000007")), 0u);
    EXPECT_EQ(find_exchange(log, reply_of(OFFER, 2, "00000007")), 1u);
    EXPECT_EQ(find_exchange(log, reply_of(OFFER, 3, "00000007")), 1u);
}

// The waiting exchange gets its reply; what comes after it for the same
// exchange is set aside with a note, never taken as the next reply.
TEST(ReplyMatching, CopyAndSecondDatagramAreSetAsideWithANote)
{
    exchange_log log;
    const std::size_t offer = open_exchange(log, exchange_of("offer", DHCPDISCOVER, 1, 0x2a0001, true, 0.0));
    const received_reply first = reply_of(OFFER, 1, "002a0001");
    placed got = place_datagram(log, first, 0.02);
    EXPECT_EQ(got.what, placing::reply);
    EXPECT_EQ(got.exchange, offer);
    EXPECT_EQ(got.note, "");
    close_wait(log, offer);

    const std::size_t ack = open_exchange(log, exchange_of("ack", DHCPREQUEST, 1, 0x2a0001, true, 0.03));
    got = place_datagram(log, first, 0.12);
    EXPECT_EQ(got.what, placing::copy);
    EXPECT_EQ(got.exchange, offer);
    EXPECT_EQ(got.note, "set aside a copy of the DHCPOFFER for C1, 0.10 s after the first");

    fixed_part other = to_client(1, "002a0001");
    other.yiaddr = hex("c0000265");
    got = place_datagram(log, datagram(reply_with(OFFER, other)), 0.52);
    EXPECT_EQ(got.what, placing::second);
    EXPECT_EQ(got.exchange, offer);
    EXPECT_EQ(got.note, "set aside a different DHCPOFFER for C1, 0.50 s after the first");
    EXPECT_FALSE(log.sent[ack].first) << "the REQUEST is still waiting for its own reply";

    got = place_datagram(log, reply_of(ACK, 1, "002a0001"), 0.6);
    EXPECT_EQ(got.what, placing::reply);
    EXPECT_EQ(got.exchange, ack);
    close_wait(log, ack);
    got = place_datagram(log, reply_of(NAK, 1, "002a0001"), 0.7);
    EXPECT_EQ(got.what, placing::second);
    EXPECT_EQ(got.note, "set aside a different DHCPNAK for C1, 0.10 s after the first");
    got = place_datagram(log, datagram(cat({fixed_bytes(to_client(1, "002a0001")), hex("63538263")})), 0.8);
    EXPECT_EQ(got.note, "set aside a different 240-byte datagram for C1, 0.20 s after the first");
}

// A reply after its exchange's wait is late, whichever exchange waits when
// it comes: C2's late ACK while C1's INIT-REBOOT REQUEST waits is C2's.
TEST(ReplyMatching, LateReplyIsNotedAndLeavesTheWaitingExchangeWaiting)
{
    exchange_log log = first_five();
    const std::size_t nak = open_exchange(log, exchange_of("nak", DHCPREQUEST, 1, 0x2a0004, true, 5.0));
    placed got = place_datagram(log, reply_of(ACK, 2, "002a0003"), 5.84);
    EXPECT_EQ(got.what, placing::late);
    EXPECT_EQ(got.exchange, 4u);
    EXPECT_EQ(got.note, "the DHCPACK for C2 came 1.84 s after its DHCPREQUEST, after the wait of 4 s (-w)");
    EXPECT_FALSE(log.sent[nak].first);
    // A copy of the late one is a copy, and the first offer's late OFFER is
    // the offer's.
    EXPECT_EQ(place_datagram(log, reply_of(ACK, 2, "002a0003"), 5.9).what, placing::copy);
    got = place_datagram(log, reply_of(OFFER, 1, "002a0001"), 6.0);
    EXPECT_EQ(got.exchange, 0u);
    EXPECT_EQ(got.note, "the DHCPOFFER for C1 came 6.00 s after its DHCPDISCOVER, after the wait of 4 s (-w)");
    EXPECT_EQ(place_datagram(log, reply_of(NAK, 1, "002a0004"), 6.1).what, placing::reply);
    EXPECT_TRUE(log.sent[nak].first);
}

// A datagram of an xid that no message had is the reply of the exchange that
// waits, so that a wrong xid is judged as one; with none waiting, or one
// that has its reply, it is set aside.
TEST(ReplyMatching, DatagramOfNoExchangeIsTheWaitingOnesReply)
{
    exchange_log log = first_five();
    const received_reply stray = reply_of(OFFER, 1, "12345678");
    placed got = place_datagram(log, stray, 6.0);
    EXPECT_EQ(got.what, placing::no_match);
    EXPECT_EQ(got.exchange, std::nullopt);
    EXPECT_EQ(got.note, "set aside 256 bytes that belong to no exchange (xid 0x12345678)");
    EXPECT_EQ(place_datagram(log, datagram(hex("0102")), 6.1).note, "set aside 2 bytes that belong to no exchange");

    const std::size_t nak = open_exchange(log, exchange_of("nak", DHCPREQUEST, 1, 0x2a0004, true, 6.2));
    got = place_datagram(log, stray, 6.3);
    EXPECT_EQ(got.what, placing::reply);
    EXPECT_EQ(got.exchange, nak);
    EXPECT_EQ(place_datagram(log, reply_of(NAK, 1, "002a0005"), 6.4).what, placing::no_match);
    // The same datagram again is the copy of the one the exchange took, even
    // after its wait, and never the next exchange's reply.
    close_wait(log, nak);
    open_exchange(log, exchange_of("unknown client", DHCPREQUEST, 4, 0x2a0005, false, 6.45));
    got = place_datagram(log, stray, 6.5);
    EXPECT_EQ(got.what, placing::copy);
    EXPECT_EQ(got.exchange, nak);
    EXPECT_EQ(got.note, "set aside a copy of the DHCPOFFER for C1, 0.20 s after the first");
}

// Where silence is due, the first datagram of the exchange breaks it, when
// it comes; it gets no note, its rule says when it came.
TEST(ReplyMatching, DatagramWhereSilenceIsDueIsKeptForItsRule)
{
    exchange_log log = first_five();
    const std::size_t quiet = open_exchange(log, exchange_of("c3 other server", DHCPREQUEST, 3, 0x2a0006, false, 7.0));
    close_wait(log, quiet);
    const std::size_t decline = open_exchange(log, exchange_of("decline", DHCPDECLINE, 2, 0x2a0007, false, 8.0));
    placed got = place_datagram(log, reply_of(ACK, 3, "002a0006"), 8.52);
    EXPECT_EQ(got.what, placing::silence);
    EXPECT_EQ(got.exchange, quiet);
    EXPECT_EQ(got.note, "");
    EXPECT_FALSE(log.sent[decline].first);
    EXPECT_EQ(first_came(log.sent[quiet]), "1.52 s after the DHCPREQUEST");
    EXPECT_EQ(first_came(log.sent[decline]), "");
    // While the DECLINE waits, any datagram of its xid, or of none, is its.
    got = place_datagram(log, reply_of(OFFER, 9, "abcdef01"), 8.6);
    EXPECT_EQ(got.what, placing::reply);
    EXPECT_EQ(got.exchange, decline);
    EXPECT_EQ(first_came(log.sent[decline]), "0.60 s after the DHCPDECLINE");
}

} // namespace
