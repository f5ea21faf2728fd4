// Keeping the server identifiers seen, and choosing one that was not.
#include "server_ids.h"

#include <algorithm>
#include <string>

namespace {

bool was_seen(const seen_server_ids& seen, const ipv4_address& address)
{
    return std::find(seen.ids.begin(), seen.ids.end(), address) != seen.ids.end();
}

} // namespace

void note_server_id(seen_server_ids& seen, const received_reply& got)
{
    const reply_reading& reading = reading_of(got);
    if (reading.well_formed && reading.reply.server_id && !was_seen(seen, *reading.reply.server_id))
        seen.ids.push_back(*reading.reply.server_id);
}

ipv4_address pick_other_server(const ipv4_address& server, const seen_server_ids& seen)
{
    ipv4_address other = server;
    // 256 steps come back to `server`; a run sees far fewer identifiers.
    for (int step = 0; step < 256; ++step) {
        ++other[3];
        if (!is_zero_address(other) && other != server && !was_seen(seen, other))
            return other;
    }
    // Every other last byte was seen: the next one after all.
    other = server;
    ++other[3];
    return is_zero_address(other) ? ipv4_address{0, 0, 0, 1} : other;
}
