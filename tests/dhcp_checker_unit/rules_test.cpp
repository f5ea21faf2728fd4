// The rules of a reply: each fault of a hand-made reply fails its own rule
// and no other, a rule that needs a value the run lacks is not judged, and a
// missing or malformed reply leaves the rest of its exchange not judged.
#include <gtest/gtest.h>

#include <functional>

#include "checker_support.h"
#include "client_messages.h"
#include "reply_reader.h"
#include "rules.h"

using namespace checker_test;

namespace {

// Builds replies by hand, reads them into a reply_view and lets the judge functions append
// verdicts to a rule_sheet, which is then compared with the expected faults. Several judges can
// write to one sheet, so the verdicts stand in call order and some tests rely on their positions.
// The well-formed check comes first in an exchange: when it fails, the later judges still run but
// record skips. Expected texts hold the outcome, the rule, its reference and the values, so a
// change of wording in a rule shows up here.
struct offer_case {
    const char* label;
    // Alters a default fixed_part before the reply is built, so a row states only how it departs
    // from a good offer.
    std::function<void(fixed_part&)> change;
    bytes options;
    // The verdicts that are not a pass, warnings included, in the order they are recorded. An
    // empty list means that every rule passed.
    std::vector<std::string> faults;
};

// A std::string, so that a literal can be joined to it with +. It must stay above offer_cases,
// since variables at namespace scope in one file are initialized in the order they are defined.
const std::string T3 = " (RFC 2131 4.3.1, table 3)";

// The four bytes of head are op, htype, hlen and hops, so 02 01 07 00 is a reply with hlen 7.
// secs_flags holds two 16-bit values: 0003 0000 is secs 3 with no flags, 0000 8000 the broadcast
// flag alone. ChaddrWithTrailingBytes has the right six bytes but a 07 in the ninth, which shows
// that the padding after hlen bytes is compared too. A row that breaks a SHOULD expects WARN, the
// others FAIL.
const offer_case offer_cases[] = {
    {"GoodOffer", [](fixed_part&) {}, OFFER_OPTIONS, {}},
    {"XidNotCopied", [](fixed_part& f) { f.xid = hex("002a0002"); }, OFFER_OPTIONS,
     {"FAIL xid is the DISCOVER's" + T3 + ": got 0x002a0002, expected 0x002a0001"}},
    {"OpIsRequest", [](fixed_part& f) { f.head = hex("01 01 06 00"); }, OFFER_OPTIONS,
     {"FAIL op is BOOTREPLY" + T3 + ": got 1, expected 2"}},
    {"HlenNotCopied", [](fixed_part& f) { f.head = hex("02 01 07 00"); }, OFFER_OPTIONS,
     {"FAIL htype and hlen are the request's" + T3 + ": got htype 1, hlen 7, expected htype 1, hlen 6"}},
    {"HopsCounted", [](fixed_part& f) { f.head = hex("02 01 06 01"); }, OFFER_OPTIONS,
     {"WARN hops is 0" + T3 + ": got 1, expected 0"}},
    {"SecsEchoed", [](fixed_part& f) { f.secs_flags = hex("0003 0000"); }, OFFER_OPTIONS,
     {"WARN secs is 0" + T3 + ": got 3, expected 0"}},
    {"BroadcastFlagSet", [](fixed_part& f) { f.secs_flags = hex("0000 8000"); }, OFFER_OPTIONS,
     {"WARN flags are the request's" + T3 + ": got 0x8000, expected 0x0000"}},
    {"RelayGiaddr", [](fixed_part& f) { f.giaddr = hex("c00002fe"); }, OFFER_OPTIONS,
     {"FAIL giaddr is the request's" + T3 + ": got 192.0.2.254, expected 0.0.0.0"}},
    {"ChaddrNotCopied", [](fixed_part& f) { f.chaddr = hex("020000000002"); }, OFFER_OPTIONS,
     {"FAIL chaddr is the request's" + T3 + ": got 02:00:00:00:00:02, expected 02:00:00:00:00:01"}},
    {"ChaddrWithTrailingBytes", [](fixed_part& f) { f.chaddr = hex("020000000001 0000 07"); }, OFFER_OPTIONS,
     {"FAIL chaddr is the request's" + T3 + ": got 02:00:00:00:00:01:00:00:07, expected 02:00:00:00:00:01"}},
    {"NoYiaddr", [](fixed_part& f) { f.yiaddr = hex("00000000"); }, OFFER_OPTIONS,
     {"FAIL yiaddr is not 0.0.0.0" + T3 + ": got 0.0.0.0, expected an address"}},
    {"Ciaddr", [](fixed_part& f) { f.ciaddr = hex("c0000264"); }, OFFER_OPTIONS,
     {"WARN ciaddr is 0.0.0.0" + T3 + ": got 192.0.2.100, expected 0.0.0.0"}},
    {"AckInPlaceOfOffer", [](fixed_part&) {}, hex("350105 3604c0000201 330400000e10 ff"),
     {"FAIL option 53 is DHCPOFFER" + T3 + ": got DHCPACK, expected DHCPOFFER"}},
    {"NoType", [](fixed_part&) {}, hex("3604c0000201 330400000e10 ff"),
     {"FAIL option 53 is DHCPOFFER" + T3 + ": got none, expected DHCPOFFER"}},
    {"UnknownType", [](fixed_part&) {}, hex("350109 3604c0000201 330400000e10 ff"),
     {"FAIL option 53 is DHCPOFFER" + T3 + ": got type 9, expected DHCPOFFER"}},
    {"NoServerId", [](fixed_part&) {}, hex("350102 330400000e10 ff"),
     {"FAIL option 54 is present and not 0.0.0.0" + T3 + ": got none, expected a server identifier"}},
    {"ZeroServerId", [](fixed_part&) {}, hex("350102 360400000000 330400000e10 ff"),
     {"FAIL option 54 is present and not 0.0.0.0" + T3 + ": got 0.0.0.0, expected a server identifier"}},
    {"NoLease", [](fixed_part&) {}, hex("350102 3604c0000201 ff"),
     {"FAIL option 51 is present" + T3 + ": got none, expected a lease time"}},
    {"RequestedAddressAndClientId", [](fixed_part&) {},
     hex("350102 3604c0000201 330400000e10 3204c0000264 3d0701020000000001 ff"),
     {"FAIL options 50, 55, 57 and 61 are absent" + T3 + ": got option 50, 61, expected none of them"}},
    // RFC 2132 allows what the client simulator refuses.
    {"PadAndSubnetMask", [](fixed_part&) {}, hex("350102 00 0104ffffff00 3604c0000201 330400000e10 ff"), {}},
};

class OfferRules : public testing::TestWithParam<offer_case> {};

TEST_P(OfferRules, EachFaultFailsItsOwnRule)
{
    const offer_case& c = GetParam();
    fixed_part f;
    c.change(f);
    // The options may break a rule but must still parse: a row with a malformed reply would not
    // reach the judges as a reply to be judged.
    const reply_view reply = read_or_fail(reply_with(c.options, f));
    rule_sheet sheet{"offer", {}, {}};
    // The header rules are judged against the request the reply answers; "DISCOVER" is the word
    // put into rule texts such as "xid is the DISCOVER's".
    judge_reply_header(sheet, discover_header(), "DISCOVER", reply);
    judge_offer(sheet, reply);
    // Eight header rules and six offer rules. The list of faults leaves out passes, so without
    // this count a rule that recorded nothing would go unnoticed.
    EXPECT_EQ(sheet.verdicts.size(), 14u);
    // The whole list is compared, so a fault that trips a second rule fails the row as well.
    EXPECT_EQ(faults_of(sheet), c.faults);
}

INSTANTIATE_TEST_SUITE_P(Offers, OfferRules, testing::ValuesIn(offer_cases), test_helpers::label_name{});

TEST(AckRules, YiaddrAndServerAreJudgedAgainstTheOffer)
{
    client_message message;
    message.type = DHCPREQUEST;
    message.xid = 0x2a0001;
    const bootp_header request = build_client_header(message);
    const ipv4_address offered = {192, 0, 2, 100};
    const ipv4_address other = {192, 0, 2, 9};
    const reply_view ack = read_or_fail(reply_with(hex("350105 3604c0000201 330400000e10 ff")));

    rule_sheet good{"ack", {}, {}};
    judge_ack(good, request, offered, ipv4_address{192, 0, 2, 1}, ack);
    EXPECT_EQ(faults_of(good), std::vector<std::string>{});

    rule_sheet wrong{"ack", {}, {}};
    judge_ack(wrong, request, other, other, ack);
    EXPECT_EQ(faults_of(wrong),
              (std::vector<std::string>{"FAIL yiaddr is the address requested (RFC 2131 4.3.2): got 192.0.2.100, "
                                        "expected 192.0.2.9",
                                        "FAIL option 54 is the offer's server identifier" + T3 +
                                            ": got 192.0.2.1, expected 192.0.2.9"}));

    rule_sheet unknown{"ack", {}, {}};
    // With nothing to compare against, the two rules are skipped with a reason of their own. The
    // ack is not blamed for what the offer lacked.
    judge_ack(unknown, request, std::nullopt, std::nullopt, ack);
    EXPECT_EQ(faults_of(unknown),
              (std::vector<std::string>{"SKIP yiaddr is the address requested (RFC 2131 4.3.2): the offer gave no "
                                        "address",
                                        "SKIP option 54 is the offer's server identifier" + T3 +
                                            ": the first offer gave no server identifier"}));
}

TEST(AckRules, CiaddrMayBeTheRequestsOrZero)
{
    client_message message;
    message.type = DHCPREQUEST;
    message.ciaddr = {192, 0, 2, 100};
    const bootp_header request = build_client_header(message);
    fixed_part f;
    f.ciaddr = hex("c0000264");
    rule_sheet echoed{"ack", {}, {}};
    // The offer's values are left out because only ciaddr matters here. Their rules are then
    // skipped and would show up among the faults, so one verdict is examined instead of the list.
    judge_ack(echoed, request, std::nullopt, std::nullopt,
              read_or_fail(reply_with(hex("350105 3604c0000201 330400000e10 ff"), f)));
    // Index 1 is the place of the ciaddr rule in what judge_ack records; a rule added before it
    // would shift this and the checks below.
    EXPECT_EQ(echoed.verdicts[1].result, outcome::pass);
    f.ciaddr = hex("c0000265");
    rule_sheet other{"ack", {}, {}};
    judge_ack(other, request, std::nullopt, std::nullopt,
              read_or_fail(reply_with(hex("350105 3604c0000201 330400000e10 ff"), f)));
    EXPECT_EQ(other.verdicts[1].result, outcome::warn);
    EXPECT_EQ(detail_text(other.verdicts[1]), "got 192.0.2.101, expected 192.0.2.100");
    // The battery's requests carry ciaddr 0.0.0.0, where the two are one:
    // a reply of 0.0.0.0 to a request that names its address passes too.
    f.ciaddr = hex("00000000");
    rule_sheet zero{"ack", {}, {}};
    judge_ack(zero, request, std::nullopt, std::nullopt,
              read_or_fail(reply_with(hex("350105 3604c0000201 330400000e10 ff"), f)));
    EXPECT_EQ(zero.verdicts[1].result, outcome::pass);
}

// A request with ciaddr and giaddr set, as a renewing client or a relay
// sends it: giaddr is copied, whatever it is; a NAK's ciaddr stays 0.0.0.0
// though the request's is not.
TEST(ReplyHeader, GiaddrIsTheRequestsAndANaksCiaddrZeroWhateverTheRequestSays)
{
    client_message message;
    message.type = DHCPREQUEST;
    message.xid = 0x2a0001;
    message.ciaddr = {192, 0, 2, 100};
    bootp_header request = build_client_header(message);
    request.giaddr = {192, 0, 2, 254};
    const bytes ack = hex("350105 3604c0000201 330400000e10 ff");
    const auto header_faults = [&](const char* giaddr) {
        fixed_part f;
        f.ciaddr = hex("c0000264");
        f.giaddr = hex(giaddr);
        rule_sheet sheet{"ack", {}, {}};
        judge_reply_header(sheet, request, "REQUEST", read_or_fail(reply_with(ack, f)));
        return faults_of(sheet);
    };
    EXPECT_EQ(header_faults("c00002fe"), std::vector<std::string>{});
    EXPECT_EQ(header_faults("00000000"),
              std::vector<std::string>{"FAIL giaddr is the request's" + T3 + ": got 0.0.0.0, expected 192.0.2.254"});

    fixed_part f;
    // A fixed_part starts with an address in yiaddr, which a NAK must not carry; without this line
    // a second fault would be reported.
    f.yiaddr = hex("00000000");
    f.ciaddr = hex("c0000264");
    rule_sheet nak{"nak", {}, {}};
    // judge_nak is not given the request, so its ciaddr rule can only compare with 0.0.0.0.
    // Echoing the request's address, which is fine in an ack, draws a warning here.
    judge_nak(nak, read_or_fail(reply_with(hex("350106 3604c0000201 ff"), f)));
    EXPECT_EQ(faults_of(nak),
              std::vector<std::string>{"WARN ciaddr is 0.0.0.0" + T3 + ": got 192.0.2.100, expected 0.0.0.0"});
}

TEST(NakRules, OnlyTheMessageOptionsMayComeAndTheLeaseHasItsOwnRule)
{
    fixed_part f;
    f.yiaddr = hex("00000000");
    // Captures f by reference, so the options are the only thing that differs between the calls.
    const auto judged = [&](const bytes& options) {
        rule_sheet sheet{"nak", {}, {}};
        judge_nak(sheet, read_or_fail(reply_with(options, f)));
        return faults_of(sheet);
    };
    // Option 56 is five bytes long, so the 00 after 6e6f7065 is the last byte of its text and not
    // a Pad. Options 60 and 61 follow it and are allowed as well.
    EXPECT_EQ(judged(hex("350106 3604c0000201 3805 6e6f7065 00 3c0141 3d0701020000000001 ff")),
              std::vector<std::string>{});
    // The lease is reported by its own rule only; option 51 is not named a second time by the rule
    // on other options.
    EXPECT_EQ(judged(hex("350106 3604c0000201 330400000e10 ff")),
              std::vector<std::string>{"FAIL option 51 is absent" + T3 + ": got a lease of 3600 s, expected none"});
    // Option 1 comes twice but is named once in the fault, next to 50.
    EXPECT_EQ(judged(hex("350106 3604c0000201 0104ffffff00 3204c0000264 0104ffffff00 ff")),
              std::vector<std::string>{"FAIL no option but 53, 54, 56, 60 and 61" + T3 +
                                       ": got option 1, 50, expected none of them"});
    EXPECT_EQ(judged(hex("350106 ff")),
              std::vector<std::string>{"FAIL option 54 is present" + T3 + ": got none, expected the server's address"});
}

TEST(NakRules, AddressFieldsMustBeZero)
{
    fixed_part f;
    f.yiaddr = hex("c0000264");
    f.siaddr = hex("c0000201");
    rule_sheet sheet{"nak", {}, {}};
    judge_nak(sheet, read_or_fail(reply_with(hex("350106 3604c0000201 ff"), f)));
    // This list includes the passes, so it also pins the order of the six NAK rules. The wrong
    // yiaddr fails while the wrong siaddr only warns.
    EXPECT_EQ(short_verdicts(sheet),
              (std::vector<std::string>{"FAIL yiaddr is 0.0.0.0", "PASS ciaddr is 0.0.0.0", "WARN siaddr is 0.0.0.0",
                                        "PASS option 54 is present", "PASS option 51 is absent",
                                        "PASS no option but 53, 54, 56, 60 and 61"}));
}

TEST(WellFormed, NoReplyFailsTheFirstRuleAndLeavesTheRestNotJudged)
{
    rule_sheet sheet{"offer", {}, {}};
    reply_view reply;
    // A default received_reply stands for a wait that ended with nothing received. The text passed
    // in becomes the detail of the failure, and reply is left with nothing read into it.
    EXPECT_FALSE(judge_well_formed(sheet, received_reply{}, no_reply_text("0.25", "4019"), reply));
    // Judging the unfilled view works because the failed check has put the sheet into skipping:
    // the rules are recorded with a reason and not decided on the view's contents.
    judge_offer(sheet, reply);
    // One verdict from the well-formed check and six from judge_offer. The loop below starts at 1
    // to pass over the failure.
    ASSERT_EQ(sheet.verdicts.size(), 7u);
    EXPECT_EQ(sheet.verdicts[0].result, outcome::fail);
    EXPECT_EQ(detail_text(sheet.verdicts[0]),
              "no reply within 0.25 s (is a server answering 127.0.0.1 port 4019, to the sender's port?)");
    for (std::size_t i = 1; i < sheet.verdicts.size(); ++i) {
        EXPECT_EQ(sheet.verdicts[i].result, outcome::skip);
        EXPECT_EQ(detail_text(sheet.verdicts[i]), "no reply to judge");
    }
}

TEST(WellFormed, MalformedReplyFailsWithItsFault)
{
    received_reply got;
    got.arrived = true;
    got.bytes = cat({fixed_bytes({}), hex("63538263"), OFFER_OPTIONS});
    got.length = got.bytes.size();
    // Called once arrived, bytes and length are in place, because got is all it is given to work
    // on.
    read_received(got);
    rule_sheet sheet{"offer", {}, {}};
    reply_view reply;
    EXPECT_FALSE(judge_well_formed(sheet, got, "", reply));
    // The malformed reply leaves a different reason on the skipped rules than a missing one does,
    // so a report tells the two apart.
    judge_reply_header(sheet, discover_header(), "DISCOVER", reply);
    EXPECT_EQ(detail_text(sheet.verdicts[0]), "magic cookie: got 0x63538263, expected 0x63825363");
    EXPECT_EQ(sheet.verdicts.back().result, outcome::skip);
    EXPECT_EQ(detail_text(sheet.verdicts.back()), "the reply is malformed");
}

TEST(Silence, AnyDatagramFailsTheRule)
{
    rule_sheet sheet{"unknown client", {}, {}};
    // Nothing arrived, so this call passes. Five calls are made on the sheet and four faults are
    // expected.
    judge_silence(sheet, rule_key::unknown_client_silent, received_reply{});
    received_reply ack;
    ack.arrived = true;
    ack.bytes = reply_with(hex("350105 3604c0000201 330400000e10 ff"));
    ack.length = ack.bytes.size();
    read_received(ack);
    judge_silence(sheet, rule_key::unknown_client_silent, ack);
    // Two bytes cannot be a reply, yet they break the silence too; the fault then gives the size,
    // as there is no type or address to show.
    received_reply junk;
    junk.arrived = true;
    junk.bytes = hex("0102");
    junk.length = 2;
    read_received(junk);
    judge_silence(sheet, rule_key::unknown_client_silent, junk);
    // Only length changes and read_received is not run again. The fault takes its count from
    // length, not from the two bytes held, and uses the singular.
    junk.length = 1;
    judge_silence(sheet, rule_key::unknown_client_silent, junk);
    // The time it came, where the caller knows it, stands beside what came.
    judge_silence(sheet, rule_key::unknown_client_silent, ack, "1.50 s after the DHCPREQUEST");
    const std::string rule = "FAIL no reply to a client the server has no record of (RFC 2131 4.3.2): ";
    EXPECT_EQ(faults_of(sheet), (std::vector<std::string>{
                                    rule + "got DHCPACK of 192.0.2.100, expected no reply",
                                    rule + "got 2 bytes, expected no reply",
                                    rule + "got 1 byte, expected no reply",
                                    rule + "got DHCPACK of 192.0.2.100, 1.50 s after the DHCPREQUEST, "
                                           "expected no reply"}));
}

TEST(Rules, ShouldWarnsAndSkippingSheetSkipsEvenWhatHolds)
{
    rule_sheet sheet{"offer again", {}, {}};
    // The last argument makes the rule a SHOULD, so not holding gives WARN. The call below leaves
    // it out and is a MUST.
    add_rule(sheet, "a SHOULD", false, "why", true);
    // Set between the two rules, it affects only the one added afterwards; the warning already
    // recorded keeps its outcome.
    sheet.skip_reason = "not sent";
    // The condition is true, yet the verdict is a skip with "not sent" as its detail: the sheet's
    // reason is taken before the condition counts.
    add_rule(sheet, "a MUST", true, "");
    EXPECT_EQ(faults_of(sheet), (std::vector<std::string>{"WARN a SHOULD: why", "SKIP a MUST: not sent"}));
}

} // namespace
