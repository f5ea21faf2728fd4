// The reference replies, from the DNS core: the query checks, lookup and
// response assembly that quorin runs, each handed no stream.
#include "reference.h"

#include <algorithm>

#include "domain.h"
#include "lookup.h"
#include "message.h"
#include "query_check.h"
#include "response.h"

// Exactly one of three ways fills the replies: the error reply, the dummy answers for XID 1, or
// the looked-up response. Only a datagram shorter than a header leaves them empty.
reference_reply build_reference(const record_table& records, std::span<const std::uint8_t> datagram)
{
    reference_reply reference;
    if (datagram.size() < HEADER_LENGTH) {
        reference.silent = true;
        return reference;
    }
    message_buffer query{};
    // The buffer starts zeroed, so a short datagram is followed by zeros, and a long one loses
    // what lies past the buffer's size.
    const std::size_t kept = std::min(datagram.size(), query.size());
    std::copy_n(datagram.begin(), kept, query.begin());
    if (!valid_query(query)) {
        // The error reply takes from the query only its first two bytes, the XID.
        const auto error = build_error_reply({query[0], query[1]});
        reference.replies.emplace_back(error.begin(), error.end());
        return reference;
    }

    const checked_question question = read_checked_question(query);
    if (read_header(query).xid == 1) {
        // Every entry starts from a fresh copy of the query, so that no reply carries bytes
        // written for the one before.
        for (std::size_t entry = 0; entry < DUMMY_ENTRY_COUNT; ++entry) {
            // The dummy answer sets the whole flags word itself.
            message_buffer buffer = query;
            const std::size_t length = build_dummy(buffer, question.end, {}, entry);
            reference.replies.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
        }
        return reference;
    }
    const lookup_result result = lookup(
        records, terminated_name(std::span<const std::uint8_t>(query).subspan(HEADER_LENGTH)), question.type, true);
    // The response is built over a copy of the query, and only the first `length` bytes of the
    // buffer become the reply.
    message_buffer buffer = query;
    const std::size_t length = build_response(buffer, question.end, question.type, result);
    reference.replies.emplace_back(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length));
    return reference;
}
