// Matching datagrams to the exchanges they answer: a client matches replies
// by xid (RFC 2131 section 4.1), and the battery's clients each have their
// own chaddr, so neither the order nor the time of arrival decides.
#include "reply_matching.h"

#include <cstdio>

#include "message_types.h"
#include "reply_reader.h"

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
    reply_view reply;
    std::string fault;
    if (!read_reply(got.bytes, got.length, reply, fault))
        return std::nullopt;
    return reply.message_type;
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

std::optional<std::size_t> waiting_exchange(const exchange_log& log)
{
    for (std::size_t i = 0; i < log.sent.size(); ++i)
        if (log.sent[i].waiting)
            return i;
    return std::nullopt;
}

std::string client_name(const sent_exchange& exchange)
{
    return "C" + std::to_string(exchange.client);
}

// The exchange whose first datagram `got` repeats byte for byte.
std::optional<std::size_t> copied_exchange(const exchange_log& log, const received_reply& got)
{
    for (std::size_t i = log.sent.size(); i-- > 0;)
        if (log.sent[i].first && same_bytes(got, *log.sent[i].first))
            return i;
    return std::nullopt;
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

} // namespace

std::size_t open_exchange(exchange_log& log, sent_exchange exchange)
{
    for (sent_exchange& earlier : log.sent)
        earlier.waiting = false;
    exchange.waiting = true;
    exchange.first.reset();
    log.sent.push_back(std::move(exchange));
    return log.sent.size() - 1;
}

void close_wait(exchange_log& log, std::size_t exchange)
{
    log.sent.at(exchange).waiting = false;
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
    placed result;
    result.exchange = find_exchange(log, got);
    if (!result.exchange) {
        // A copy of a datagram that an exchange took as its reply, though it
        // belongs to none, is that exchange's copy, whichever one waits now.
        result.exchange = copied_exchange(log, got);
        if (result.exchange)
            return second_datagram(log, *result.exchange, got, now);
        result.exchange = waiting_exchange(log);
        if (!result.exchange || log.sent[*result.exchange].first) {
            result.exchange.reset();
            result.what = placing::no_match;
            result.note = "set aside " + std::to_string(got.length) + " bytes that belong to no exchange";
            if (got.bytes.size() >= MATCHED_PART_LENGTH)
                result.note += " (xid " + xid_text(read_bootp_header(got.bytes).xid) + ")";
            return result;
        }
    }
    sent_exchange& exchange = log.sent[*result.exchange];
    if (exchange.first)
        return second_datagram(log, *result.exchange, got, now);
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

std::string first_came(const sent_exchange& exchange)
{
    if (!exchange.first)
        return {};
    return seconds_between(exchange.sent_at, exchange.first_at) + " after the " +
           message_type_name(exchange.request);
}
