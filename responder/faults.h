// The faulty replies the responder can send in place of the good one, one
// kind for a whole run, so that each check a strict client makes can be seen
// refusing a reply.
#pragma once

#include <optional>
#include <string_view>

#include "reply.h"

enum class fault_kind {
    pad,         // a Pad byte among the options
    subnet_mask, // option 1 in an OFFER or ACK, which the client does not accept
    relay,       // giaddr names a relay agent
    nak_lease,   // every reply a DHCPNAK that carries a lease time
    no_sid,      // no Server Identifier option
    bad_cookie,  // the magic cookie's bytes in the wrong order
    short_reply, // the reply cut to 238 bytes, inside the cookie
};

// The kind for its command-line name (pad, subnet-mask, relay, nak-lease,
// no-sid, bad-cookie, short); nothing for any other text.
std::optional<fault_kind> find_fault(std::string_view name);

const char* fault_name(fault_kind kind);

// What the fault does, in a few words, for the narration.
const char* describe_fault(fault_kind kind);

// Turns the good reply into the faulty one.
void apply_fault(fault_kind kind, reply_fields& fields);
