// The verdict on one query: what came back (or did not) set beside the
// reference reply.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "battery.h"
#include "compare.h"
#include "endpoint.h"
#include "report.h"

// The verdict on a reply, and where it failed for its bytes, the difference
// it names (for a page to point at).
struct graded_reply {
    verdict judged;
    std::optional<difference> found;
};

// PASS when the reply is one of the reference replies byte for byte, or
// when silence is due and nothing came; otherwise FAIL with the first
// difference. A reply from another address or port than the server's fails
// as such, whatever it holds.
graded_reply grade_reply(const battery_query& query, const received_reply& reply, std::uint16_t port,
                         double wait_seconds);

// A FAIL of the query that names no values: the server could not be
// started or asked, or sent nothing.
verdict fail_query(const battery_query& query, std::string detail);

// The reference reply that a reply is shown against: of several, the one it
// shares the longest beginning with.
std::span<const std::uint8_t> closest_reference(const battery_query& query, std::span<const std::uint8_t> reply);
