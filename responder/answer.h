// Deciding what to do with a well-formed client message: which reply, if
// any, and what changes in the pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "faults.h"
#include "leases.h"
#include "reply.h"
#include "request.h"

struct responder_config {
    std::uint32_t server_id = 0xc0000201;  // 192.0.2.1
    std::uint32_t pool_first = 0xc0000264; // 192.0.2.100
    std::uint32_t pool_last = 0xc00002c7;  // 192.0.2.199
    std::uint32_t lease_time = 3600;
    std::optional<fault_kind> fault;
};

// The reply to send, if any, and why, in words for the narration.
struct answer {
    std::optional<reply_fields> reply;
    std::string reason;
};

// Acts on one message (RFC 2131 sections 4.3.1 to 4.3.5): the pool changes
// as the message says, and the answer says what to send. With a fault set,
// a reply is the faulty one and the pool changes as for the good one; the
// reason names the fault when it changed the reply.
answer answer_request(lease_pool& pool, const responder_config& config, const dhcp_request& request);

client_id client_of(const dhcp_request& request);
