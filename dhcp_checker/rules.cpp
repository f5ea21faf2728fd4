// Judging replies rule by rule. The rule texts are fixed: they name the rule
// and where RFC 2131 states it; the details say what came against what was
// expected.
#include "rules.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr const char* TABLE_3 = "(RFC 2131 4.3.1, table 3)";

std::string table_rule(const std::string& words)
{
    return words + " " + TABLE_3;
}

std::string got_expected(const std::string& got, const std::string& expected)
{
    return "got " + got + ", expected " + expected;
}

// What a detail says of an option that the reply does not hold; the rule
// itself names the option.
constexpr const char* ABSENT = "none";

std::string type_text(const reply_view& reply)
{
    return reply.message_type ? message_type_name(*reply.message_type) : ABSENT;
}

void judge_type(rule_sheet& sheet, const reply_view& reply, std::uint8_t expected)
{
    const std::string name = message_type_name(expected);
    add_rule(sheet, table_rule("option 53 is " + name), reply.message_type == expected,
             got_expected(type_text(reply), name));
}

// Options 50, 55, 57 and 61 that a server must not send in an OFFER or ACK.
void judge_forbidden_options(rule_sheet& sheet, const reply_view& reply)
{
    std::string found;
    for (const std::uint8_t code :
         {OPTION_REQUESTED_ADDRESS, OPTION_PARAMETER_LIST, OPTION_MAXIMUM_SIZE, OPTION_CLIENT_ID})
        if (has_option(reply, code))
            found += (found.empty() ? "option " : ", ") + std::to_string(code);
    add_rule(sheet, table_rule("options 50, 55, 57 and 61 are absent"), found.empty(),
             got_expected(found, "none of them"));
}

std::string sid_text(const reply_view& reply)
{
    return reply.server_id ? dotted_address(*reply.server_id) : ABSENT;
}

} // namespace

void add_rule(rule_sheet& sheet, const std::string& rule, bool holds, const std::string& detail, bool should)
{
    if (sheet.skip_reason) {
        skip_rule(sheet, rule, *sheet.skip_reason, should);
        return;
    }
    verdict judged;
    judged.label = sheet.label;
    judged.rule = rule;
    judged.level = should ? rule_level::should : rule_level::must;
    if (holds) {
        judged.result = outcome::pass;
    } else {
        judged.result = should ? outcome::warn : outcome::fail;
        judged.detail = detail;
    }
    sheet.verdicts.push_back(judged);
}

void skip_rule(rule_sheet& sheet, const std::string& rule, const std::string& reason, bool should)
{
    sheet.verdicts.push_back(
        verdict{outcome::skip, sheet.label, rule, reason, should ? rule_level::should : rule_level::must});
}

std::string no_reply_text(const std::string& wait, const std::string& port)
{
    return "no reply within " + wait + " s (is a server answering 127.0.0.1 port " + port +
           ", to the sender's port?)";
}

bool judge_well_formed(rule_sheet& sheet, const received_reply& got, const std::string& missing, reply_view& reply)
{
    const std::string rule = WELL_FORMED_RULE;
    if (!got.arrived) {
        add_rule(sheet, rule, false, missing);
        if (!sheet.skip_reason)
            sheet.skip_reason = "no reply to judge";
        return false;
    }
    std::string fault;
    const bool well_formed = read_reply(got.bytes, got.length, reply, fault);
    add_rule(sheet, rule, well_formed, fault);
    if (!well_formed && !sheet.skip_reason)
        sheet.skip_reason = "the reply is malformed";
    return well_formed;
}

void judge_reply_header(rule_sheet& sheet, const bootp_header& request, const char* request_name,
                        const reply_view& reply)
{
    const bootp_header& h = reply.header;
    add_rule(sheet, table_rule("op is BOOTREPLY"), h.op == BOOTREPLY,
             got_expected(std::to_string(h.op), std::to_string(BOOTREPLY)));
    add_rule(sheet, table_rule("htype and hlen are the request's"), h.htype == request.htype && h.hlen == request.hlen,
             got_expected("htype " + std::to_string(h.htype) + ", hlen " + std::to_string(h.hlen),
                          "htype " + std::to_string(request.htype) + ", hlen " + std::to_string(request.hlen)));
    add_rule(sheet, table_rule("hops is 0"), h.hops == 0, got_expected(std::to_string(h.hops), "0"));
    add_rule(sheet, table_rule(std::string("xid is the ") + request_name + "'s"), h.xid == request.xid,
             got_expected(xid_text(h.xid), xid_text(request.xid)));
    add_rule(sheet, table_rule("secs is 0"), h.secs == 0, got_expected(std::to_string(h.secs), "0"));
    char flags[2][8];
    std::snprintf(flags[0], sizeof flags[0], "0x%04x", unsigned{h.flags});
    std::snprintf(flags[1], sizeof flags[1], "0x%04x", unsigned{request.flags});
    add_rule(sheet, table_rule("flags are the request's"), h.flags == request.flags, got_expected(flags[0], flags[1]));
    add_rule(sheet, table_rule("giaddr is the request's"), h.giaddr == request.giaddr,
             got_expected(dotted_address(h.giaddr), dotted_address(request.giaddr)));
    add_rule(sheet, table_rule("chaddr is the request's"), h.chaddr == request.chaddr,
             got_expected(chaddr_text(h.chaddr), chaddr_text(request.chaddr)));
}

void judge_offer(rule_sheet& sheet, const reply_view& reply)
{
    const bootp_header& h = reply.header;
    add_rule(sheet, table_rule("yiaddr is not 0.0.0.0"), !is_zero_address(h.yiaddr),
             got_expected(dotted_address(h.yiaddr), "an address"));
    add_rule(sheet, table_rule("ciaddr is 0.0.0.0"), is_zero_address(h.ciaddr),
             got_expected(dotted_address(h.ciaddr), "0.0.0.0"));
    judge_type(sheet, reply, DHCPOFFER);
    add_rule(sheet, table_rule("option 54 is present and not 0.0.0.0"),
             reply.server_id && !is_zero_address(*reply.server_id),
             got_expected(sid_text(reply), "a server identifier"));
    add_rule(sheet, table_rule("option 51 is present"), reply.lease.has_value(),
             got_expected(ABSENT, "a lease time"));
    judge_forbidden_options(sheet, reply);
}

void judge_ack(rule_sheet& sheet, const bootp_header& request, const std::optional<ipv4_address>& requested,
               const std::optional<ipv4_address>& server, const reply_view& reply)
{
    const bootp_header& h = reply.header;
    const std::string yiaddr_rule = "yiaddr is the address requested (RFC 2131 4.3.2)";
    if (requested)
        add_rule(sheet, yiaddr_rule, h.yiaddr == *requested,
                 got_expected(dotted_address(h.yiaddr), dotted_address(*requested)));
    else
        skip_rule(sheet, yiaddr_rule, sheet.skip_reason.value_or("the offer gave no address"));
    add_rule(sheet, table_rule("ciaddr is the request's or 0.0.0.0"),
             h.ciaddr == request.ciaddr || is_zero_address(h.ciaddr),
             got_expected(dotted_address(h.ciaddr), dotted_address(request.ciaddr)));
    judge_type(sheet, reply, DHCPACK);
    const std::string sid_rule = table_rule("option 54 is the offer's server identifier");
    if (server)
        add_rule(sheet, sid_rule, reply.server_id == *server,
                 got_expected(sid_text(reply), dotted_address(*server)));
    else
        skip_rule(sheet, sid_rule, sheet.skip_reason.value_or("the first offer gave no server identifier"));
    add_rule(sheet, table_rule("option 51 is present"), reply.lease.has_value(),
             got_expected(ABSENT, "a lease time"));
    judge_forbidden_options(sheet, reply);
}

void judge_nak(rule_sheet& sheet, const reply_view& reply)
{
    const bootp_header& h = reply.header;
    add_rule(sheet, table_rule("yiaddr is 0.0.0.0"), is_zero_address(h.yiaddr),
             got_expected(dotted_address(h.yiaddr), "0.0.0.0"));
    add_rule(sheet, table_rule("ciaddr is 0.0.0.0"), is_zero_address(h.ciaddr),
             got_expected(dotted_address(h.ciaddr), "0.0.0.0"));
    add_rule(sheet, table_rule("siaddr is 0.0.0.0"), is_zero_address(h.siaddr),
             got_expected(dotted_address(h.siaddr), "0.0.0.0"));
    add_rule(sheet, table_rule("option 54 is present"), reply.server_id.has_value(),
             got_expected(ABSENT, "the server's address"));
    add_rule(sheet, table_rule("option 51 is absent"), !reply.lease.has_value(),
             got_expected("a lease of " + std::to_string(reply.lease.value_or(0)) + " s", ABSENT));
    // Option 51 has its rule above; every other option but these is out.
    std::vector<std::uint8_t> others;
    for (const std::uint8_t code : reply.codes) {
        const bool allowed = code == OPTION_MESSAGE_TYPE || code == OPTION_SERVER_ID || code == OPTION_MESSAGE ||
                             code == OPTION_CLASS_ID || code == OPTION_CLIENT_ID || code == OPTION_LEASE_TIME;
        if (!allowed && std::find(others.begin(), others.end(), code) == others.end())
            others.push_back(code);
    }
    std::string listed;
    for (const std::uint8_t code : others)
        listed += (listed.empty() ? "option " : ", ") + std::to_string(code);
    add_rule(sheet, table_rule("no option but 53, 54, 56, 60 and 61"), others.empty(),
             got_expected(listed, "none of them"));
}

void judge_silence(rule_sheet& sheet, const std::string& rule, const received_reply& got,
                   const std::string& when)
{
    const std::string came = received_text(got) + (when.empty() ? "" : ", " + when);
    add_rule(sheet, rule, !got.arrived, got_expected(came, "no reply"));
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
    for (std::size_t i = shown; i < chaddr.size(); ++i)
        if (chaddr[i] != 0)
            shown = i + 1;
    std::string text;
    for (std::size_t i = 0; i < shown; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%s%02x", i ? ":" : "", unsigned{chaddr[i]});
        text += byte;
    }
    return text;
}

std::string received_text(const received_reply& got)
{
    reply_view reply;
    std::string fault;
    if (got.arrived && read_reply(got.bytes, got.length, reply, fault)) {
        std::string text = type_text(reply);
        if (reply.message_type != DHCPNAK)
            text += " of " + dotted_address(reply.header.yiaddr);
        return text;
    }
    return got.arrived ? std::to_string(got.length) + " bytes" : "no reply";
}
