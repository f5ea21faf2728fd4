// The table of the rules that dhcp-check grades: each rule's words, where
// the RFC states it, and its level. A rule fails (MUST) where RFC 2131 or
// 2132 says MUST, MUST NOT or REQUIRED, where the option columns of RFC 2131
// table 3 say so, or where a client that follows the RFC would misread the
// reply; it warns (SHOULD) where the RFC says SHOULD, and where it asks
// something without a keyword that no client misreads (a value of table 3,
// the silence toward a REQUEST naming another server). The course's rules,
// the client simulator's own check and its wait, fail too.
#pragma once

#include <cstddef>
#include <string>

#include "verdict.h"

// Which rules a run grades: the course's (the RFC's and the client's own
// check) or the RFC's only (-r).
enum class rule_set { course, rfc };

// A rule of the table, as the judging code names it.
enum class rule_key {
    well_formed,
    // table 3, every reply
    op_is_bootreply,
    htype_hlen_copied,
    hops_zero,
    xid_of_discover,
    xid_of_request,
    secs_zero,
    flags_copied,
    giaddr_copied,
    chaddr_copied,
    // a DHCPOFFER's own
    offer_yiaddr_given,
    ciaddr_zero,
    type_offer,
    offer_server_id,
    lease_present,
    forbidden_options_absent,
    // a DHCPACK's own
    ack_yiaddr_requested,
    ack_ciaddr,
    type_ack,
    ack_server_id,
    // a DHCPNAK's own
    nak_yiaddr_zero,
    nak_siaddr_zero,
    nak_server_id,
    nak_lease_absent,
    nak_options,
    // what the server remembers, and where it stays silent
    offer_again_held,
    c2_not_held,
    nak_not_held,
    nak_answers,
    unknown_client_silent,
    other_server_silent,
    decline_silent,
    release_silent,
    c5_not_declined,
    // the client simulator's own check of every reply it would receive
    client_check,
    client_sender,
    client_wait,
};

struct rule_entry {
    rule_key id;
    const char* words;     // "xid is the DISCOVER's"
    const char* reference; // "RFC 2131 4.3.1, table 3"; empty for the course's rules
    rule_level level;
    rule_set set; // course: left out under -r
    // The reference is shown with the RFC's keyword, "RFC 2131 4.3.2:
    // SHOULD", where the RFC states the level in so many words.
    bool keyword_cited = false;
};

// The entry of `id`.
const rule_entry& find_rule(rule_key id);

// The verdict of the rule for the part of the run `label`, before it is
// judged: its words, reference and level, a PASS with nothing to say.
verdict blank_verdict(rule_key id, const std::string& label);

// The rule as its lines print it: its words, then its reference in
// parentheses where it has one (rule_text of its verdict).
std::string rule_text(rule_key id);

// The number of entries, and the entry at `index`, in the order above.
std::size_t rule_entry_count();
const rule_entry& rule_entry_at(std::size_t index);
