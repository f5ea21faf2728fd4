// The reference reply to a datagram: what quorin sends for it, computed in
// this process by the DNS core that quorin runs, in silence.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "record_table.h"

struct reference_reply {
    bool silent = false; // no reply is due: the datagram is shorter than a header
    // Any one of these passes: one reply, or for XID 1 one for each root
    // name server that the dummy answer may name.
    std::vector<std::vector<std::uint8_t>> replies;
};

// As quorin handles a datagram: cut to 512 bytes in a zero-filled buffer,
// silence below 12 bytes, the 12-byte error reply where the query checks
// refuse it, and otherwise the response to its question.
reference_reply build_reference(const record_table& records, std::span<const std::uint8_t> datagram);
