// The address pool: one binding per client, offered then bound, freed by a
// release; declined addresses leave the pool for the rest of the run. Each
// operation costs a lookup in an ordered map or set: logarithmic in the
// number of clients seen, whatever the size of the pool.
#include "leases.h"

#include <cassert>

namespace {

// The lowest free address, taken out of the free ones; nothing when the pool
// is used up.
std::optional<std::uint32_t> take_lowest_free(lease_pool& pool)
{
    if (!pool.freed.empty()) {
        const std::uint32_t address = *pool.freed.begin();
        pool.freed.erase(pool.freed.begin());
        return address;
    }
    if (pool.next > pool.last)
        return std::nullopt;
    return static_cast<std::uint32_t>(pool.next++);
}

} // namespace

lease_pool make_pool(std::uint32_t first, std::uint32_t last)
{
    assert(first <= last);
    lease_pool pool;
    pool.first = first;
    pool.last = last;
    pool.next = first;
    return pool;
}

const binding* find_binding(const lease_pool& pool, const client_id& client)
{
    const auto place = pool.bindings.find(client);
    return place == pool.bindings.end() ? nullptr : &place->second;
}

std::optional<std::uint32_t> offer_address(lease_pool& pool, const client_id& client)
{
    if (const binding* entry = find_binding(pool, client))
        return entry->address;
    const std::optional<std::uint32_t> address = take_lowest_free(pool);
    if (!address)
        return std::nullopt;
    pool.bindings.emplace(client, binding{*address, binding_state::offered});
    return address;
}

bool bind_address(lease_pool& pool, const client_id& client, std::uint32_t address)
{
    const auto place = pool.bindings.find(client);
    if (place == pool.bindings.end() || place->second.address != address)
        return false;
    place->second.state = binding_state::bound;
    return true;
}

bool release_address(lease_pool& pool, const client_id& client, std::uint32_t address)
{
    const binding* entry = find_binding(pool, client);
    if (!entry || entry->address != address)
        return false;
    pool.bindings.erase(client);
    // Given out once, so below the cursor.
    pool.freed.insert(address);
    return true;
}

bool decline_address(lease_pool& pool, const client_id& client, std::uint32_t address)
{
    const binding* entry = find_binding(pool, client);
    if (!entry || entry->address != address)
        return false;
    pool.bindings.erase(client);
    pool.declined.push_back(address);
    return true;
}
