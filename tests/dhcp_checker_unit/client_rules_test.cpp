// The client's own rules of a reply: the client simulator's strict check,
// in its own words, over the datagram as its 576-byte receive leaves it, the
// sender that its connected socket lets through, and its wait of a second.
#include <gtest/gtest.h>

#include "checker_support.h"
#include "client_rules.h"
#include "rules.h"

using namespace checker_test;

namespace {

constexpr std::uint16_t SERVER_PORT = 4005;
const std::string CHECK = "client: the reply passes client's check";
const std::string SENDER = "client: the reply comes from 127.0.0.1 at the port it was sent to";
const std::string WAIT = "client: the reply comes within client's wait of 1 s";

received_reply arrived(const bytes& datagram, ipv4_address sender = {127, 0, 0, 1},
                       std::uint16_t port = SERVER_PORT)
{
    received_reply got;
    got.arrived = true;
    got.length = datagram.size();
    got.bytes = datagram;
    got.sender = sender;
    got.sender_port = port;
    read_received(got);
    return got;
}

// The three verdicts as "RESULT rule: detail" ("RESULT rule" for a PASS),
// of a reply that came `after` seconds after its message.
std::vector<std::string> client_verdicts(const received_reply& got, rule_sheet sheet = {"offer", {}, {}},
                                         double after = 0.01)
{
    judge_client_rules(sheet, got, SERVER_PORT, after);
    std::vector<std::string> out;
    for (const verdict& judged : sheet.verdicts) {
        const char* word = judged.result == outcome::pass   ? "PASS "
                           : judged.result == outcome::fail ? "FAIL "
                           : judged.result == outcome::warn ? "WARN "
                                                            : "SKIP ";
        out.push_back(word + rule_text(judged) + (judged.result == outcome::pass ? "" : ": " + detail_text(judged)));
    }
    return out;
}

bytes padded_to(bytes datagram, std::size_t size, std::uint8_t filler)
{
    datagram.resize(size, filler);
    return datagram;
}

struct check_case {
    const char* label;
    bytes datagram;
    std::string words; // the detail of a refused reply; empty when it passes
};

// [53 1 NAK] [54 4 192.0.2.1] [255]
const bytes NAK_OPTIONS_FOR_CLIENT = hex("350106 3604c0000201 ff");

const bytes NAK_FIXED = [] {
    fixed_part f;
    f.yiaddr = hex("00000000");
    return fixed_bytes(f);
}();

// What RFC 2132 allows and the client refuses, and each of its checks.
const check_case check_cases[] = {
    {"GoodOffer", reply_with(OFFER_OPTIONS), ""},
    {"PadAfterTheType", reply_with(hex("350102 00 3604c0000201 330400000e10 ff")),
     "got 'ERROR: Invalid option structure'"},
    {"SubnetMask", reply_with(hex("350102 3604c0000201 330400000e10 0104ffffff00 ff")),
     "got 'ERROR: Invalid option structure'"},
    {"ZeroBytesAfterEnd", padded_to(reply_with(OFFER_OPTIONS), 300, 0), "got 'ERROR: Invalid option structure'"},
    {"RelayGiaddr", [] { fixed_part f; f.giaddr = hex("c00002fe"); return reply_with(OFFER_OPTIONS, f); }(),
     "got 'ERROR: giaddr was 192.0.2.254 expected 0.0.0.0'"},
    {"OpIsRequest", [] { fixed_part f; f.head = hex("01 01 06 00"); return reply_with(OFFER_OPTIONS, f); }(),
     "got 'ERROR: Op was 1; expected 2'"},
    {"SwappedCookie", cat({fixed_bytes({}), hex("63538263"), OFFER_OPTIONS}),
     "got 'ERROR: Magic cookie was 63538263; expected 63825363', then 'ERROR: Invalid option structure'"},
    {"NoServerId", reply_with(hex("350102 330400000e10 ff")),
     "got 'ERROR: Server Identifer was 0.0.0.0; must be non-zero for DHCPOFFER'"},
    {"NakWithLease", cat({NAK_FIXED, COOKIE, hex("350106 3604c0000201 330400000e10 ff")}),
     "got 'ERROR: Must have a zero lease for NAK'"},
    {"NakWithoutLease", cat({NAK_FIXED, COOKIE, NAK_OPTIONS_FOR_CLIENT}), ""},
    // The client reads 576 bytes: what lies past them is never looked at.
    {"PadPastTheClientsBuffer", padded_to(padded_to(reply_with(OFFER_OPTIONS), 576, 0xff), 600, 0), ""},
    {"PadInsideTheClientsBuffer", padded_to(padded_to(reply_with(OFFER_OPTIONS), 575, 0xff), 600, 0),
     "got 'ERROR: Invalid option structure'"},
};

class ClientCheck : public testing::TestWithParam<check_case> {};

TEST_P(ClientCheck, JudgesAsTheClientTakesTheReply)
{
    const check_case& c = GetParam();
    const std::vector<std::string> expected = {c.words.empty() ? "PASS " + CHECK : "FAIL " + CHECK + ": " + c.words,
                                               "PASS " + SENDER, "PASS " + WAIT};
    EXPECT_EQ(client_verdicts(arrived(c.datagram)), expected);
}

INSTANTIATE_TEST_SUITE_P(ClientRules, ClientCheck, testing::ValuesIn(check_cases), test_helpers::label_name{});

TEST(ClientRules, ReplyFromAnotherSocketOrAddressFails)
{
    EXPECT_EQ(client_verdicts(arrived(reply_with(OFFER_OPTIONS), {127, 0, 0, 1}, 40000)),
              (std::vector<std::string>{"PASS " + CHECK,
                                        "FAIL " + SENDER + ": got 127.0.0.1 port 40000, expected 127.0.0.1 port 4005",
                                        "PASS " + WAIT}));
    EXPECT_EQ(client_verdicts(arrived(reply_with(OFFER_OPTIONS), {127, 0, 0, 2})),
              (std::vector<std::string>{"PASS " + CHECK,
                                        "FAIL " + SENDER + ": got 127.0.0.2 port 4005, expected 127.0.0.1 port 4005",
                                        "PASS " + WAIT}));
}

// client gives up on a reply after its second: one that comes later fails,
// however good it is; a reply just past the second never reads as 1.00 s.
TEST(ClientRules, ReplyAfterTheClientsSecondFails)
{
    const received_reply good = arrived(reply_with(OFFER_OPTIONS));
    const struct {
        double after;
        std::string verdict;
    } cases[] = {
        {0.0, "PASS " + WAIT},
        {0.99, "PASS " + WAIT},
        {1.0, "PASS " + WAIT},
        {1.0001, "FAIL " + WAIT + ": got 1.01 s, expected at most 1 s"},
        {1.52, "FAIL " + WAIT + ": got 1.52 s, expected at most 1 s"},
        {3.0, "FAIL " + WAIT + ": got 3.00 s, expected at most 1 s"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> got = client_verdicts(good, {"offer", {}, {}}, c.after);
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[2], c.verdict) << c.after;
    }
}

TEST(ClientRules, NoReplyLeavesThemNotJudged)
{
    EXPECT_EQ(client_verdicts(received_reply{}),
              (std::vector<std::string>{"SKIP " + CHECK + ": no reply came", "SKIP " + SENDER + ": no reply came",
                                        "SKIP " + WAIT + ": no reply came"}));
    EXPECT_EQ(client_verdicts(received_reply{}, {"ack", "not sent: the offer had no reply", {}}),
              (std::vector<std::string>{"SKIP " + CHECK + ": not sent: the offer had no reply",
                                        "SKIP " + SENDER + ": not sent: the offer had no reply",
                                        "SKIP " + WAIT + ": not sent: the offer had no reply"}));
}

// A reply that the lenient reading refuses still reaches the client, which
// says why it refuses it; the rest of the exchange stays not judged.
TEST(ClientRules, MalformedReplyIsStillJudgedAndTheRestSkipped)
{
    const received_reply got = arrived(padded_to(fixed_bytes({}), 238, 0x63));
    rule_sheet sheet{"offer", {}, {}};
    reply_view reply;
    EXPECT_FALSE(judge_well_formed(sheet, got, "", reply));
    judge_client_rules(sheet, got, SERVER_PORT, 0.01);
    judge_offer(sheet, reply);
    ASSERT_GE(sheet.verdicts.size(), 5u);
    EXPECT_EQ(sheet.verdicts[1].result, outcome::fail);
    EXPECT_EQ(detail_text(sheet.verdicts[1]),
              "got 'ERROR: Magic cookie was 63630000; expected 63825363', then 'ERROR: Invalid option structure'");
    EXPECT_EQ(sheet.verdicts[2].result, outcome::pass);
    EXPECT_EQ(sheet.verdicts[3].result, outcome::pass);
    EXPECT_EQ(sheet.verdicts[4].result, outcome::skip);
    EXPECT_EQ(detail_text(sheet.verdicts[4]), "the reply is malformed");
}

TEST(ClientRules, WordsAreQuotedLineByLine)
{
    EXPECT_EQ(quoted_words("ERROR: Op was 1; expected 2"), "'ERROR: Op was 1; expected 2'");
    EXPECT_EQ(quoted_words("ERROR: A\nERROR: B\n"), "'ERROR: A', then 'ERROR: B'");
}

} // namespace
