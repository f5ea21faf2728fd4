// The address pool: one binding per client, offered then bound, freed by a
// release; declined addresses leave the pool for the rest of the run.
#include "leases.h"

#include <algorithm>
#include <cassert>

namespace {

std::vector<binding>::iterator find_entry(lease_pool& pool, const client_id& client)
{
    return std::find_if(pool.bindings.begin(), pool.bindings.end(),
                         [&](const binding& entry) { return entry.client == client; });
}

bool address_taken(const lease_pool& pool, std::uint32_t address)
{
    const bool held = std::any_of(pool.bindings.begin(), pool.bindings.end(),
                                  [&](const binding& entry) { return entry.address == address; });
    return held || std::find(pool.declined.begin(), pool.declined.end(), address) != pool.declined.end();
}

} // namespace

lease_pool make_pool(std::uint32_t first, std::uint32_t last)
{
    assert(first <= last);
    return lease_pool{first, last, {}, {}};
}

const binding* find_binding(const lease_pool& pool, const client_id& client)
{
    const auto entry = std::find_if(pool.bindings.begin(), pool.bindings.end(),
                                    [&](const binding& candidate) { return candidate.client == client; });
    return entry == pool.bindings.end() ? nullptr : &*entry;
}

std::optional<std::uint32_t> offer_address(lease_pool& pool, const client_id& client)
{
    if (const binding* entry = find_binding(pool, client))
        return entry->address;
    // Counted with a 64-bit number, so that a pool that ends at
    // 255.255.255.255 still ends the loop.
    for (std::uint64_t address = pool.first; address <= pool.last; ++address) {
        const auto candidate = static_cast<std::uint32_t>(address);
        if (!address_taken(pool, candidate)) {
            pool.bindings.push_back(binding{client, candidate, binding_state::offered});
            return candidate;
        }
    }
    return std::nullopt;
}

bool bind_address(lease_pool& pool, const client_id& client, std::uint32_t address)
{
    const auto entry = find_entry(pool, client);
    if (entry == pool.bindings.end() || entry->address != address)
        return false;
    entry->state = binding_state::bound;
    return true;
}

bool release_address(lease_pool& pool, const client_id& client, std::uint32_t address)
{
    const auto entry = find_entry(pool, client);
    if (entry == pool.bindings.end() || entry->address != address)
        return false;
    pool.bindings.erase(entry);
    return true;
}

bool decline_address(lease_pool& pool, const client_id& client, std::uint32_t address)
{
    const auto entry = find_entry(pool, client);
    if (entry == pool.bindings.end() || entry->address != address)
        return false;
    pool.bindings.erase(entry);
    pool.declined.push_back(address);
    return true;
}
