// Grading one query: silence, the sender, then the bytes.
#include "grade.h"

#include <algorithm>
#include <string>

#include "compare.h"

namespace {

// Stops at the end of the shorter span, so a reply cut off after 20 matching bytes scores 20 and
// an empty one scores 0.
std::size_t common_prefix(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b)
{
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i])
        ++i;
    return i;
}

// A FAIL that names what came and what was due; an empty value is none.
verdict failed(const battery_query& query, std::string detail, std::string got, std::string expected,
               std::string aside = {})
{
    verdict v = fail_query(query, std::move(detail));
    if (!got.empty())
        v.got = std::move(got);
    if (!expected.empty())
        v.expected = std::move(expected);
    v.aside = std::move(aside);
    return v;
}

} // namespace

verdict fail_query(const battery_query& query, std::string detail)
{
    verdict v;
    v.id = query.id;
    v.label = query.label;
    v.result = outcome::fail;
    v.detail = std::move(detail);
    return v;
}

// The result is a view of bytes that the query holds, so it must not outlive the query.
std::span<const std::uint8_t> closest_reference(const battery_query& query, std::span<const std::uint8_t> reply)
{
    std::span<const std::uint8_t> best;
    std::size_t best_length = 0;
    for (const auto& candidate : query.reference.replies) {
        const std::size_t length = common_prefix(candidate, reply);
        // The first candidate is taken even when it shares no byte with the reply. After that only
        // a longer match replaces it, so with shared lengths 12, 30 and 30 the second is returned.
        if (best.empty() || length > best_length) {
            best = candidate;
            best_length = length;
        }
    }
    return best;
}

graded_reply grade_reply(const battery_query& query, const received_reply& reply, std::uint16_t port,
                         double wait_seconds)
{
    // The result is not set here: the passing paths rely on the default of verdict.
    verdict passed;
    passed.id = query.id;
    passed.label = query.label;

    if (query.reference.silent) {
        if (!reply.arrived) {
            passed.detail = query.silence;
            return {passed, std::nullopt};
        }
        const std::string got = "a reply of " + std::to_string(reply.bytes.size()) + " bytes";
        return {failed(query, query.silence, got, "none"), std::nullopt};
    }
    // Must come before the sender check, since a reply that never arrived has an empty address and
    // port 0. A datagram of zero bytes did arrive and goes on to be compared.
    if (!reply.arrived)
        return {fail_query(query, "no reply within " + seconds_text(wait_seconds) + " s"), std::nullopt};
    if (reply.sender_address != "127.0.0.1" || reply.sender_port != port) {
        const std::string got = reply.sender_address + " port " + std::to_string(reply.sender_port);
        const std::string expected = "127.0.0.1 port " + std::to_string(port);
        return {failed(query, "the reply came from another port", got, expected), std::nullopt};
    }

    for (const auto& candidate : query.reference.replies) {
        if (std::ranges::equal(candidate, reply.bytes))
            return {passed, std::nullopt};
    }
    // The closest reference puts the first difference as far into the reply as it can be.
    // compare_reply needs at least 12 expected bytes, so a query that is not silent must carry a
    // reference reply.
    std::optional<difference> found = compare_reply(reply.bytes, closest_reference(query, reply.bytes));
    if (!found)
        return {passed, std::nullopt}; // not reached: a reply equal to none differs from each
    // The strings are copied, not moved, because found is itself returned whole below.
    verdict judged = failed(query, found->what, found->got, found->expected, found->note);
    return {std::move(judged), std::move(found)};
}
