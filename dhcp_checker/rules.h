// The rules that a server's replies are graded by (RFC 2131 section 4.3.1,
// table 3, and sections 4.3.2 to 4.3.4), each judged into a verdict at the
// level that the rule table gives it. Every judging function adds the same
// rules on every path, so that a run always prints the same number of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dhcp_message.h"
#include "reply_reader.h"
#include "rule_table.h"
#include "verdict.h"

// The lenient reading of a datagram (reply_reader.h): what it says where it
// is well formed, why not where it is malformed.
struct reply_reading {
    bool well_formed = false;
    reply_view reply;
    std::string fault;
};

// What came back for one message: nothing, or a datagram of `length` bytes
// whose first bytes (at most the buffer's) are in `bytes`, from `sender` at
// `sender_port`, with its reading, made once as it is taken.
struct received_reply {
    bool arrived = false;
    std::size_t length = 0;
    std::vector<std::uint8_t> bytes;
    ipv4_address sender{};
    std::uint16_t sender_port = 0;
    std::optional<reply_reading> reading = std::nullopt; // read_received's
};

// Reads the datagram that came, once, as it is taken; nothing where none
// came.
void read_received(received_reply& got);

// The reading that a datagram that came keeps (read_received must have made
// it); the reading of nothing, malformed, where none came.
const reply_reading& reading_of(const received_reply& got);

// The verdicts of one exchange. While `skip_reason` is set, every rule added
// is recorded as SKIP with that reason.
struct rule_sheet {
    std::string label;
    std::optional<std::string> skip_reason;
    std::vector<verdict> verdicts;
};

// What came against what was due, for a rule that compares two values:
// the lines show it "got X, expected Y".
struct values_compared {
    std::string got;
    std::string expected;
};
values_compared got_expected(const std::string& got, const std::string& expected);

// Records one rule in `words` (no reference), of level MUST or SHOULD: PASS
// when it holds, else FAIL (a MUST) or WARN (a SHOULD) with `detail`; SKIP
// while the sheet skips.
void add_rule(rule_sheet& sheet, const std::string& words, bool holds, const std::string& detail,
              bool should = false);
// Records one rule, a MUST or a SHOULD, as not judged, for `reason`.
void skip_rule(rule_sheet& sheet, const std::string& words, const std::string& reason, bool should = false);

// The same for a rule of the table, FAIL or WARN by its level: with words
// of the grader's own, or with the values compared.
void add_rule(rule_sheet& sheet, rule_key rule, bool holds, const std::string& detail);
void add_rule(rule_sheet& sheet, rule_key rule, bool holds, const values_compared& values);
void skip_rule(rule_sheet& sheet, rule_key rule, const std::string& reason);

// The line of a missing reply; `wait` is the wait as seconds_text shows it.
std::string no_reply_text(const std::string& wait, const std::string& port);

// The first rule of an exchange whose reply is due, "is a well-formed DHCP
// message": FAIL with `missing` when no reply came, with the reader's fault
// when it is malformed. False when the reply cannot be judged, the sheet
// then skipping the rest.
bool judge_well_formed(rule_sheet& sheet, const received_reply& got, const std::string& missing, reply_view& reply);

// The rules of table 3 that every reply keeps: op, htype and hlen, hops,
// xid, secs, flags, giaddr and chaddr against the request's
// (`request_name` "DISCOVER" or "REQUEST"); a DHCPNAK may add the broadcast
// flag to the request's.
void judge_reply_header(rule_sheet& sheet, const bootp_header& request, const char* request_name,
                        const reply_view& reply);

// The DHCPOFFER's own rules (table 3).
void judge_offer(rule_sheet& sheet, const reply_view& reply);

// The DHCPACK's own rules: yiaddr the requested address (unless unknown),
// ciaddr the request's or zero, type, server identifier `server` (present
// whether or not `server` is known), a lease, and none of 50, 55, 57 and 61.
void judge_ack(rule_sheet& sheet, const bootp_header& request, const std::optional<ipv4_address>& requested,
               const std::optional<ipv4_address>& server, const reply_view& reply);

// The DHCPNAK's own rules beyond its type (table 3).
void judge_nak(rule_sheet& sheet, const reply_view& reply);

// A message that must get no reply: `rule` holds when nothing came; `when`
// says when what came did, "0.52 s after the DHCPREQUEST".
void judge_silence(rule_sheet& sheet, rule_key rule, const received_reply& got, const std::string& when = {});

// Texts of values in verdicts.
std::string xid_text(std::uint32_t xid);
std::string chaddr_text(const std::array<std::uint8_t, CHADDR_LENGTH>& chaddr);
std::string received_text(const received_reply& got);
