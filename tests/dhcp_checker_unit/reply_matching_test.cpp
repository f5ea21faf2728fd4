// Matching the server's datagrams to the battery's exchanges: the waiting
// exchange's chaddr first, then xid, chaddr and the type that answers the
// request, whatever the order of arrival; what becomes of copies, second
// datagrams, late replies and replies where silence is due; and what was set
// aside during a wait that ends with no reply.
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
    read_received(got);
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

// A log whose REQUEST of an xid was sent before the DISCOVER of that xid:
// the type still decides, not the order (an ACK is the earlier REQUEST's).
TEST(ReplyMatching, RequestSentBeforeItsDiscoverStillTakesTheAck)
{
    exchange_log log;
    close_wait(log, open_exchange(log, exchange_of("request", DHCPREQUEST, 1, 0x2a0001, true, 0)));
    close_wait(log, open_exchange(log, exchange_of("discover", DHCPDISCOVER, 1, 0x2a0001, true, 1)));
    EXPECT_EQ(find_exchange(log, reply_of(ACK, 1, "002a0001")), 0u);
    EXPECT_EQ(find_exchange(log, reply_of(NAK, 1, "002a0001")), 0u);
    EXPECT_EQ(find_exchange(log, reply_of(OFFER, 1, "002a0001")), 1u);
    EXPECT_EQ(find_exchange(log, reply_of(hex("3604c0000201 ff"), 1, "002a0001")), 1u);
    // Placed late, each with its own exchange.
    EXPECT_EQ(place_datagram(log, reply_of(ACK, 1, "002a0001"), 2.0).exchange, 0u);
    EXPECT_EQ(place_datagram(log, reply_of(OFFER, 1, "002a0001"), 2.1).exchange, 1u);
}

// A DHCPDISCOVER with no reply, then a REQUEST of its xid waiting: an OFFER
// of that xid is the DISCOVER's, late, and the REQUEST waits on; its ACK is
// its reply.
TEST(ReplyMatching, OfferOfASharedXidIsTheDiscoversWhileTheRequestWaits)
{
    exchange_log log;
    close_wait(log, open_exchange(log, exchange_of("offer", DHCPDISCOVER, 1, 0x2a0001, true, 0)));
    const std::size_t ack = open_exchange(log, exchange_of("ack", DHCPREQUEST, 1, 0x2a0001, true, 1));
    placed got = place_datagram(log, reply_of(OFFER, 1, "002a0001"), 1.1);
    EXPECT_EQ(got.what, placing::late);
    EXPECT_EQ(got.exchange, 0u);
    EXPECT_FALSE(log.sent[ack].first);
    got = place_datagram(log, reply_of(ACK, 1, "002a0001"), 1.2);
    EXPECT_EQ(got.what, placing::reply);
    EXPECT_EQ(got.exchange, ack);
}

// The battery's first five exchanges, each with its reply as it came, and
// `next` sent after them, waiting.
exchange_log answered_five(const sent_exchange& next)
{
    exchange_log log = first_five();
    const received_reply replies[] = {reply_of(OFFER, 1, "002a0001"), reply_of(ACK, 1, "002a0001"),
                                      reply_of(OFFER, 1, "002a0002"), reply_of(OFFER, 2, "002a0003"),
                                      reply_of(ACK, 2, "002a0003")};
    for (std::size_t i = 0; i < log.sent.size(); ++i) {
        log.sent[i].first = replies[i];
        log.sent[i].first_at = log.sent[i].sent_at + 0.01;
    }
    open_exchange(log, next);
    return log;
}

struct waiting_case {
    const char* label;
    received_reply got;
    placing what;
    std::size_t exchange;
};

// While C1's INIT-REBOOT REQUEST (xid 0x2a0004) waits, what carries C1's
// chaddr is its reply whatever its xid and type, unless it repeats a reply
// taken or answers an earlier exchange of C1 still without reply.
// clang-format off
const waiting_case waiting_cases[] = {
    {"OwnNak", reply_of(NAK, 1, "002a0004"), placing::reply, 5},
    // The relay that gave C1's NAK the xid of C2's DISCOVER.
    {"NakWithTheXidOfC2", reply_of(NAK, 1, "002a0003"), placing::reply, 5},
    {"NakWithAnUnknownXid", reply_of(NAK, 1, "12345678"), placing::reply, 5},
    {"OfferWithTheFirstXid", reply_of(hex("350102 3604c0000201 330400000e10 0104ffffff00 ff"), 1, "002a0001"),
     placing::reply, 5},
    {"AckOfTheSelectingXid", reply_of(hex("350105 3604c0000201 ff"), 1, "002a0001"), placing::reply, 5},
    {"Malformed", datagram(cat({fixed_bytes(to_client(1, "002a0001")), hex("63538263")})), placing::reply, 5},
    {"CopyOfTheFirstOffer", reply_of(OFFER, 1, "002a0001"), placing::copy, 0},
    {"CopyOfTheAck", reply_of(ACK, 1, "002a0001"), placing::copy, 1},
    // Another client's datagrams stay with that client's exchanges.
    {"SecondAckOfC2", reply_of(NAK, 2, "002a0003"), placing::second, 4},
    {"WrongChaddrOwnXid", reply_of(NAK, 5, "002a0004"), placing::reply, 5},
    {"NoClientNoXid", reply_of(NAK, 7, "77777777"), placing::reply, 5},
    {"TooShortForAChaddr", datagram(hex("0201060000")), placing::reply, 5},
};
// clang-format on

class WhileC1Waits : public testing::TestWithParam<waiting_case> {};

TEST_P(WhileC1Waits, DatagramOfItsChaddrIsItsReply)
{
    const waiting_case& c = GetParam();
    exchange_log log = answered_five(exchange_of("nak", DHCPREQUEST, 1, 0x2a0004, true, 5.0));
    const placed got = place_datagram(log, c.got, 5.1);
    EXPECT_EQ(got.what, c.what);
    EXPECT_EQ(got.exchange, c.exchange);
    EXPECT_EQ(log.sent[5].first.has_value(), c.what == placing::reply);
    EXPECT_EQ(got.note.empty(), c.what == placing::reply) << got.note;
}

INSTANTIATE_TEST_SUITE_P(ReplyMatching, WhileC1Waits, testing::ValuesIn(waiting_cases), test_helpers::label_name{});

// A server with one fixed xid: its second OFFER to C1 repeats the first byte
// for byte. It is set aside when it comes, and judged as the reply at the
// end of the wait, with why it was set aside; its time is when it came.
TEST(ReplyMatching, CopyForTheWaitingClientIsItsReplyAtTheEndOfTheWait)
{
    exchange_log log;
    const std::size_t offer = open_exchange(log, exchange_of("offer", DHCPDISCOVER, 1, 0x2a0001, true, 0.0));
    const received_reply first = reply_of(OFFER, 1, "002a0001");
    EXPECT_EQ(place_datagram(log, first, 0.02).what, placing::reply);
    EXPECT_EQ(close_wait(log, offer), "");

    const std::size_t again = open_exchange(log, exchange_of("offer again", DHCPDISCOVER, 1, 0x2a0002, true, 0.5));
    placed got = place_datagram(log, first, 0.52);
    EXPECT_EQ(got.what, placing::copy);
    EXPECT_EQ(got.exchange, offer);
    EXPECT_EQ(got.note, "set aside a copy of the DHCPOFFER for C1, 0.50 s after the first");
    EXPECT_FALSE(log.sent[again].first) << "the wait goes on";
    // Another client's datagram is not C1's.
    EXPECT_EQ(place_datagram(log, reply_of(OFFER, 2, "002a0009"), 0.6).what, placing::reply);
    log.sent[again].first.reset();
    EXPECT_EQ(close_wait(log, again),
              "judged as the offer again's reply: the only datagram for C1 in this wait carries the xid of C1's "
              "first DISCOVER and repeats its reply byte for byte");
    ASSERT_TRUE(log.sent[again].first);
    EXPECT_EQ(log.sent[again].first->bytes, first.bytes);
    EXPECT_NEAR(first_delay(log.sent[again]), 0.02, 1e-9);
    EXPECT_EQ(close_wait(log, again), "") << "taken once";
}

// An OFFER in answer to the SELECTING REQUEST, the same bytes as the first:
// it carries the REQUEST's own xid, so the note names the reply it repeats.
// A different one is the REQUEST's reply at once.
TEST(ReplyMatching, OfferToTheRequestIsTheRequestsReply)
{
    exchange_log log;
    const std::size_t offer = open_exchange(log, exchange_of("offer", DHCPDISCOVER, 1, 0x2a0001, true, 0.0));
    const received_reply first = reply_of(OFFER, 1, "002a0001");
    place_datagram(log, first, 0.01);
    close_wait(log, offer);
    std::size_t ack = open_exchange(log, exchange_of("ack", DHCPREQUEST, 1, 0x2a0001, true, 0.1));
    EXPECT_EQ(place_datagram(log, first, 0.11).what, placing::copy);
    EXPECT_EQ(place_datagram(log, first, 0.12).what, placing::copy);
    EXPECT_EQ(close_wait(log, ack),
              "judged as the ack's reply: the first of 2 datagrams for C1 in this wait repeats byte for byte the "
              "reply to C1's DISCOVER");
    EXPECT_NEAR(first_delay(log.sent[ack]), 0.01, 1e-9);

    log.sent.pop_back();
    ack = open_exchange(log, exchange_of("ack", DHCPREQUEST, 1, 0x2a0001, true, 0.1));
    fixed_part other = to_client(1, "002a0001");
    other.yiaddr = hex("c0000265");
    const placed got = place_datagram(log, datagram(reply_with(OFFER, other)), 0.15);
    EXPECT_EQ(got.what, placing::reply);
    EXPECT_EQ(got.exchange, ack);
    // What follows the reply is set aside as before.
    EXPECT_EQ(place_datagram(log, reply_of(ACK, 1, "002a0001"), 0.2).note,
              "set aside a different DHCPACK for C1, 0.05 s after the first");
    close_wait(log, ack);
    EXPECT_EQ(place_datagram(log, reply_of(NAK, 1, "002a0001"), 0.3).note,
              "set aside a different DHCPNAK for C1, 0.15 s after the first");
    EXPECT_EQ(place_datagram(log, datagram(cat({fixed_bytes(to_client(1, "002a0001")), hex("63538263")})), 0.4).note,
              "set aside a different 240-byte datagram for C1, 0.25 s after the first");
}

// A reply after its exchange's wait is late, whichever exchange waits when
// it comes: C2's late ACK while C1's INIT-REBOOT REQUEST waits is C2's, and
// C1's late OFFER is the DISCOVER's whose xid it carries. It stays that
// exchange's: the wait that ends without a reply of its own has none.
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
    // the offer's, though the second DISCOVER has no reply either.
    EXPECT_EQ(place_datagram(log, reply_of(ACK, 2, "002a0003"), 5.9).what, placing::copy);
    got = place_datagram(log, reply_of(OFFER, 1, "002a0001"), 6.0);
    EXPECT_EQ(got.exchange, 0u);
    EXPECT_EQ(got.note, "the DHCPOFFER for C1 came 6.00 s after its DHCPDISCOVER, after the wait of 4 s (-w)");
    // Of no xid sent: the latest DISCOVER of C1 that has none.
    got = place_datagram(log, reply_of(hex("350102 3604c0000202 ff"), 1, "0000abcd"), 6.1);
    EXPECT_EQ(got.what, placing::late);
    EXPECT_EQ(got.exchange, 2u);
    EXPECT_FALSE(log.sent[nak].first);
    EXPECT_EQ(close_wait(log, nak), "");
    EXPECT_FALSE(log.sent[nak].first);

    // The NAK of the INIT-REBOOT's own xid is its reply, late or not.
    log = first_five();
    const std::size_t again = open_exchange(log, exchange_of("nak", DHCPREQUEST, 1, 0x2a0004, true, 5.0));
    place_datagram(log, reply_of(hex("350102 3604c0000202 ff"), 1, "0000abcd"), 5.1);
    EXPECT_EQ(place_datagram(log, reply_of(NAK, 1, "002a0004"), 6.1).what, placing::reply);
    EXPECT_EQ(close_wait(log, again), "");
    EXPECT_EQ(log.sent[again].first->bytes, reply_of(NAK, 1, "002a0004").bytes);
}

TEST(ReplyMatching, WaitWithNothingForItsClientHasNoReply)
{
    exchange_log log = answered_five(exchange_of("nak", DHCPREQUEST, 1, 0x2a0004, true, 5.0));
    place_datagram(log, reply_of(ACK, 2, "002a0003"), 5.1); // a copy of C2's
    EXPECT_EQ(close_wait(log, 5), "");
    EXPECT_FALSE(log.sent[5].first);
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
    got = place_datagram(log, reply_of(OFFER, 7, "12345678"), 6.3);
    EXPECT_EQ(got.what, placing::reply);
    EXPECT_EQ(got.exchange, nak);
    EXPECT_EQ(place_datagram(log, reply_of(NAK, 7, "002a0005"), 6.4).what, placing::no_match);
    // The same datagram again is the copy of the one the exchange took, even
    // after its wait, and never the next exchange's reply.
    close_wait(log, nak);
    open_exchange(log, exchange_of("unknown client", DHCPREQUEST, 4, 0x2a0005, false, 6.45));
    got = place_datagram(log, reply_of(OFFER, 7, "12345678"), 6.5);
    EXPECT_EQ(got.what, placing::copy);
    EXPECT_EQ(got.exchange, nak);
    EXPECT_EQ(got.note, "set aside a copy of the DHCPOFFER for C1, 0.20 s after the first");
    // So is a datagram too short for a chaddr that an exchange took.
    close_wait(log, open_exchange(log, exchange_of("c3 offer", DHCPDISCOVER, 3, 0x2a0006, true, 6.6)));
    log.sent.back().first = datagram(hex("0102"));
    log.sent.back().first_at = 6.7;
    EXPECT_EQ(place_datagram(log, datagram(hex("0102")), 6.8).note,
              "set aside a copy of the 2-byte datagram for C3, 0.10 s after the first");
}

// Where silence is due, the exchange is watched to the end of the run, and
// the silences overlap: what carries its client's chaddr and its xid breaks
// it, whatever the type (an OFFER with C3's DISCOVER's xid, a copy of C3's
// offer); what carries only its chaddr breaks it too, unless it repeats a
// datagram taken; what carries only its xid still belongs to it. The first
// datagram gets no note: its rule says when it came.
TEST(ReplyMatching, DatagramWhereSilenceIsDueBreaksItWheneverItComes)
{
    exchange_log log = answered_five(exchange_of("unknown client", DHCPREQUEST, 4, 0x2a0005, false, 6.0));
    const std::size_t c3_offer = open_exchange(log, exchange_of("c3 offer", DHCPDISCOVER, 3, 0x2a0006, true, 6.1));
    const received_reply c3_reply = reply_of(OFFER, 3, "002a0006");
    EXPECT_EQ(place_datagram(log, c3_reply, 6.11).what, placing::reply);
    close_wait(log, c3_offer);
    const std::size_t other = open_exchange(log, exchange_of("c3 other server", DHCPREQUEST, 3, 0x2a0006, false, 6.2));
    const std::size_t decline = open_exchange(log, exchange_of("decline", DHCPDECLINE, 2, 0x2a0007, false, 6.3));
    const std::size_t release = open_exchange(log, exchange_of("release", DHCPRELEASE, 1, 0x2a0008, false, 6.4));
    const std::size_t c5 = open_exchange(log, exchange_of("c5 offer", DHCPDISCOVER, 5, 0x2a0009, true, 6.5));

    placed got = place_datagram(log, c3_reply, 6.52);
    EXPECT_EQ(got.what, placing::silence);
    EXPECT_EQ(got.exchange, other);
    EXPECT_EQ(got.note, "");
    EXPECT_EQ(first_came(log.sent[other]), "0.32 s after the DHCPREQUEST");
    EXPECT_EQ(place_datagram(log, reply_of(ACK, 3, "002a0006"), 6.6).note,
              "set aside a different DHCPACK for C3, 0.08 s after the first");

    // C4's NAK of another xid, C2's reply of C1's xid, no chaddr of ours
    // with the RELEASE's xid.
    got = place_datagram(log, reply_of(NAK, 4, "0000beef"), 6.7);
    EXPECT_EQ(got.what, placing::silence);
    EXPECT_EQ(got.exchange, 5u);
    EXPECT_EQ(place_datagram(log, reply_of(ACK, 2, "002a0001"), 6.8).exchange, decline);
    EXPECT_EQ(place_datagram(log, reply_of(ACK, 0, "002a0008"), 6.9).exchange, release);
    // A copy of C2's ACK is a copy, not a reply to the DECLINE.
    EXPECT_EQ(place_datagram(log, reply_of(ACK, 2, "002a0003"), 7.0).what, placing::copy);
    EXPECT_FALSE(log.sent[c5].first) << "C5 still waits";
    EXPECT_EQ(place_datagram(log, reply_of(OFFER, 5, "002a0009"), 7.1).what, placing::reply);
}

// DHCPINFORM, type 8, the last type a note names by its name.
TEST(MutationSurvivors, NoteNamesADhcpinformByItsType)
{
    exchange_log log;
    const std::size_t offer = open_exchange(log, exchange_of("offer", DHCPDISCOVER, 1, 0x2a0001, true, 0.0));
    EXPECT_EQ(place_datagram(log, reply_of(hex("350102 3604c0000201 330400000e10 ff"), 1, "002a0001"), 0.1).what,
              placing::reply);
    const placed inform = place_datagram(log, reply_of(hex("350108 3604c0000201 ff"), 1, "002a0001"), 0.2);
    EXPECT_EQ(inform.what, placing::second);
    EXPECT_EQ(inform.exchange, offer);
    EXPECT_NE(inform.note.find("a different DHCPINFORM for C1"), std::string::npos) << inform.note;
}

// C3's REQUEST where silence is due, then its REQUEST that waits: an ACK for
// C3 with neither xid is the waiting one's reply; the exchange of silence
// has no reply due, so none is late for it.
TEST(MutationSurvivors, ReplyDuringAWaitIsNotAnEarlierSilencesLateReply)
{
    exchange_log log;
    close_wait(log, open_exchange(log, exchange_of("c3 other server", DHCPREQUEST, 3, 0x2a0010, false, 0.0)));
    const std::size_t waiting = open_exchange(log, exchange_of("c3 ack", DHCPREQUEST, 3, 0x2a0011, true, 1.0));
    const placed got = place_datagram(log, reply_of(hex("350105 3604c0000201 330400000e10 ff"), 3, "002a0099"), 1.1);
    EXPECT_EQ(got.what, placing::reply);
    EXPECT_EQ(got.exchange, waiting);
    EXPECT_FALSE(log.sent[0].first);
}

} // namespace
