// Matching datagrams to the exchanges they answer. A client takes what is
// addressed to its own chaddr and matches it by xid (RFC 2131 section 4.1);
// the battery's clients each have their own chaddr, and at most one exchange
// waits for a reply at a time, so the chaddr of the waiting exchange decides
// first: a reply with a wrong xid or type is judged as that exchange's reply
// and fails its rules there, never set aside unseen. Neither the order nor
// the time of arrival decides otherwise.
#include "reply_matching.h"

#include <cstdio>

#include "message_types.h"

namespace {

// The fixed part up to the end of chaddr, the last field matched on:
//   [op][htype][hlen][hops] [xid 4] [secs 2][flags 2] [4 addresses 16] [chaddr 16]
constexpr std::size_t MATCHED_PART_LENGTH = 44;

bool answers(std::uint8_t reply_type, std::uint8_t request_type)
{
    switch (reply_type) {
    case DHCPOFFER:
        return request_type == DHCPDISCOVER;
    case DHCPACK:
    case DHCPNAK:
        return request_type == DHCPREQUEST;
    default:
        return false;
    }
}

// The type of a well-formed datagram; none for a malformed one.
std::optional<std::uint8_t> type_of(const received_reply& got)
{
    const reply_reading& reading = reading_of(got);
    if (!reading.well_formed)
        return std::nullopt;
    return reading.reply.message_type;
}

// What a note calls the datagram: "DHCPOFFER", or "238-byte datagram" where
// it is malformed or of no type known.
std::string datagram_name(const received_reply& got)
{
    const std::optional<std::uint8_t> type = type_of(got);
    if (type && *type >= DHCPDISCOVER && *type <= DHCPINFORM)
        return message_type_name(*type);
    return std::to_string(got.length) + "-byte datagram";
}

std::string seconds_between(double from, double to)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", to - from);
    return text;
}

bool same_bytes(const received_reply& a, const received_reply& b)
{
    return a.length == b.length && a.bytes == b.bytes;
}

// The exchange whose reply is due and whose wait runs, while it has none.
std::optional<std::size_t> waiting_exchange(const exchange_log& log)
{
    for (std::size_t i = 0; i < log.sent.size(); ++i)
        if (log.sent[i].waiting && !log.sent[i].first)
            return i;
    return std::nullopt;
}

std::string client_name(const sent_exchange& exchange)
{
    return "C" + std::to_string(exchange.client);
}

// The message of an exchange as a reason names it: "C1's first DISCOVER",
// "C2's DECLINE" where the client sent only one of its type.
std::string message_name(const exchange_log& log, std::size_t index)
{
    static const char* const ORDINALS[] = {"first", "second", "third", "fourth", "fifth"};
    const sent_exchange& exchange = log.sent[index];
    std::size_t before = 0;
    std::size_t all = 0;
    for (std::size_t i = 0; i < log.sent.size(); ++i) {
        if (log.sent[i].client != exchange.client || log.sent[i].request != exchange.request)
            continue;
        ++all;
        if (i < index)
            ++before;
    }
    std::string type = message_type_name(exchange.request);
    if (type.starts_with("DHCP"))
        type.erase(0, 4);
    std::string name = client_name(exchange) + "'s ";
    if (all > 1)
        name += (before < std::size(ORDINALS) ? ORDINALS[before] : "number " + std::to_string(before + 1)) + " ";
    return name + type;
}

// The exchange whose first datagram `got` repeats byte for byte.
std::optional<std::size_t> copied_exchange(const exchange_log& log, const received_reply& got)
{
    for (std::size_t i = log.sent.size(); i-- > 0;)
        if (log.sent[i].first && same_bytes(got, *log.sent[i].first))
            return i;
    return std::nullopt;
}

// Of the client's exchanges before `before` whose reply is due and has not
// come, and whose request a datagram of `type` answers, the one of `xid`,
// else the latest.
std::optional<std::size_t> unanswered_earlier(const exchange_log& log, std::size_t before, std::uint32_t xid,
                                              std::optional<std::uint8_t> type)
{
    if (!type)
        return std::nullopt;
    const sent_exchange& later = log.sent[before];
    std::optional<std::size_t> latest;
    for (std::size_t i = before; i-- > 0;) {
        const sent_exchange& earlier = log.sent[i];
        if (earlier.client != later.client || !earlier.reply_due || earlier.first || !answers(*type, earlier.request))
            continue;
        if (earlier.xid == xid)
            return i;
        if (!latest)
            latest = i;
    }
    return latest;
}

// Of the exchanges of `other`'s client but `other` that sent `xid`, the
// latest whose request `type` answers, else the latest.
std::optional<std::size_t> own_xid_exchange(const exchange_log& log, std::size_t other, std::uint32_t xid,
                                            std::optional<std::uint8_t> type)
{
    std::optional<std::size_t> latest;
    for (std::size_t i = log.sent.size(); i-- > 0;) {
        const sent_exchange& exchange = log.sent[i];
        if (i == other || exchange.chaddr != log.sent[other].chaddr || exchange.xid != xid)
            continue;
        if (type && answers(*type, exchange.request))
            return i;
        if (!latest)
            latest = i;
    }
    return latest;
}

// Why a datagram for the client of `waiting` that repeats the first of
// `copied` was set aside: "carries the xid of C1's first DISCOVER and repeats
// its reply byte for byte".
std::string copy_reason(const exchange_log& log, std::size_t waiting, std::size_t copied, const received_reply& got)
{
    const std::uint32_t xid = read_bootp_header(got.bytes).xid;
    const std::optional<std::size_t> own =
        xid == log.sent[waiting].xid ? std::nullopt : own_xid_exchange(log, waiting, xid, type_of(got));
    if (own && *own == copied)
        return "carries the xid of " + message_name(log, copied) + " and repeats its reply byte for byte";
    const std::string repeats = "repeats byte for byte the reply to " + message_name(log, copied);
    if (own)
        return "carries the xid of " + message_name(log, *own) + " and " + repeats;
    return repeats;
}

// A datagram for an exchange that has its first: set aside, with a note.
placed second_datagram(const exchange_log& log, std::size_t index, const received_reply& got, double now)
{
    const sent_exchange& exchange = log.sent[index];
    const bool copy = same_bytes(got, *exchange.first);
    placed result;
    result.exchange = index;
    result.what = copy ? placing::copy : placing::second;
    result.note = (copy ? "set aside a copy of the " : "set aside a different ") + datagram_name(got) + " for " +
                  client_name(exchange) + ", " + seconds_between(exchange.first_at, now) + " after the first";
    return result;
}

// `got` as the first datagram of the exchange, or its second.
placed first_or_second(exchange_log& log, std::size_t index, const received_reply& got, double now)
{
    sent_exchange& exchange = log.sent[index];
    if (exchange.first)
        return second_datagram(log, index, got, now);
    placed result;
    result.exchange = index;
    const std::string name = datagram_name(got);
    exchange.first = got;
    exchange.first_at = now;
    if (exchange.waiting) {
        result.what = placing::reply;
    } else if (exchange.reply_due) {
        result.what = placing::late;
        result.note = "the " + name + " for " + client_name(exchange) + " came " +
                      seconds_between(exchange.sent_at, now) + " after its " + message_type_name(exchange.request) +
                      ", after the wait of " + log.reply_wait + " s (-w)";
    } else {
        result.what = placing::silence;
    }
    return result;
}

placed no_exchange(const received_reply& got)
{
    placed result;
    result.what = placing::no_match;
    result.note = "set aside " + std::to_string(got.length) + " bytes that belong to no exchange";
    if (got.bytes.size() >= MATCHED_PART_LENGTH)
        result.note += " (xid " + xid_text(read_bootp_header(got.bytes).xid) + ")";
    return result;
}

// The latest exchange where silence is due of the client of `chaddr`, with
// `xid` where one is given.
std::optional<std::size_t> silent_exchange(const exchange_log& log, const std::array<std::uint8_t, CHADDR_LENGTH>& chaddr,
                                           std::optional<std::uint32_t> xid)
{
    for (std::size_t i = log.sent.size(); i-- > 0;)
        if (!log.sent[i].reply_due && log.sent[i].chaddr == chaddr && (!xid || log.sent[i].xid == *xid))
            return i;
    return std::nullopt;
}

// A datagram for the client of `open`, an exchange still watched, that
// repeats one taken or answers one of the client's earlier exchanges late;
// none where it is `open`'s own. Where `open` waits, a copy is set aside
// there, to be its reply if nothing else comes; a late reply is its own
// exchange's.
std::optional<placed> not_its_own(exchange_log& log, std::size_t open, const received_reply& got, double now)
{
    const std::uint32_t xid = read_bootp_header(got.bytes).xid;
    if (const std::optional<std::size_t> copied = copied_exchange(log, got)) {
        const std::string why = log.sent[open].waiting ? copy_reason(log, open, *copied, got) : "";
        placed result = second_datagram(log, *copied, got, now);
        if (!why.empty())
            log.sent[open].aside.push_back({got, now, why});
        return result;
    }
    // What carries the open exchange's own xid is its own, unless an earlier
    // exchange that shares that xid (a DHCPDISCOVER and its SELECTING
    // DHCPREQUEST) is the one its type answers.
    const std::optional<std::size_t> answered = unanswered_earlier(log, open, xid, type_of(got));
    if (!answered || (xid == log.sent[open].xid && xid != log.sent[*answered].xid))
        return std::nullopt;
    return first_or_second(log, *answered, got, now);
}

} // namespace

std::size_t open_exchange(exchange_log& log, sent_exchange exchange)
{
    for (sent_exchange& earlier : log.sent)
        earlier.waiting = false;
    exchange.waiting = exchange.reply_due;
    exchange.first.reset();
    exchange.aside.clear();
    log.sent.push_back(std::move(exchange));
    return log.sent.size() - 1;
}

std::string close_wait(exchange_log& log, std::size_t index)
{
    sent_exchange& exchange = log.sent.at(index);
    const bool waited = exchange.waiting;
    exchange.waiting = false;
    if (!waited || exchange.first || exchange.aside.empty())
        return {};
    const set_aside& taken = exchange.aside.front();
    exchange.first = taken.got;
    exchange.first_at = taken.at;
    const std::string which = exchange.aside.size() == 1
                                  ? "the only datagram"
                                  : "the first of " + std::to_string(exchange.aside.size()) + " datagrams";
    return "judged as the " + exchange.label + "'s reply: " + which + " for " + client_name(exchange) +
           " in this wait " + taken.why;
}

std::optional<std::size_t> find_exchange(const exchange_log& log, const received_reply& got)
{
    if (!got.arrived || got.bytes.size() < MATCHED_PART_LENGTH)
        return std::nullopt;
    const bootp_header header = read_bootp_header(got.bytes);
    std::vector<std::size_t> same_xid;
    std::vector<std::size_t> same_client;
    for (std::size_t i = 0; i < log.sent.size(); ++i) {
        if (log.sent[i].xid != header.xid)
            continue;
        same_xid.push_back(i);
        if (log.sent[i].chaddr == header.chaddr)
            same_client.push_back(i);
    }
    // A wrong chaddr on a known xid still ties the datagram to the messages
    // of that xid, which are one client's: it fails the chaddr rule there.
    const std::vector<std::size_t>& candidates = same_client.empty() ? same_xid : same_client;
    if (candidates.empty())
        return std::nullopt;
    const std::optional<std::uint8_t> type = type_of(got);
    for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
        if (type && answers(*type, log.sent[*it].request))
            return *it;
    return candidates.back();
}

placed place_datagram(exchange_log& log, const received_reply& got, double now)
{
    const std::optional<std::size_t> waiting = waiting_exchange(log);
    if (got.bytes.size() < MATCHED_PART_LENGTH) {
        // Too short to say whose it is: the client that waits takes it.
        if (waiting)
            return first_or_second(log, *waiting, got, now);
        if (const std::optional<std::size_t> copied = copied_exchange(log, got))
            return second_datagram(log, *copied, got, now);
        return no_exchange(got);
    }
    const bootp_header header = read_bootp_header(got.bytes);

    // Where silence is due, anything for that client with that xid breaks it.
    if (const std::optional<std::size_t> silent = silent_exchange(log, header.chaddr, header.xid))
        return first_or_second(log, *silent, got, now);

    if (waiting && header.chaddr == log.sent[*waiting].chaddr) {
        if (std::optional<placed> other = not_its_own(log, *waiting, got, now))
            return *other;
        return first_or_second(log, *waiting, got, now);
    }
    if (const std::optional<std::size_t> silent = silent_exchange(log, header.chaddr, std::nullopt)) {
        if (std::optional<placed> other = not_its_own(log, *silent, got, now))
            return *other;
        return first_or_second(log, *silent, got, now);
    }

    if (const std::optional<std::size_t> found = find_exchange(log, got))
        return first_or_second(log, *found, got, now);
    // A copy of a datagram that an exchange took as its reply, though it
    // belongs to none, is that exchange's copy, whichever one waits now.
    if (const std::optional<std::size_t> copied = copied_exchange(log, got))
        return second_datagram(log, *copied, got, now);
    // Of no exchange sent: the reply of the one that waits, so that a wrong
    // xid and chaddr are judged as such.
    if (waiting)
        return first_or_second(log, *waiting, got, now);
    return no_exchange(got);
}

std::string first_came(const sent_exchange& exchange)
{
    if (!exchange.first)
        return {};
    return seconds_between(exchange.sent_at, exchange.first_at) + " after the " +
           message_type_name(exchange.request);
}

double first_delay(const sent_exchange& exchange)
{
    return exchange.first ? exchange.first_at - exchange.sent_at : 0;
}
