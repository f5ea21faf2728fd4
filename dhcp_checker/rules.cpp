// Judging replies rule by rule. The rule texts and levels are the rule
// table's: they name the rule and where RFC 2131 states it; the details say
// what came against what was expected.
#include "rules.h"

#include <algorithm>
#include <cassert>
#include <cstdio>
#include <utility>

#include "report.h"

namespace {

// A DHCPNAK is broadcast (RFC 2131 4.1), and MUST be where giaddr is set
// (4.3.2): the server may set the bit on top of the request's flags.
constexpr std::uint16_t BROADCAST_FLAG = 0x8000;

// What a detail says of an option that the reply does not hold; the rule
// itself names the option.
constexpr const char* ABSENT = "none";

std::string type_text(const reply_view& reply)
{
    return reply.message_type ? message_type_name(*reply.message_type) : ABSENT;
}

// The optional is compared with the value directly. An empty one equals no value, so a reply
// without option 53 fails the rule and needs no test of its own.
void judge_type(rule_sheet& sheet, const reply_view& reply, rule_key rule, std::uint8_t expected)
{
    const std::string name = message_type_name(expected);
    add_rule(sheet, rule, reply.message_type == expected, got_expected(type_text(reply), name));
}

// Options 50, 55, 57 and 61 that a server must not send in an OFFER or ACK.
void judge_forbidden_options(rule_sheet& sheet, const reply_view& reply)
{
    std::string found;
    // The loop runs over the four codes, not over the reply, so an option sent twice is named
    // once. A reply holding 61 and then 50 gives "option 50, 61".
    for (const std::uint8_t code :
         {OPTION_REQUESTED_ADDRESS, OPTION_PARAMETER_LIST, OPTION_MAXIMUM_SIZE, OPTION_CLIENT_ID})
        if (has_option(reply, code))
            found += (found.empty() ? "option " : ", ") + std::to_string(code);
    add_rule(sheet, rule_key::forbidden_options_absent, found.empty(), got_expected(found, "none of them"));
}

std::string sid_text(const reply_view& reply)
{
    return reply.server_id ? dotted_address(*reply.server_id) : ABSENT;
}

// What came where silence was due, and when, where the caller knows it.
values_compared silence_broken(const received_reply& got, const std::string& when)
{
    // This text is built before the rule is judged, so also when nothing arrived, and
    // received_text has to cope with that case. An empty `when` adds no comma.
    return got_expected(received_text(got) + (when.empty() ? "" : ", " + when), "no reply");
}

// Only the result and the detail are replaced. The label, words and level stay, so the skipped
// rule can still be named in the report.
void skip_verdict(rule_sheet& sheet, verdict judged, const std::string& reason)
{
    judged.result = outcome::skip;
    judged.detail = reason;
    sheet.verdicts.push_back(std::move(judged));
}

// Records the rule's verdict: PASS when it holds, else FAIL or WARN by its
// level, with `missed` filling in what it says; SKIP while the sheet skips.
template <typename Fill>
void record_rule(rule_sheet& sheet, verdict judged, bool holds, Fill missed)
{
    // The sheet's skip reason wins over `holds`: callers still compare fields after a missing or
    // malformed reply, and those comparisons mean nothing. The rule is recorded all the same, so
    // the number of verdicts does not depend on what came.
    if (sheet.skip_reason) {
        skip_verdict(sheet, std::move(judged), *sheet.skip_reason);
        return;
    }
    // `missed` runs for a broken rule only, so callers may pass a detail that makes sense just for
    // the failing case. As an example, hops of 3 breaks a SHOULD rule and warns, while a wrong op
    // breaks a MUST rule and fails.
    if (!holds) {
        judged.result = judged.level == rule_level::should ? outcome::warn : outcome::fail;
        missed(judged);
    }
    sheet.verdicts.push_back(std::move(judged));
}

// The verdict of a rule in words of its own, before it is judged.
verdict blank_verdict(const rule_sheet& sheet, const std::string& words, bool should)
{
    verdict blank;
    blank.label = sheet.label;
    blank.words = words;
    blank.level = should ? rule_level::should : rule_level::must;
    return blank;
}

} // namespace

values_compared got_expected(const std::string& got, const std::string& expected)
{
    return {got, expected};
}

void add_rule(rule_sheet& sheet, const std::string& words, bool holds, const std::string& detail, bool should)
{
    // The lambda holds `detail` by reference, which is sound because record_rule calls it before
    // returning and does not keep it.
    record_rule(sheet, blank_verdict(sheet, words, should), holds, [&](verdict& v) { v.detail = detail; });
}

void skip_rule(rule_sheet& sheet, const std::string& words, const std::string& reason, bool should)
{
    // This goes past record_rule, so the reason given here is used even when the sheet has a skip
    // reason. A caller that wants the sheet's reason to come first must pass it, as judge_ack
    // does.
    skip_verdict(sheet, blank_verdict(sheet, words, should), reason);
}

void add_rule(rule_sheet& sheet, rule_key rule, bool holds, const std::string& detail)
{
    record_rule(sheet, blank_verdict(rule, sheet.label), holds, [&](verdict& v) { v.detail = detail; });
}

void add_rule(rule_sheet& sheet, rule_key rule, bool holds, const values_compared& values)
{
    // The two values are stored apart instead of being joined into `detail`, which stays unset on
    // this path.
    record_rule(sheet, blank_verdict(rule, sheet.label), holds, [&](verdict& v) {
        v.got = values.got;
        v.expected = values.expected;
    });
}

void skip_rule(rule_sheet& sheet, rule_key rule, const std::string& reason)
{
    skip_verdict(sheet, blank_verdict(rule, sheet.label), reason);
}

std::string no_reply_text(const std::string& wait, const std::string& port)
{
    return "no reply within " + wait + " s (is a server answering 127.0.0.1 port " + port +
           ", to the sender's port?)";
}

// Has to run once the datagram is in `got` and before reading_of or any judging function sees it,
// since they use the stored reading and do not parse again. A malformed datagram gets a reading
// too, with its fault. Without a datagram nothing is changed.
void read_received(received_reply& got)
{
    if (!got.arrived)
        return;
    reply_reading reading;
    reading.well_formed = read_reply(got.bytes, got.length, reading.reply, reading.fault);
    got.reading = std::move(reading);
}

const reply_reading& reading_of(const received_reply& got)
{
    // One shared default reading stands for no datagram, so callers get a valid reference without
    // testing `arrived`. Otherwise the reference points into `got` and must not outlive it or a
    // new read_received on it.
    static const reply_reading nothing;
    if (!got.arrived)
        return nothing;
    assert(got.reading); // every datagram is read as it is taken
    return *got.reading;
}

// Call this first for a reply: it sets the skip reason that turns the later rules of the sheet
// into SKIP. When nothing arrived, `reply` is left as the caller passed it.
bool judge_well_formed(rule_sheet& sheet, const received_reply& got, const std::string& missing, reply_view& reply)
{
    const rule_key rule = rule_key::well_formed;
    if (!got.arrived) {
        add_rule(sheet, rule, false, missing);
        // The reason is set after the rule is recorded; the other way round, this rule's own
        // failure would be recorded as a SKIP. A reason that is already there is kept, and then
        // this rule is skipped as well.
        if (!sheet.skip_reason)
            sheet.skip_reason = "no reply to judge";
        return false;
    }
    // What the reading found, malformed too, as the rules after this one
    // read it.
    const reply_reading& reading = reading_of(got);
    const bool well_formed = reading.well_formed;
    reply = reading.reply;
    add_rule(sheet, rule, well_formed, reading.fault);
    // The same order as above: the failure is recorded first, then the rest of the sheet is
    // skipped.
    if (!well_formed && !sheet.skip_reason)
        sheet.skip_reason = "the reply is malformed";
    return well_formed;
}

// Judges the fixed fields that OFFER, ACK and NAK have in common; judge_offer, judge_ack and
// judge_nak add the rules of their own type. `request` is the message that was sent, against which
// the copied fields are compared. `request_name` must be "DISCOVER" or "REQUEST", as it picks the
// xid rule.
void judge_reply_header(rule_sheet& sheet, const bootp_header& request, const char* request_name,
                        const reply_view& reply)
{
    const bootp_header& h = reply.header;
    add_rule(sheet, rule_key::op_is_bootreply, h.op == BOOTREPLY,
             got_expected(std::to_string(h.op), std::to_string(BOOTREPLY)));
    add_rule(sheet, rule_key::htype_hlen_copied, h.htype == request.htype && h.hlen == request.hlen,
             got_expected("htype " + std::to_string(h.htype) + ", hlen " + std::to_string(h.hlen),
                          "htype " + std::to_string(request.htype) + ", hlen " + std::to_string(request.hlen)));
    add_rule(sheet, rule_key::hops_zero, h.hops == 0, got_expected(std::to_string(h.hops), "0"));
    // Wrapping the name in a std::string compares the text; == on two char pointers would compare
    // addresses.
    const bool to_discover = std::string(request_name) == "DISCOVER";
    assert(to_discover || std::string(request_name) == "REQUEST");
    add_rule(sheet, to_discover ? rule_key::xid_of_discover : rule_key::xid_of_request, h.xid == request.xid,
             got_expected(xid_text(h.xid), xid_text(request.xid)));
    add_rule(sheet, rule_key::secs_zero, h.secs == 0, got_expected(std::to_string(h.secs), "0"));
    const bool nak = reply.message_type == DHCPNAK;
    const std::uint16_t broadcast = request.flags | BROADCAST_FLAG;
    // Eight bytes are enough for each: "0x", four hex digits and the ending null make seven.
    char flags[3][8];
    std::snprintf(flags[0], sizeof flags[0], "0x%04x", unsigned{h.flags});
    std::snprintf(flags[1], sizeof flags[1], "0x%04x", unsigned{request.flags});
    std::snprintf(flags[2], sizeof flags[2], "0x%04x", unsigned{broadcast});
    // The second value is offered only when it differs from the first. For a request with flags
    // 0x0000, a NAK may carry 0x0000 or 0x8000, and the detail names both. For a request with
    // 0x8000 the two are equal, and the detail names one.
    const bool may_add = nak && broadcast != request.flags;
    add_rule(sheet, rule_key::flags_copied, h.flags == request.flags || (may_add && h.flags == broadcast),
             got_expected(flags[0], may_add ? std::string(flags[1]) + " or " + flags[2] : std::string(flags[1])));
    add_rule(sheet, rule_key::giaddr_copied, h.giaddr == request.giaddr,
             got_expected(dotted_address(h.giaddr), dotted_address(request.giaddr)));
    add_rule(sheet, rule_key::chaddr_copied, h.chaddr == request.chaddr,
             got_expected(chaddr_text(h.chaddr), chaddr_text(request.chaddr)));
}

void judge_offer(rule_sheet& sheet, const reply_view& reply)
{
    const bootp_header& h = reply.header;
    add_rule(sheet, rule_key::offer_yiaddr_given, !is_zero_address(h.yiaddr),
             got_expected(dotted_address(h.yiaddr), "an address"));
    add_rule(sheet, rule_key::ciaddr_zero, is_zero_address(h.ciaddr), got_expected(dotted_address(h.ciaddr), "0.0.0.0"));
    judge_type(sheet, reply, rule_key::type_offer, DHCPOFFER);
    add_rule(sheet, rule_key::offer_server_id, reply.server_id && !is_zero_address(*reply.server_id),
             got_expected(sid_text(reply), "a server identifier"));
    // The detail is used only when the rule is broken, so it can say "none" outright. Presence is
    // all that counts: a lease of 0 seconds passes.
    add_rule(sheet, rule_key::lease_present, reply.lease.has_value(), got_expected(ABSENT, "a lease time"));
    judge_forbidden_options(sheet, reply);
}

void judge_ack(rule_sheet& sheet, const bootp_header& request, const std::optional<ipv4_address>& requested,
               const std::optional<ipv4_address>& server, const reply_view& reply)
{
    const bootp_header& h = reply.header;
    const rule_key yiaddr_rule = rule_key::ack_yiaddr_requested;
    // Without a requested address there is nothing to compare with, so the rule is skipped, not
    // failed. The sheet's own reason is preferred, so that after a missing or malformed reply this
    // rule says the same as its neighbours.
    if (requested)
        add_rule(sheet, yiaddr_rule, h.yiaddr == *requested,
                 got_expected(dotted_address(h.yiaddr), dotted_address(*requested)));
    else
        skip_rule(sheet, yiaddr_rule, sheet.skip_reason.value_or("the offer gave no address"));
    add_rule(sheet, rule_key::ack_ciaddr, h.ciaddr == request.ciaddr || is_zero_address(h.ciaddr),
             got_expected(dotted_address(h.ciaddr), dotted_address(request.ciaddr)));
    judge_type(sheet, reply, rule_key::type_ack, DHCPACK);
    // Table 3: a DHCPACK MUST carry option 54, so one without it fails even
    // where no offer told the identifier to compare with.
    const rule_key sid_rule = rule_key::ack_server_id;
    // With a known identifier, a missing option 54 fails here as well, since an empty optional
    // equals no address. The last branch is left for an option that is present but has nothing to
    // be compared with, and for a sheet that already skips.
    if (server)
        add_rule(sheet, sid_rule, reply.server_id == *server,
                 got_expected(sid_text(reply), dotted_address(*server)));
    else if (!sheet.skip_reason && !reply.server_id)
        add_rule(sheet, sid_rule, false, got_expected(ABSENT, "a server identifier"));
    else
        skip_rule(sheet, sid_rule, sheet.skip_reason.value_or("the first offer gave no server identifier"));
    add_rule(sheet, rule_key::lease_present, reply.lease.has_value(), got_expected(ABSENT, "a lease time"));
    judge_forbidden_options(sheet, reply);
}

void judge_nak(rule_sheet& sheet, const reply_view& reply)
{
    const bootp_header& h = reply.header;
    add_rule(sheet, rule_key::nak_yiaddr_zero, is_zero_address(h.yiaddr),
             got_expected(dotted_address(h.yiaddr), "0.0.0.0"));
    add_rule(sheet, rule_key::ciaddr_zero, is_zero_address(h.ciaddr), got_expected(dotted_address(h.ciaddr), "0.0.0.0"));
    add_rule(sheet, rule_key::nak_siaddr_zero, is_zero_address(h.siaddr),
             got_expected(dotted_address(h.siaddr), "0.0.0.0"));
    add_rule(sheet, rule_key::nak_server_id, reply.server_id.has_value(), got_expected(ABSENT, "the server's address"));
    // The text is built even when the rule holds and there is no lease, hence value_or: reading
    // the empty optional directly would be undefined. The 0 is never shown, because a passing rule
    // drops its values.
    add_rule(sheet, rule_key::nak_lease_absent, !reply.lease.has_value(),
             got_expected("a lease of " + std::to_string(reply.lease.value_or(0)) + " s", ABSENT));
    // Option 51 has its rule above; every other option but these is out.
    std::vector<std::uint8_t> others;
    for (const std::uint8_t code : reply.codes) {
        const bool allowed = code == OPTION_MESSAGE_TYPE || code == OPTION_SERVER_ID || code == OPTION_MESSAGE ||
                             code == OPTION_CLASS_ID || code == OPTION_CLIENT_ID || code == OPTION_LEASE_TIME;
        // reply.codes keeps repeats, so a code is added only the first time, in the order
        // received. Codes 53, 1, 54, 3, 1 give "option 1, 3".
        if (!allowed && std::find(others.begin(), others.end(), code) == others.end())
            others.push_back(code);
    }
    std::string listed;
    for (const std::uint8_t code : others)
        listed += (listed.empty() ? "option " : ", ") + std::to_string(code);
    add_rule(sheet, rule_key::nak_options, others.empty(), got_expected(listed, "none of them"));
}

// Any datagram breaks the silence, a malformed one too, since only `arrived` is tested. Do not run
// judge_well_formed on the same sheet before this for a reply that never came: it would set the
// skip reason, and the silence would be recorded as a SKIP instead of a PASS.
void judge_silence(rule_sheet& sheet, rule_key rule, const received_reply& got, const std::string& when)
{
    add_rule(sheet, rule, !got.arrived, silence_broken(got, when));
}

std::string xid_text(std::uint32_t xid)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", xid);
    return text;
}

std::string chaddr_text(const std::array<std::uint8_t, CHADDR_LENGTH>& chaddr)
{
    // Six bytes, an Ethernet address, and any later byte that is not zero.
    std::size_t shown = 6;
    // `shown` ends one past the last nonzero byte, and zero bytes before it are printed as well.
    // If the byte at index 8 is the last one set, nine bytes appear, those at 6 and 7 included, so
    // a difference from the request past the sixth byte shows up in the detail.
    for (std::size_t i = shown; i < chaddr.size(); ++i)
        if (chaddr[i] != 0)
            shown = i + 1;
    std::string text;
    for (std::size_t i = 0; i < shown; ++i) {
        // Four bytes hold the colon, two hex digits and the ending null; the first byte has no
        // colon.
        char byte[4];
        std::snprintf(byte, sizeof byte, "%s%02x", i ? ":" : "", unsigned{chaddr[i]});
        text += byte;
    }
    return text;
}

std::string received_text(const received_reply& got)
{
    const reply_reading& reading = reading_of(got);
    if (reading.well_formed) {
        std::string text = type_text(reading.reply);
        // A DHCPNAK grants no address, so its type stands alone. Any other well-formed reply names
        // its yiaddr, one without option 53 too.
        if (reading.reply.message_type != DHCPNAK)
            text += " of " + dotted_address(reading.reply.header.yiaddr);
        return text;
    }
    // The fields of a malformed reply are not quoted; its length is all that is told.
    return got.arrived ? count_text(got.length, "byte", "bytes") : "no reply";
}
