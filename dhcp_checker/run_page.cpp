// A run drawn as a byte-map page: each exchange's messages mapped by the
// DHCP walk, and the lines of its rules linked to the fields they judge.
#include "run_page.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "address.h"
#include "message_types.h"
#include "rules.h"

namespace {

// What a rule of the table judges in the reply: a fixed field by its name,
// or an option by its code; `listed`, the first option that the verdict's
// "got" lists ("option 50, 57"). A rule of no one field (the message whole,
// a silence, the client's own check) has no row.
struct judged_place {
    rule_key rule;
    // Null in a row that judges an option. find_judged_field tests this member first, so in a row
    // that names a fixed field the two members below are not looked at.
    const char* fixed;
    // NO_OPTION where the row names a fixed field, or where the code has to come from the verdict
    // (`listed`).
    int option;
    bool listed;
};

// Outside 0 to 255, so it can't be mistaken for the code of a real option.
constexpr int NO_OPTION = -1;

// One row per rule, as the search stops at the first match. The size must follow the number of
// rows: with too few, the rest would be zero-filled, and a zero `option` is not NO_OPTION.
constexpr std::array<judged_place, 29> JUDGED_PLACES = {{
    {rule_key::op_is_bootreply, "op", NO_OPTION, false},
    {rule_key::htype_hlen_copied, "htype", NO_OPTION, false},
    {rule_key::hops_zero, "hops", NO_OPTION, false},
    {rule_key::xid_of_discover, "xid", NO_OPTION, false},
    {rule_key::xid_of_request, "xid", NO_OPTION, false},
    {rule_key::secs_zero, "secs", NO_OPTION, false},
    {rule_key::flags_copied, "flags", NO_OPTION, false},
    {rule_key::giaddr_copied, "giaddr", NO_OPTION, false},
    {rule_key::chaddr_copied, "chaddr", NO_OPTION, false},
    {rule_key::offer_yiaddr_given, "yiaddr", NO_OPTION, false},
    {rule_key::ciaddr_zero, "ciaddr", NO_OPTION, false},
    {rule_key::type_offer, nullptr, OPTION_MESSAGE_TYPE, false},
    {rule_key::offer_server_id, nullptr, OPTION_SERVER_ID, false},
    {rule_key::lease_present, nullptr, OPTION_LEASE_TIME, false},
    {rule_key::forbidden_options_absent, nullptr, NO_OPTION, true},
    {rule_key::ack_yiaddr_requested, "yiaddr", NO_OPTION, false},
    {rule_key::ack_ciaddr, "ciaddr", NO_OPTION, false},
    {rule_key::type_ack, nullptr, OPTION_MESSAGE_TYPE, false},
    {rule_key::ack_server_id, nullptr, OPTION_SERVER_ID, false},
    {rule_key::nak_yiaddr_zero, "yiaddr", NO_OPTION, false},
    {rule_key::nak_siaddr_zero, "siaddr", NO_OPTION, false},
    {rule_key::nak_server_id, nullptr, OPTION_SERVER_ID, false},
    {rule_key::nak_lease_absent, nullptr, OPTION_LEASE_TIME, false},
    {rule_key::nak_options, nullptr, NO_OPTION, true},
    {rule_key::offer_again_held, "yiaddr", NO_OPTION, false},
    {rule_key::c2_not_held, "yiaddr", NO_OPTION, false},
    {rule_key::nak_not_held, "yiaddr", NO_OPTION, false},
    {rule_key::nak_answers, nullptr, OPTION_MESSAGE_TYPE, false},
    {rule_key::c5_not_declined, "yiaddr", NO_OPTION, false},
}};

// The rule of the table that a verdict is of, by its words and reference.
std::optional<rule_key> rule_of(const verdict& judged)
{
    // A verdict is matched by its text, so it finds its rule only while its words are exactly
    // those of the table.
    for (std::size_t i = 0; i < rule_entry_count(); ++i) {
        const rule_entry& entry = rule_entry_at(i);
        // The table writes "no reference" as an empty string, a verdict as nullopt. Without this
        // conversion a rule that has no reference would never match.
        const std::optional<std::string> reference =
            *entry.reference ? std::optional<std::string>(entry.reference) : std::nullopt;
        if (judged.words == entry.words && judged.reference == reference)
            return entry.id;
    }
    return std::nullopt;
}

// The code of the first option in "option 50, 57".
std::optional<int> first_listed(const std::optional<std::string>& got)
{
    const std::string lead = "option ";
    // A verdict need not carry a "got", and one that does may say something other than a list of
    // options. Neither names a field.
    if (!got || !got->starts_with(lead))
        return std::nullopt;
    int code = 0;
    std::size_t i = lead.size();
    // Stops at the first character that is no digit: "option 50, 57" gives 5, then 50, and ends at
    // the comma. The test of `code` ends a long run of digits as soon as it passes 255, so the
    // value stays at 2559 or less and cannot overflow.
    for (; i < got->size() && (*got)[i] >= '0' && (*got)[i] <= '9' && code < 256; ++i)
        code = code * 10 + ((*got)[i] - '0');
    // No digit after the lead, or a number too large for the one byte of an option code.
    if (i == lead.size() || code > 255)
        return std::nullopt;
    return code;
}

// The option's field by its name: its value, or its code where the value
// has no bytes to show; the first of them where the option comes twice.
std::optional<std::string> option_field(const map_message& reply, int code)
{
    // The space at the end keeps option 5 from matching the fields of option 53.
    const std::string title = "option " + std::to_string(code) + " ";
    const auto of_option = [&](const map_field& f) { return f.name.starts_with(title); };
    // The whole reply is searched for a value before any code is accepted, so a later instance
    // with a value wins over an earlier empty one.
    for (const map_field& f : reply.fields)
        if (of_option(f) && f.kind == map_kind::option_value && f.length > 0)
            return f.name;
    for (const map_field& f : reply.fields)
        if (of_option(f) && f.kind == map_kind::option_code)
            return f.name;
    return std::nullopt;
}

std::optional<std::string> fixed_field(const map_message& reply, const std::string& name)
{
    // The kind is compared too, so that only a field of the fixed header can answer to the name.
    for (const map_field& f : reply.fields)
        if (f.kind == map_kind::fixed && f.name == name)
            return f.name;
    return std::nullopt;
}

const char* line_level(outcome result)
{
    // A skipped rule leaves the switch for the empty level below, which marks the line as neither
    // good nor bad.
    switch (result) {
    case outcome::pass:
        return "pass";
    case outcome::fail:
        return "fail";
    case outcome::warn:
        return "note";
    case outcome::skip:
        break;
    }
    return "";
}

std::string sender_text(const received_reply& got)
{
    std::string text = "from " + dotted_address(got.sender) + " port " + std::to_string(got.sender_port) + ", " +
                       std::to_string(got.length) + (got.length == 1 ? " byte" : " bytes");
    // `length` is the size of the datagram, `bytes` what the buffer held: 1500 bytes of which 1024
    // were kept read "1500 bytes, the first 1024 kept".
    if (got.bytes.size() < got.length)
        text += ", the first " + std::to_string(got.bytes.size()) + " kept";
    return text;
}

std::string sent_heading(const sent_exchange& exchange)
{
    return message_type_name(exchange.request) + " of C" + std::to_string(exchange.client) + ", xid " +
           xid_text(exchange.xid) + ", sent";
}

// Call it only when `exchange.first` is set, since it is dereferenced unchecked.
std::string first_heading(const sent_exchange& exchange)
{
    const char* what = exchange.reply_due ? "reply" : "datagram where silence was due";
    return std::string(what) + " " + sender_text(*exchange.first);
}

// The section of one part of the run: its lines, and the messages of the
// exchange sent under its label, where one was.
map_section draw_exchange(const std::string& label, const report& out, const battery_record& record)
{
    map_section section;
    section.heading = label;
    // The position in the log also serves as the position in `record.sent` and as the number by
    // which datagrams and notes refer to their exchange. The first exchange with the label is
    // taken.
    std::optional<std::size_t> index;
    for (std::size_t i = 0; i < record.log.sent.size(); ++i)
        if (record.log.sent[i].label == label) {
            index = i;
            break;
        }

    // Position of the judged reply in `section.messages`; unset when none came, and then no line
    // gets a link.
    std::optional<std::size_t> reply;
    // Held back until the verdicts are in, so that the notes close the section.
    std::vector<map_line> notes;
    // The bytes sent are kept apart from the log, so the index is checked against them as well
    // before use.
    if (index && *index < record.sent.size()) {
        const sent_exchange& exchange = record.log.sent[*index];
        section.messages.push_back(map_dhcp_message(sent_heading(exchange), record.sent[*index]));
        if (exchange.first) {
            // Read before the push, when the size is the position that the reply is about to take.
            // Later messages are appended behind it, so it stays valid.
            reply = section.messages.size();
            section.messages.push_back(map_dhcp_message(first_heading(exchange), exchange.first->bytes));
        } else {
            notes.push_back({exchange.reply_due ? "no reply" : "no reply, as none is due", "note", std::nullopt, {}});
        }
        // The other datagrams that came for it, each marked where it differs
        // from the one judged.
        for (const taken_datagram& taken : record.taken) {
            // `index` is set here, so a datagram without an exchange never equals it. Other
            // placings are passed over; the first datagram is already drawn above.
            if (taken.exchange != index || (taken.what != placing::copy && taken.what != placing::second))
                continue;
            map_message other = map_dhcp_message(
                std::string(taken.what == placing::copy ? "copy set aside, " : "another datagram set aside, ") +
                    sender_text(taken.got),
                taken.got.bytes);
            // Without a first datagram there is nothing to compare with, and the message is drawn
            // unmarked.
            if (exchange.first)
                mark_differences(other, exchange.first->bytes, "the reply judged");
            section.messages.push_back(std::move(other));
        }
        for (const exchange_note& note : record.notes)
            if (note.exchange == index)
                notes.push_back({"NOTE  " + note.text, "note", std::nullopt, {}});
    } else {
        notes.push_back({"not sent", "note", std::nullopt, {}});
    }

    for (const verdict& judged : out.verdicts) {
        if (judged.label != label)
            continue;
        map_line line{verdict_line(judged), line_level(judged.result), std::nullopt, {}};
        // Only a failed or warned rule is linked; a PASS or SKIP line stays plain even where its
        // rule has a row in JUDGED_PLACES.
        if (reply && (judged.result == outcome::fail || judged.result == outcome::warn)) {
            // Message and field are set together or not at all, so a line never points to a
            // message without naming a field in it.
            if (std::optional<std::string> field = find_judged_field(judged, section.messages[*reply])) {
                line.message = *reply;
                line.field = std::move(*field);
            }
        }
        section.lines.push_back(std::move(line));
    }
    for (map_line& note : notes)
        section.lines.push_back(std::move(note));
    return section;
}

// The datagrams that belong to no exchange, with their notes; none where
// every datagram had one.
std::optional<map_section> draw_strays(const battery_record& record)
{
    map_section section;
    section.heading = "datagrams of no exchange";
    for (const exchange_note& note : record.notes)
        if (!note.exchange)
            section.lines.push_back({"NOTE  " + note.text, "note", std::nullopt, {}});
    for (const taken_datagram& taken : record.taken)
        if (!taken.exchange)
            section.messages.push_back(map_dhcp_message("datagram " + sender_text(taken.got), taken.got.bytes));
    // The messages decide whether there is a section, not the note lines gathered above.
    if (section.messages.empty())
        return std::nullopt;
    return section;
}

} // namespace

std::optional<std::string> find_judged_field(const verdict& judged, const map_message& reply)
{
    const std::optional<rule_key> rule = rule_of(judged);
    if (!rule)
        return std::nullopt;
    // A rule that has no row judges no single field, so its line goes unlinked.
    const auto place = std::find_if(JUDGED_PLACES.begin(), JUDGED_PLACES.end(),
                                    [&](const judged_place& p) { return p.rule == *rule; });
    if (place == JUDGED_PLACES.end())
        return std::nullopt;
    if (place->fixed != nullptr) {
        std::string name = place->fixed;
        // "htype 1, hlen 7" against "htype 1, hlen 6": the part that differs.
        if (*rule == rule_key::htype_hlen_copied && judged.got && judged.expected) {
            // Each text is cut at its comma: "htype 1" equals "htype 1", so the fault lies in
            // hlen. Where the first parts differ, or a value is missing, the link stays on htype,
            // even if hlen differs too. A text without a comma is compared whole.
            const std::string got_htype = judged.got->substr(0, judged.got->find(','));
            const std::string expected_htype = judged.expected->substr(0, judged.expected->find(','));
            if (got_htype == expected_htype)
                name = "hlen";
        }
        return fixed_field(reply, name);
    }
    // The offending option varies from reply to reply, so its code is read from the verdict:
    // "option 50, 57" links to option 50 alone.
    if (place->listed) {
        const std::optional<int> code = first_listed(judged.got);
        return code ? option_field(reply, *code) : std::nullopt;
    }
    if (place->option != NO_OPTION)
        return option_field(reply, place->option);
    return std::nullopt;
}

map_page draw_run_page(const grading_run& run, const report& out, const battery_record& record)
{
    map_page page;
    page.title = heading_line(run);
    page.preface.push_back(count_line(out));
    // Each label once, at its first verdict. A section exists only for a label that some verdict
    // carries, and draw_exchange then gathers all verdicts of that label, even if they are not
    // adjacent in the report.
    std::vector<std::string> labels;
    for (const verdict& judged : out.verdicts)
        if (std::find(labels.begin(), labels.end(), judged.label) == labels.end())
            labels.push_back(judged.label);
    for (const std::string& label : labels)
        page.sections.push_back(draw_exchange(label, out, record));
    if (std::optional<map_section> strays = draw_strays(record))
        page.sections.push_back(std::move(*strays));
    return page;
}
