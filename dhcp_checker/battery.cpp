// The exchanges, in order (xids from 0x2a0001 up; a DHCPREQUEST in the
// SELECTING state reuses its DHCPDISCOVER's xid, RFC 2131 section 4.4.1):
//
//   1 offer           C1 DISCOVER -> OFFER of A from server S
//   2 ack             C1 REQUEST (54 S, 50 A) -> ACK of A
//   3 offer again     C1 DISCOVER -> OFFER, of A as a SHOULD
//   4 c2 offer/ack    C2 DISCOVER -> OFFER of B, not A; REQUEST -> ACK of B
//   5 nak             C1 INIT-REBOOT REQUEST (50 B) -> NAK as a SHOULD
//   6 unknown client  C4 INIT-REBOOT REQUEST (50 A) -> silence
//   7 c3 offer        C3 DISCOVER -> OFFER; REQUEST naming a server whose
//                     identifier no reply named -> silence
//   8 decline         C2 DECLINE of B -> silence; C1 RELEASE of A ->
//                     silence; C5 DISCOVER -> OFFER, not of B
//
// A value that the server never gave (no A, no S, no B) leaves the messages
// that need it unsent, and their rules not judged. Each exchange's lines are
// printed as it completes, but for the rules of silence (6, the REQUEST of
// 7, the DECLINE and RELEASE of 8). No message waits for its silence: the
// next one goes at once, none of them needs what a silence might teach, and
// the matching places a datagram by its client and xid whenever it comes.
// Their rules are printed last, once the last of them has been watched for
// the silence time, so that a late reply to any of them still counts.
// Under the course's rules every reply due (an OFFER, ACK or NAK) is also
// judged as `client` takes it.
#include "battery.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "client_messages.h"
#include "client_rules.h"
#include "endpoint.h"
#include "packet_dump.h"
#include "reply_matching.h"
#include "rules.h"
#include "server_ids.h"

namespace {

// A rule of silence that waits for the end of the run.
struct silence_due {
    rule_sheet sheet;
    rule_key rule;
    std::optional<std::size_t> exchange; // none where it was not sent
};

// One run of the battery: its options, fixed for the run, and what it
// changes as it goes: the report it records into, what it sent so far, the
// server identifiers that the datagrams named, and the rules of silence
// still to judge.
struct battery_run {
    const battery_options& options;
    report& out;
    exchange_log log = {};
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    seen_server_ids seen_ids = {};
    std::vector<silence_due> silences = {};
    // When the last message where silence is due was sent; none yet.
    std::optional<std::chrono::steady_clock::time_point> last_silence = std::nullopt;
};

// What the server's replies taught the checker so far.
struct learned {
    // The address offered to C1, as the first well-formed offer gave it: the
    // messages that name A use it even when it is 0.0.0.0, the rules that
    // compare with A only when it is not.
    std::optional<ipv4_address> a;
    std::optional<ipv4_address> s; // the server identifier of the first offer
    std::optional<ipv4_address> b; // the address offered to C2
};

std::uint32_t xid_of(int transaction)
{
    return FIRST_XID + static_cast<std::uint32_t>(transaction - 1);
}

client_message make_message(std::uint8_t type, int client, int transaction)
{
    client_message message;
    message.type = type;
    message.client = client;
    message.xid = xid_of(transaction);
    return message;
}

double run_seconds(const battery_run& run)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - run.start).count();
}

std::chrono::steady_clock::time_point after_ms(int milliseconds)
{
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
}

// The longest that draining the socket before a send may take, so that a
// server that never stops sending cannot hold the run; what it sends past
// that is read in the next wait.
constexpr std::chrono::milliseconds DRAIN_LIMIT{1000};

// Places one datagram with its exchange, dumps it where asked, and prints
// its note.
void take_one(battery_run& run, const received_reply& got)
{
    note_server_id(run.seen_ids, got);
    const placed where = place_datagram(run.log, got, run_seconds(run));
    if (run.options.record) {
        run.options.record->taken.push_back({got, where.what, where.exchange});
        if (!where.note.empty())
            run.options.record->notes.push_back({where.exchange, where.note});
    }
    if (run.options.dump) {
        std::fflush(stdout);
        const std::string label = where.exchange ? run.log.sent[*where.exchange].label : "no exchange";
        std::fprintf(stderr, "Received %zu bytes from %s port %u (%s):\n", got.length,
                     dotted_address(got.sender).c_str(), unsigned{got.sender_port}, label.c_str());
        dump_packet(got.bytes);
    }
    if (!where.note.empty())
        record_note(run.out, where.note);
}

// Takes every datagram that comes until `deadline`, each placed with its
// exchange and any note printed; ends early once the waiting exchange has
// its reply.
void take_datagrams(battery_run& run, std::chrono::steady_clock::time_point deadline,
                    std::optional<std::size_t> waiting)
{
    for (;;) {
        if (waiting && run.log.sent[*waiting].first)
            return;
        const received_reply got = wait_for_reply(run.options.sock, deadline);
        if (!got.arrived)
            return;
        take_one(run, got);
    }
}

// Takes every datagram already waiting in the socket, however many, for at
// most DRAIN_LIMIT.
void drain(battery_run& run)
{
    const auto limit = std::chrono::steady_clock::now() + DRAIN_LIMIT;
    while (std::chrono::steady_clock::now() < limit) {
        const received_reply got = wait_for_reply(run.options.sock, std::chrono::steady_clock::time_point{});
        if (!got.arrived)
            return;
        take_one(run, got);
    }
}

// Ends the exchange's wait, printing the note of a datagram set aside during
// it that becomes its reply.
void end_wait(battery_run& run, std::size_t index)
{
    const std::string note = close_wait(run.log, index);
    if (!note.empty()) {
        if (run.options.record)
            run.options.record->notes.push_back({index, note});
        record_note(run.out, note);
    }
}

// Sends the message; where its reply is due, waits for it (for
// the options' `reply_wait_ms` at most). Where silence is due nothing is
// awaited here: the exchange is watched until the end of the run, and the next
// message goes at once, so that the silences overlap. Gives the index of
// the exchange in the log.
std::optional<std::size_t> send_and_wait(battery_run& run, const std::string& label, const client_message& message,
                                         bool reply_due)
{
    if (run.options.dry)
        return std::nullopt;
    // What came since the last wait is placed before the next send.
    drain(run);
    const std::vector<std::uint8_t> bytes = build_client_message(message);
    if (run.options.dump) {
        std::fflush(stdout);
        std::fprintf(stderr, "Sent %zu bytes to 127.0.0.1 port %u (%s: %s of C%d, xid %s):\n", bytes.size(),
                     unsigned{run.options.port}, label.c_str(), message_type_name(message.type).c_str(), message.client,
                     xid_text(message.xid).c_str());
        dump_packet(bytes);
    }
    send_to_loopback(run.options.sock, run.options.port, bytes);
    sent_exchange exchange;
    exchange.label = label;
    exchange.request = message.type;
    exchange.client = message.client;
    exchange.xid = message.xid;
    exchange.chaddr = build_client_header(message).chaddr;
    exchange.reply_due = reply_due;
    exchange.sent_at = run_seconds(run);
    const std::size_t index = open_exchange(run.log, exchange);
    if (run.options.record)
        run.options.record->sent.push_back(bytes); // at the exchange's index in the log
    if (reply_due) {
        take_datagrams(run, after_ms(run.options.reply_wait_ms), index);
        end_wait(run, index);
    } else {
        run.last_silence = std::chrono::steady_clock::now();
    }
    return index;
}

// A reply taken in its wait, and the seconds it came after the message.
struct taken_reply {
    received_reply got;
    double after = 0;
};

// Sends a message whose reply is due and gives the reply that came within
// the wait.
taken_reply talk(battery_run& run, const std::string& label, const client_message& message)
{
    const std::optional<std::size_t> index = send_and_wait(run, label, message, true);
    if (!index)
        return {};
    const sent_exchange& exchange = run.log.sent[*index];
    return {exchange.first.value_or(received_reply{}), first_delay(exchange)};
}

// Sends a message where silence is due; its rule is judged at the end of
// the run (judge_silences), so that a reply that comes late is still seen.
void expect_silence(battery_run& run, rule_sheet sheet, rule_key rule, const client_message& message)
{
    std::optional<std::size_t> index;
    if (!sheet.skip_reason)
        index = send_and_wait(run, sheet.label, message, false);
    run.silences.push_back({std::move(sheet), rule, index});
}

// Sends the message unless the sheet already skips.
taken_reply talk_unless_skipped(battery_run& run, const rule_sheet& sheet, const client_message& message)
{
    return sheet.skip_reason ? taken_reply{} : talk(run, sheet.label, message);
}

void publish(battery_run& run, const rule_sheet& sheet)
{
    for (const verdict& judged : sheet.verdicts)
        record_verdict(run.out, judged);
}

std::string missing_reply(const battery_options& options)
{
    return no_reply_text(seconds_text(options.reply_wait_ms / 1000.0), std::to_string(options.port));
}

// The client's rules of a reply that is due, under the course's rules.
void judge_as_client(const battery_options& options, rule_sheet& sheet, const taken_reply& taken)
{
    if (options.rules == rule_set::course)
        judge_client_rules(sheet, taken.got, options.port, taken.after);
}

// Why an exchange that needed this reply was not sent.
std::string not_sent_after(const std::string& label, const received_reply& got)
{
    return "not sent: " + label + (got.arrived ? " was malformed" : " had no reply");
}

// A rule that needs a value the run may not have: SKIP for the sheet's
// reason, or for `reason`.
void skip_for(rule_sheet& sheet, rule_key rule, const std::string& reason)
{
    skip_rule(sheet, rule, sheet.skip_reason.value_or(reason));
}

// Why the count line says rules were not judged: a cause once, where it
// arises; the rules that it leaves without a value say only "not sent: ..."
// or name the value, and add none.
void add_cause(battery_run& run, const std::string& cause)
{
    add_cause(run.out, cause);
}

// The exchange as the causes name it: "the first offer", "the c2 ack".
std::string exchange_name(const std::string& label)
{
    return label == "offer" ? "the first offer" : "the " + label;
}

// The cause of a reply that could not be judged: none where the sheet
// already skipped before it was sent.
void add_reply_cause(battery_run& run, bool skipped_before, const std::string& label, const received_reply& got)
{
    if (!skipped_before)
        add_cause(run, exchange_name(label) + (got.arrived ? " was malformed" : " had no reply"));
}

std::optional<ipv4_address> given_address(const ipv4_address& address)
{
    if (is_zero_address(address))
        return std::nullopt;
    return address;
}

// A, where the first offer gave one that rules can compare with.
std::optional<ipv4_address> held_by_c1(const learned& known)
{
    return known.a ? given_address(*known.a) : std::nullopt;
}

// A DHCPDISCOVER and its DHCPOFFER, with the rules of every offer. True when
// a well-formed reply came.
bool offer_exchange(battery_run& run, rule_sheet& sheet, const client_message& message,
                    received_reply& got, reply_view& reply)
{
    const bool skipped_before = sheet.skip_reason.has_value();
    const taken_reply taken = talk_unless_skipped(run, sheet, message);
    got = taken.got;
    const bool judged = judge_well_formed(sheet, got, missing_reply(run.options), reply);
    if (!judged)
        add_reply_cause(run, skipped_before, sheet.label, got);
    judge_as_client(run.options, sheet, taken);
    judge_reply_header(sheet, build_client_header(message), "DISCOVER", reply);
    judge_offer(sheet, reply);
    return judged;
}

// A DHCPREQUEST in the SELECTING state and its DHCPACK.
void ack_exchange(battery_run& run, rule_sheet& sheet, const client_message& message,
                  const std::optional<ipv4_address>& offered, const std::optional<ipv4_address>& server)
{
    reply_view reply;
    const bool skipped_before = sheet.skip_reason.has_value();
    const taken_reply taken = talk_unless_skipped(run, sheet, message);
    const received_reply& got = taken.got;
    if (!judge_well_formed(sheet, got, missing_reply(run.options), reply))
        add_reply_cause(run, skipped_before, sheet.label, got);
    judge_as_client(run.options, sheet, taken);
    const bootp_header request = build_client_header(message);
    judge_reply_header(sheet, request, "REQUEST", reply);
    judge_ack(sheet, request, offered, server, reply);
}

// The REQUEST that takes up an offer: 50 the offered address, 54 the
// offer's server identifier when it had one.
client_message request_for(const reply_view& offer, int client, int transaction)
{
    client_message message = make_message(DHCPREQUEST, client, transaction);
    message.requested = offer.header.yiaddr;
    message.server_id = offer.server_id;
    return message;
}

// Exchanges 1 and 2.
void first_lease(battery_run& run, learned& known)
{
    rule_sheet offer_sheet{"offer", {}, {}};
    received_reply got;
    reply_view offer;
    const bool judged = offer_exchange(run, offer_sheet, make_message(DHCPDISCOVER, 1, 1), got, offer);
    publish(run, offer_sheet);
    if (judged) {
        known.a = offer.header.yiaddr;
        if (offer.server_id)
            known.s = given_address(*offer.server_id);
        if (!given_address(offer.header.yiaddr))
            add_cause(run, "the first offer gave no address");
        if (!known.s)
            add_cause(run, "the first offer gave no server identifier");
    }

    rule_sheet ack_sheet{"ack", {}, {}};
    if (!judged)
        ack_sheet.skip_reason = not_sent_after("the offer", got);
    ack_exchange(run, ack_sheet, request_for(offer, 1, 1), given_address(offer.header.yiaddr), known.s);
    publish(run, ack_sheet);
}

// Exchange 3: a server SHOULD offer a client the address it holds (RFC 2131
// section 4.3.1).
void offer_again(battery_run& run, const learned& known)
{
    rule_sheet sheet{"offer again", {}, {}};
    received_reply got;
    reply_view offer;
    offer_exchange(run, sheet, make_message(DHCPDISCOVER, 1, 2), got, offer);
    const rule_key rule = rule_key::offer_again_held;
    const std::optional<ipv4_address> held = held_by_c1(known);
    if (held)
        add_rule(sheet, rule, offer.header.yiaddr == *held,
                 got_expected(dotted_address(offer.header.yiaddr), dotted_address(*held)));
    else
        skip_for(sheet, rule, "the first offer gave no address");
    publish(run, sheet);
}

// Exchange 4: no address is in use by two clients at a time (RFC 2131
// section 1.6).
void second_lease(battery_run& run, learned& known)
{
    rule_sheet offer_sheet{"c2 offer", {}, {}};
    received_reply got;
    reply_view offer;
    const bool judged = offer_exchange(run, offer_sheet, make_message(DHCPDISCOVER, 2, 3), got, offer);
    const rule_key rule = rule_key::c2_not_held;
    const std::optional<ipv4_address> offered = given_address(offer.header.yiaddr);
    const std::optional<ipv4_address> held = held_by_c1(known);
    const bool same = held && offered == held;
    if (!held)
        skip_for(offer_sheet, rule, "the first offer gave no address");
    else if (!offered)
        skip_for(offer_sheet, rule, "this offer gave no address");
    else
        add_rule(offer_sheet, rule, !same, got_expected(dotted_address(*offered), "another address"));
    if (judged && held && !offered)
        add_cause(run, "the c2 offer gave no address");
    publish(run, offer_sheet);
    if (judged && !same)
        known.b = offered;

    rule_sheet ack_sheet{"c2 ack", {}, {}};
    if (!judged)
        ack_sheet.skip_reason = not_sent_after("c2 offer", got);
    else if (same)
        ack_sheet.skip_reason = "not sent: c2 offer was of A, which C1 holds";
    if (judged && same)
        add_cause(run, "the c2 offer was of A, which C1 holds");
    ack_exchange(run, ack_sheet, request_for(offer, 2, 3), offered, known.s);
    publish(run, ack_sheet);
}

// Exchange 5: C1 in INIT-REBOOT asks for an address that is not its own; the
// server SHOULD answer DHCPNAK (RFC 2131 section 4.3.2).
void wrong_reboot(battery_run& run, const learned& known)
{
    rule_sheet sheet{"nak", {}, {}};
    client_message message = make_message(DHCPREQUEST, 1, 4);
    if (known.b) {
        message.requested = known.b;
    } else if (known.a) {
        ipv4_address other = *known.a;
        other[3] ^= 1;
        message.requested = other;
    } else {
        sheet.skip_reason = "not sent: the first offer was not judged";
    }

    reply_view reply;
    const taken_reply taken = talk_unless_skipped(run, sheet, message);
    const received_reply& got = taken.got;
    if (got.arrived || sheet.skip_reason)
        judge_well_formed(sheet, got, missing_reply(run.options), reply);
    else
        skip_rule(sheet, rule_key::well_formed, "no reply came");
    judge_as_client(run.options, sheet, taken);

    // Only a DHCPACK of B gives one address to two clients; any other reply
    // but a DHCPNAK is the SHOULD below.
    const rule_key given = rule_key::nak_not_held;
    if (known.b)
        add_rule(sheet, given, !(got.arrived && reply.message_type == DHCPACK && reply.header.yiaddr == *known.b),
                 got_expected(received_text(got), "no DHCPACK of " + dotted_address(*known.b)));
    else
        skip_for(sheet, given, "C2 holds no address known here");

    const bool naked = got.arrived && reply.message_type == DHCPNAK;
    if (got.arrived)
        add_rule(sheet, rule_key::nak_answers, naked, got_expected(received_text(got), "DHCPNAK"));
    else
        add_rule(sheet, rule_key::nak_answers, naked, missing_reply(run.options));

    if (!naked && !sheet.skip_reason) {
        sheet.skip_reason = "no DHCPNAK came";
        add_cause(run, "no DHCPNAK came");
    }
    judge_reply_header(sheet, build_client_header(message), "REQUEST", reply);
    judge_nak(sheet, reply);
    publish(run, sheet);
}

// Exchange 6: a server with no record of a client in INIT-REBOOT "MUST
// remain silent" (RFC 2131 section 4.3.2).
void unknown_client(battery_run& run, const learned& known)
{
    rule_sheet sheet{"unknown client", {}, {}};
    client_message message = make_message(DHCPREQUEST, 4, 5);
    message.requested = known.a;
    if (!known.a)
        sheet.skip_reason = "not sent: the first offer was not judged";
    expect_silence(run, std::move(sheet), rule_key::unknown_client_silent, message);
}

// Exchange 7: the servers not selected take a DHCPREQUEST naming another
// server as the client declining their offer (RFC 2131 section 3.1, step 4).
void other_server_chosen(battery_run& run, const learned& known)
{
    rule_sheet offer_sheet{"c3 offer", {}, {}};
    received_reply got;
    reply_view offer;
    const bool judged = offer_exchange(run, offer_sheet, make_message(DHCPDISCOVER, 3, 6), got, offer);
    publish(run, offer_sheet);

    rule_sheet sheet{"c3 other server", {}, {}};
    client_message message = request_for(offer, 3, 6);
    if (!judged)
        sheet.skip_reason = not_sent_after("c3 offer", got);
    else if (!known.s)
        sheet.skip_reason = "not sent: the first offer gave no server identifier";
    else
        message.server_id = pick_other_server(*known.s, run.seen_ids);
    expect_silence(run, std::move(sheet), rule_key::other_server_silent, message);
}

// Exchange 8: a declined address is not offered again (RFC 2131 section
// 4.3.3); neither DECLINE nor RELEASE gets a reply.
void decline_and_release(battery_run& run, const learned& known)
{
    rule_sheet decline_sheet{"decline", {}, {}};
    client_message decline = make_message(DHCPDECLINE, 2, 7);
    decline.requested = known.b;
    decline.server_id = known.s;
    if (!known.b)
        decline_sheet.skip_reason = "not sent: C2 holds no address known here";
    else if (!known.s)
        decline_sheet.skip_reason = "not sent: the first offer gave no server identifier";
    const bool declined = !decline_sheet.skip_reason;
    expect_silence(run, std::move(decline_sheet), rule_key::decline_silent, decline);

    rule_sheet release_sheet{"release", {}, {}};
    client_message release = make_message(DHCPRELEASE, 1, 8);
    release.server_id = known.s;
    release.ciaddr = known.a.value_or(ipv4_address{});
    if (!known.a)
        release_sheet.skip_reason = "not sent: the first offer was not judged";
    else if (!known.s)
        release_sheet.skip_reason = "not sent: the first offer gave no server identifier";
    expect_silence(run, std::move(release_sheet), rule_key::release_silent, release);

    rule_sheet offer_sheet{"c5 offer", {}, {}};
    received_reply got;
    reply_view offer;
    offer_exchange(run, offer_sheet, make_message(DHCPDISCOVER, 5, 9), got, offer);
    const rule_key rule = rule_key::c5_not_declined;
    if (declined)
        add_rule(offer_sheet, rule, offer.header.yiaddr != *known.b,
                 got_expected(dotted_address(offer.header.yiaddr), "another address"));
    else
        skip_for(offer_sheet, rule, "no address was declined");
    publish(run, offer_sheet);
}

// The end of the run: the wait until the last message where silence is due
// has had the silence time (every earlier one has had more), then every rule
// of silence, in the order of its exchange.
void judge_silences(battery_run& run)
{
    if (!run.options.dry) {
        if (run.last_silence)
            take_datagrams(run, *run.last_silence + std::chrono::milliseconds(run.options.silence_wait_ms),
                           std::nullopt);
        drain(run);
    }
    for (silence_due& due : run.silences) {
        if (due.exchange) {
            const sent_exchange& exchange = run.log.sent[*due.exchange];
            judge_silence(due.sheet, due.rule, exchange.first.value_or(received_reply{}), first_came(exchange));
        } else {
            judge_silence(due.sheet, due.rule, received_reply{});
        }
        publish(run, due.sheet);
    }
}

} // namespace

void run_battery(const battery_options& options, report& out)
{
    battery_run run{options, out};
    run.log.reply_wait = seconds_text(options.reply_wait_ms / 1000.0);
    learned known;
    first_lease(run, known);
    offer_again(run, known);
    second_lease(run, known);
    wrong_reboot(run, known);
    unknown_client(run, known);
    other_server_chosen(run, known);
    decline_and_release(run, known);
    judge_silences(run);
    if (options.record)
        options.record->log = run.log;
}

std::vector<verdict> list_battery_rules(rule_set rules)
{
    report counted;
    counted.quiet = true;
    battery_options dry;
    dry.rules = rules;
    dry.dry = true;
    run_battery(dry, counted);
    return counted.verdicts;
}

std::size_t count_battery_rules(rule_set rules)
{
    return list_battery_rules(rules).size();
}
