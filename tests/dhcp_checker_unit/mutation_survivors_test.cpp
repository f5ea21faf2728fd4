// Cases that the mutation sample found untried, through the matching's
// public functions: a DHCPINFORM named by its type in a note, and a reply
// during a wait that no earlier exchange of silence takes for its own.
#include <gtest/gtest.h>

#include <string>

#include "checker_support.h"
#include "reply_matching.h"
#include "rules.h"

namespace {

using namespace checker_test;

received_reply reply_of(const bytes& options, int client, const char* xid)
{
    fixed_part f;
    f.xid = hex(xid);
    f.chaddr = hex("02000000000" + std::to_string(client));
    received_reply got;
    got.arrived = true;
    got.bytes = reply_with(options, f);
    got.length = got.bytes.size();
    read_received(got);
    return got;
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
