// The page of a run: the field a FAIL or WARN line links to, found from the
// rule it judges (a fixed field, the option named, the first option listed),
// and none where the rule judges no one field or the reply lacks it; and the
// sections of a run, one per part of the run, with the message sent beside
// each datagram that came for it.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "checker_support.h"
#include "client_messages.h"
#include "grading_run_fixture.h"
#include "message_map.h"
#include "rules.h"
#include "run_page.h"

using namespace checker_test;

namespace {

struct link_case {
    const char* label;
    std::function<void(fixed_part&)> change;
    bytes options;
    bool nak; // judged as a DHCPNAK, else as a DHCPOFFER
    std::string rule;  // the words of the one rule that does not pass
    std::optional<std::string> field;
};

const link_case link_cases[] = {
    {"Op", [](fixed_part& f) { f.head = hex("01 01 06 00"); }, OFFER_OPTIONS, false, "op is BOOTREPLY", "op"},
    {"Htype", [](fixed_part& f) { f.head = hex("02 06 06 00"); }, OFFER_OPTIONS, false,
     "htype and hlen are the request's", "htype"},
    {"Hlen", [](fixed_part& f) { f.head = hex("02 01 07 00"); }, OFFER_OPTIONS, false,
     "htype and hlen are the request's", "hlen"},
    {"Hops", [](fixed_part& f) { f.head = hex("02 01 06 01"); }, OFFER_OPTIONS, false, "hops is 0", "hops"},
    {"Xid", [](fixed_part& f) { f.xid = hex("002a0002"); }, OFFER_OPTIONS, false, "xid is the DISCOVER's", "xid"},
    {"Yiaddr", [](fixed_part& f) { f.yiaddr = hex("00000000"); }, OFFER_OPTIONS, false, "yiaddr is not 0.0.0.0",
     "yiaddr"},
    {"Giaddr", [](fixed_part& f) { f.giaddr = hex("c0000201"); }, OFFER_OPTIONS, false, "giaddr is the request's",
     "giaddr"},
    {"Type", [](fixed_part&) {}, hex("350105 3604c0000201 330400000e10 ff"), false, "option 53 is DHCPOFFER",
     "option 53 (DHCP message type) value"},
    // The first of the options listed; each option's value where it has one.
    {"Forbidden", [](fixed_part&) {}, hex("350102 3604c0000201 330400000e10 3d0701020000000001 3204c0000264 ff"),
     false, "options 50, 55, 57 and 61 are absent", "option 50 (requested IP address) value"},
    {"ZeroServerId", [](fixed_part&) {}, hex("350102 360400000000 330400000e10 ff"), false,
     "option 54 is present and not 0.0.0.0", "option 54 (server identifier) value"},
    // An option that is absent has no field to point at.
    {"NoLease", [](fixed_part&) {}, hex("350102 3604c0000201 ff"), false, "option 51 is present", std::nullopt},
    {"NakLease", [](fixed_part& f) { f.yiaddr = hex("00000000"); }, hex("350106 3604c0000201 330400000e10 ff"), true,
     "option 51 is absent", "option 51 (IP address lease time) value"},
    {"NakOther", [](fixed_part& f) { f.yiaddr = hex("00000000"); }, hex("350106 3604c0000201 0104ffffff00 ff"), true,
     "no option but 53, 54, 56, 60 and 61", "option 1 (subnet mask) value"},
    {"NakSiaddr",
     [](fixed_part& f) {
         f.yiaddr = hex("00000000");
         f.siaddr = hex("c0000201");
     },
     hex("350106 3604c0000201 ff"), true, "siaddr is 0.0.0.0", "siaddr"},
};

class LineLink : public testing::TestWithParam<link_case> {};

// The rules judge the reply as the battery does; the one line that does not
// pass links to the field its rule judges, and the page can find it there.
TEST_P(LineLink, GoesToTheFieldTheRuleJudges)
{
    const link_case& c = GetParam();
    fixed_part f;
    c.change(f);
    const bytes received = reply_with(c.options, f);
    const reply_view reply = read_or_fail(received);
    rule_sheet sheet{"offer", {}, {}};
    judge_reply_header(sheet, discover_header(), "DISCOVER", reply);
    if (c.nak)
        judge_nak(sheet, reply);
    else
        judge_offer(sheet, reply);
    const map_message map = map_dhcp_message("reply", received);
    std::vector<std::string> failing;
    for (const verdict& judged : sheet.verdicts) {
        if (judged.result == outcome::pass)
            continue;
        failing.push_back(judged.words);
        const std::optional<std::string> field = find_judged_field(judged, map);
        EXPECT_EQ(field, c.field);
        if (field) {
            bool found = false;
            for (const map_field& one : map.fields)
                found = found || one.name == *field;
            EXPECT_TRUE(found) << *field;
        }
    }
    EXPECT_EQ(failing, std::vector<std::string>{c.rule});
}

INSTANTIATE_TEST_SUITE_P(RunPage, LineLink, testing::ValuesIn(link_cases), test_helpers::label_name{});

// A rule of no one field links nowhere: the message whole, a silence, the
// client's own check.
TEST(LineLink, RulesOfNoFieldLinkNowhere)
{
    const map_message map = map_dhcp_message("reply", reply_with(OFFER_OPTIONS));
    rule_sheet sheet{"offer", {}, {}};
    reply_view unread;
    judge_well_formed(sheet, received_reply{}, "no reply within 1 s", unread);
    received_reply came;
    came.arrived = true;
    came.bytes = reply_with(OFFER_OPTIONS);
    came.length = came.bytes.size();
    read_received(came);
    judge_silence(sheet, rule_key::decline_silent, came, "0.10 s after the DHCPDECLINE");
    ASSERT_EQ(sheet.verdicts.size(), 2u);
    for (const verdict& judged : sheet.verdicts) {
        EXPECT_NE(judged.result, outcome::pass);
        EXPECT_EQ(find_judged_field(judged, map), std::nullopt) << judged.words;
    }
}

// A section per part of the run, in the order of the lines: the message
// sent, the reply judged, and a copy set aside marked against the reply;
// a part not sent says so, and so does an exchange with no reply.
TEST(RunPage, EachPartIsASectionWithItsMessages)
{
    battery_record record;
    const bytes discover = hex("01 01 06 00 002a0001");
    bytes offer = reply_with(hex("350105 3604c0000201 330400000e10 ff")); // a DHCPNAK's type
    received_reply got;
    got.arrived = true;
    got.bytes = offer;
    got.length = offer.size();
    got.sender = {127, 0, 0, 1};
    got.sender_port = 4005;
    read_received(got);
    received_reply other = got;
    other.bytes[100] ^= 0xff; // within sname: the copy differs there alone
    read_received(other);

    sent_exchange first;
    first.label = "offer";
    first.first = got;
    sent_exchange silent;
    silent.label = "decline";
    silent.request = DHCPDECLINE;
    silent.client = 2;
    silent.xid = 0x2a0007;
    silent.reply_due = false;
    record.log.sent = {first, silent};
    record.sent = {discover, discover};
    record.taken = {{got, placing::reply, 0}, {other, placing::second, 0}};
    record.notes = {{0, "set aside a different DHCPNAK for C1, 0.01 s after the first"}};

    report out;
    out.quiet = true;
    rule_sheet sheet{"offer", {}, {}};
    judge_offer(sheet, reading_of(got).reply);
    for (const verdict& judged : sheet.verdicts)
        record_verdict(out, judged);
    rule_sheet ack{"ack", "not sent: the offer had no reply", {}};
    add_rule(ack, rule_key::type_ack, false, got_expected("none", "DHCPACK"));
    record_verdict(out, ack.verdicts.front());
    rule_sheet decline{"decline", {}, {}};
    judge_silence(decline, rule_key::decline_silent, received_reply{});
    record_verdict(out, decline.verdicts.front());

    grading_run run = test_helpers::sample_dhcp_run();
    run.waits.clear(); // the title without them
    const map_page page = draw_run_page(run, out, record);
    EXPECT_EQ(page.title, "dhcp-check: grading the DHCP server at 127.0.0.1 port 4005 (stu05), course rules");
    ASSERT_EQ(page.sections.size(), 3u);

    const map_section& offered = page.sections[0];
    EXPECT_EQ(offered.heading, "offer");
    ASSERT_EQ(offered.messages.size(), 3u);
    EXPECT_EQ(offered.messages[0].heading, "DHCPDISCOVER of C1, xid 0x00000000, sent");
    EXPECT_EQ(offered.messages[0].bytes, discover);
    EXPECT_EQ(offered.messages[1].heading, "reply from 127.0.0.1 port 4005, 256 bytes");
    EXPECT_TRUE(offered.messages[1].differs.empty());
    EXPECT_EQ(offered.messages[2].heading, "another datagram set aside, from 127.0.0.1 port 4005, 256 bytes");
    ASSERT_EQ(offered.messages[2].differs.size(), 256u);
    for (std::size_t i = 0; i < 256; ++i)
        EXPECT_EQ(offered.messages[2].differs[i], i == 100) << i;
    // Compared with the reply judged, not with a reference, and the page says so.
    EXPECT_EQ(offered.messages[2].compared_with, "the reply judged");
    EXPECT_NE(render_page(page).find("<p class=\"diff-note\">1 byte differs from the reply judged.</p>"),
              std::string::npos);
    // The FAIL line of the type links to option 53 of the reply; the note
    // comes after the lines of the rules.
    bool linked = false;
    for (const map_line& line : offered.lines) {
        if (line.text.starts_with("FAIL  offer: option 53 is DHCPOFFER")) {
            EXPECT_EQ(line.level, "fail");
            EXPECT_EQ(line.message, 1u);
            EXPECT_EQ(line.field, "option 53 (DHCP message type) value");
            linked = true;
        } else {
            EXPECT_FALSE(line.message) << line.text;
        }
    }
    EXPECT_TRUE(linked);
    EXPECT_EQ(offered.lines.back().text, "NOTE  set aside a different DHCPNAK for C1, 0.01 s after the first");
    EXPECT_EQ(offered.lines.back().level, "note");

    EXPECT_EQ(page.sections[1].heading, "ack");
    EXPECT_TRUE(page.sections[1].messages.empty());
    EXPECT_EQ(page.sections[1].lines.back().text, "not sent");
    EXPECT_EQ(page.sections[1].lines.front().level, "");

    const map_section& declined = page.sections[2];
    EXPECT_EQ(declined.heading, "decline");
    ASSERT_EQ(declined.messages.size(), 1u);
    EXPECT_EQ(declined.messages[0].heading, "DHCPDECLINE of C2, xid 0x002a0007, sent");
    EXPECT_EQ(declined.lines.front().level, "pass");
    EXPECT_EQ(declined.lines.back().text, "no reply, as none is due");
}

} // namespace
