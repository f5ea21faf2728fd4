// The battery's own choices: the identifier of the REQUEST naming another
// server, the secs of each message, and the number of rules of each rule set.
#include <gtest/gtest.h>

#include "battery.h"
#include "checker_support.h"
#include "client_messages.h"
#include "server_ids.h"

using namespace checker_test;

namespace {

struct other_case {
    const char* label;
    ipv4_address server;
    std::vector<ipv4_address> seen;
    ipv4_address other;
};

const other_case other_cases[] = {
    {"NextAddress", {192, 0, 2, 1}, {{192, 0, 2, 1}}, {192, 0, 2, 2}},
    // A server that named 192.0.2.2 in a reply (a NAK, say) would take a
    // REQUEST naming it as one for itself.
    {"PastEveryIdentifierSeen", {192, 0, 2, 1}, {{192, 0, 2, 1}, {192, 0, 2, 3}, {192, 0, 2, 2}}, {192, 0, 2, 4}},
    {"LastByteWraps", {192, 0, 2, 255}, {{192, 0, 2, 255}}, {192, 0, 2, 0}},
    {"NeverZero", {0, 0, 0, 255}, {{0, 0, 0, 255}}, {0, 0, 0, 1}},
    {"NeverZeroNorSeen", {0, 0, 0, 255}, {{0, 0, 0, 255}, {0, 0, 0, 1}}, {0, 0, 0, 2}},
};

class OtherServer : public testing::TestWithParam<other_case> {};

TEST_P(OtherServer, NamesAnIdentifierNoReplyNamed)
{
    const other_case& c = GetParam();
    EXPECT_EQ(pick_other_server(c.server, seen_server_ids{c.seen}), c.other);
}

INSTANTIATE_TEST_SUITE_P(Battery, OtherServer, testing::ValuesIn(other_cases), test_helpers::label_name{});

TEST(Battery, ServerIdsAreKeptFromWellFormedRepliesOnce)
{
    const auto with_sid = [](const char* sid) {
        received_reply got;
        got.arrived = true;
        got.bytes = reply_with(hex(std::string("350106 3604") + sid + " ff"));
        got.length = got.bytes.size();
        read_received(got);
        return got;
    };
    seen_server_ids seen;
    note_server_id(seen, with_sid("c0000201"));
    note_server_id(seen, with_sid("c0000202"));
    note_server_id(seen, with_sid("c0000201"));
    note_server_id(seen, received_reply{});
    received_reply malformed = with_sid("c0000203");
    malformed.bytes[236] = 0; // the cookie
    read_received(malformed);
    note_server_id(seen, malformed);
    EXPECT_EQ(seen.ids, (std::vector<ipv4_address>{{192, 0, 2, 1}, {192, 0, 2, 2}}));
}

// RFC 2131 table 5: a DHCPDECLINE and a DHCPRELEASE carry secs 0.
TEST(Battery, OnlyDiscoverAndRequestCountSeconds)
{
    for (const std::uint8_t type : {DHCPDISCOVER, DHCPREQUEST, DHCPDECLINE, DHCPRELEASE}) {
        client_message message;
        message.type = type;
        const std::vector<std::uint8_t> sent = build_client_message(message);
        const unsigned secs = sent[8] << 8 | sent[9];
        EXPECT_EQ(secs, type == DHCPDECLINE || type == DHCPRELEASE ? 0u : unsigned{CHECK_SECS}) << int{type};
    }
}

// Every run of a rule set prints the same rules: under the course's rules
// the RFC's and the three client rules of each of the eight replies due.
TEST(Battery, EachRuleSetHasItsCount)
{
    EXPECT_EQ(count_battery_rules(rule_set::rfc), 129u);
    EXPECT_EQ(count_battery_rules(rule_set::course), 129u + 3 * 8);
}

} // namespace
