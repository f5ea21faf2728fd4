// The levels of the rules: what warns and what fails, a DHCPNAK's broadcast
// flag, an ACK without option 54, and the manual page, which gives every rule
// of the table with its level.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <sstream>

#include "checker_support.h"
#include "client_messages.h"
#include "reply_reader.h"
#include "rule_table.h"
#include "rules.h"

using namespace checker_test;

namespace {

const std::string T3 = " (RFC 2131 4.3.1, table 3)";

bootp_header request_header(std::uint16_t flags = 0)
{
    client_message message;
    message.type = DHCPREQUEST;
    message.xid = 0x2a0001;
    bootp_header header = build_client_header(message);
    header.flags = flags;
    return header;
}

const bytes NAK_OPTIONS = hex("350106 3604c0000201 ff");
const bytes ACK_OPTIONS = hex("350105 3604c0000201 330400000e10 ff");

struct flags_case {
    const char* label;
    std::uint16_t request_flags;
    const char* reply_flags; // hex of the two bytes
    bytes options;
    std::vector<std::string> faults;
};

// A DHCPNAK is broadcast (RFC 2131 4.1): it may add the broadcast bit to the
// request's flags, and no other; an OFFER or ACK copies them.
const flags_case flags_cases[] = {
    {"NakCopiesTheFlags", 0, "0000", NAK_OPTIONS, {}},
    {"NakAddsTheBroadcastBit", 0, "8000", NAK_OPTIONS, {}},
    {"NakKeepsTheRequestsBroadcastBit", 0x8000, "8000", NAK_OPTIONS, {}},
    {"NakDropsTheRequestsBroadcastBit", 0x8000, "0000", NAK_OPTIONS,
     {"WARN flags are the request's" + T3 + ": got 0x0000, expected 0x8000"}},
    {"NakSetsAnotherBit", 0, "0001", NAK_OPTIONS,
     {"WARN flags are the request's" + T3 + ": got 0x0001, expected 0x0000 or 0x8000"}},
    {"NakSetsBothBits", 0, "8001", NAK_OPTIONS,
     {"WARN flags are the request's" + T3 + ": got 0x8001, expected 0x0000 or 0x8000"}},
    {"AckAddsTheBroadcastBit", 0, "8000", ACK_OPTIONS,
     {"WARN flags are the request's" + T3 + ": got 0x8000, expected 0x0000"}},
};

class NakFlags : public testing::TestWithParam<flags_case> {};

TEST_P(NakFlags, OnlyANakMayAddTheBroadcastBit)
{
    const flags_case& c = GetParam();
    fixed_part f;
    f.yiaddr = hex("00000000");
    f.secs_flags = cat({hex("0000"), hex(c.reply_flags)});
    rule_sheet sheet{"nak", {}, {}};
    judge_reply_header(sheet, request_header(c.request_flags), "REQUEST", read_or_fail(reply_with(c.options, f)));
    EXPECT_EQ(faults_of(sheet), c.faults);
}

INSTANTIATE_TEST_SUITE_P(Levels, NakFlags, testing::ValuesIn(flags_cases), test_helpers::label_name{});

// What dhcpd and dnsmasq send: secs copied from the request, and a NAK with
// the broadcast bit. Neither fails a rule, so the run's status stays 0.
TEST(Levels, SecsCopiedAndABroadcastNakOnlyWarn)
{
    fixed_part f;
    f.secs_flags = hex("0003 0000");
    rule_sheet ack{"ack", {}, {}};
    judge_reply_header(ack, request_header(), "REQUEST", read_or_fail(reply_with(ACK_OPTIONS, f)));
    EXPECT_EQ(faults_of(ack), std::vector<std::string>{"WARN secs is 0" + T3 + ": got 3, expected 0"});

    f.yiaddr = hex("00000000");
    f.secs_flags = hex("0003 8000");
    f.siaddr = hex("c0000201");
    rule_sheet nak{"nak", {}, {}};
    judge_reply_header(nak, request_header(), "REQUEST", read_or_fail(reply_with(NAK_OPTIONS, f)));
    judge_nak(nak, read_or_fail(reply_with(NAK_OPTIONS, f)));
    EXPECT_EQ(faults_of(nak), (std::vector<std::string>{"WARN secs is 0" + T3 + ": got 3, expected 0",
                                                        "WARN siaddr is 0.0.0.0" + T3 + ": got 192.0.2.1, expected "
                                                                                        "0.0.0.0"}));
}

// Table 3: option 54 MUST be in a DHCPACK. Without it the ACK fails, even
// where no offer told which identifier to expect.
TEST(Levels, AckWithoutServerIdFailsWhateverTheOfferSaid)
{
    const reply_view ack = read_or_fail(reply_with(hex("350105 330400000e10 ff")));
    const ipv4_address offered = {192, 0, 2, 100};
    const std::string rule = "option 54 is the offer's server identifier" + T3;
    const auto sid_verdict = [&](const std::optional<ipv4_address>& server) {
        rule_sheet sheet{"ack", {}, {}};
        judge_ack(sheet, request_header(), offered, server, ack);
        for (const verdict& judged : sheet.verdicts)
            if (rule_text(judged) == rule)
                return (judged.result == outcome::fail ? "FAIL: " : "other: ") + detail_text(judged);
        return std::string("missing");
    };
    EXPECT_EQ(sid_verdict(std::nullopt), "FAIL: got none, expected a server identifier");
    EXPECT_EQ(sid_verdict(ipv4_address{192, 0, 2, 1}), "FAIL: got none, expected 192.0.2.1");

    // Not sent: the rule is not judged, as every other.
    rule_sheet skipped{"ack", "not sent: the offer had no reply", {}};
    judge_ack(skipped, request_header(), std::nullopt, std::nullopt, reply_view{});
    EXPECT_EQ(skipped.verdicts[3].result, outcome::skip);
    EXPECT_EQ(detail_text(skipped.verdicts[3]), "not sent: the offer had no reply");
}

// A rule of the table fails or warns by its level alone.
TEST(Levels, TableLevelDecidesFailOrWarn)
{
    rule_sheet sheet{"offer", {}, {}};
    add_rule(sheet, rule_key::secs_zero, false, "got 3, expected 0");
    add_rule(sheet, rule_key::xid_of_discover, false, "got 0x00000001, expected 0x002a0001");
    add_rule(sheet, rule_key::client_check, false, "got 'ERROR: Invalid option structure'");
    EXPECT_EQ(faults_of(sheet),
              (std::vector<std::string>{"WARN secs is 0" + T3 + ": got 3, expected 0",
                                        "FAIL xid is the DISCOVER's" + T3 + ": got 0x00000001, expected 0x002a0001",
                                        "FAIL client: the reply passes client's check: got 'ERROR: Invalid option "
                                        "structure'"}));
}

// The manual page, as roff, with the escapes a reader does not see taken
// out.
std::string manual_page()
{
    std::ifstream page(std::string(FIXTURE_DIR) + "/../../man/dhcp-check.1");
    std::stringstream text;
    text << page.rdbuf();
    std::string plain;
    const std::string roff = text.str();
    for (std::size_t i = 0; i < roff.size(); ++i) {
        if (roff[i] == '\\' && i + 1 < roff.size() && (roff[i + 1] == '-' || roff[i + 1] == '~')) {
            plain += roff[i + 1] == '-' ? '-' : ' ';
            ++i;
        } else {
            plain += roff[i];
        }
    }
    return plain;
}

// THE RULES lists each rule as a tag line, the rule as it prints, and its
// level first on the next line: every row of the table is there once, with
// its level.
TEST(Levels, ManualPageGivesEveryRuleWithItsLevel)
{
    const std::string page = manual_page();
    ASSERT_NE(page.find(".SH \"THE RULES\""), std::string::npos);
    for (std::size_t i = 0; i < rule_entry_count(); ++i) {
        const rule_entry& entry = rule_entry_at(i);
        const std::string tag = ".B \"" + rule_text(entry.id) + "\"\n";
        const std::size_t at = page.find(tag);
        ASSERT_NE(at, std::string::npos) << tag;
        EXPECT_EQ(page.find(tag, at + 1), std::string::npos) << "twice: " << tag;
        const std::string level = entry.level == rule_level::must ? "MUST" : "SHOULD";
        const std::string said = page.substr(at + tag.size(), level.size() + 1);
        EXPECT_TRUE(said.starts_with(level) && !std::isalpha(static_cast<unsigned char>(said.back()))) << tag << said;
    }
}

} // namespace
