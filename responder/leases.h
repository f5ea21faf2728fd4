// The address pool and the state of each client in it: the address offered
// to or bound to each hardware address, and the addresses that clients have
// declined.
#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "dhcp.h"

// A client is known by its hardware type and the hlen bytes of its chaddr.
struct client_id {
    std::uint8_t htype = 0;
    std::uint8_t hlen = 0;
    std::array<std::uint8_t, CHADDR_LENGTH> chaddr{}; // bytes past hlen are zero
    bool operator==(const client_id&) const = default;
    auto operator<=>(const client_id&) const = default;
};

enum class binding_state { offered, bound };

struct binding {
    std::uint32_t address = 0; // host order
    binding_state state = binding_state::offered;
};

// Addresses first..last (host order, inclusive), which may be all 2^32 of
// them: nothing here is sized by the pool, only by what clients did.
//
// Every address of the pool is in one of four states, and the lowest free
// one is found without a walk:
//
//   first ............ next-1 | next ............ last
//   held, declined or freed   | never given out
//
// `next` is a cursor above which no address was ever given out; `freed`
// holds the addresses below it that became free again (released, or an
// offer withdrawn), in order. The lowest free address is the lowest of
// `freed` when there is one (all of them lie below `next`), else `next`.
// A declined address stays below the cursor and out of `freed` for good.
struct lease_pool {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::map<client_id, binding> bindings; // one per client
    std::vector<std::uint32_t> declined;   // in the order declined
    std::uint64_t next = 0;                // last + 1 once all were given out
    std::set<std::uint32_t> freed;
};

lease_pool make_pool(std::uint32_t first, std::uint32_t last);

// The client's binding, offered or bound; nullptr when it has none. The
// pointer holds until the pool next changes.
const binding* find_binding(const lease_pool& pool, const client_id& client);

// The address to offer: the one already offered or bound to the client, or
// else the lowest address that nobody holds and nobody declined, which is
// then recorded as offered. Nothing when the pool is used up.
std::optional<std::uint32_t> offer_address(lease_pool& pool, const client_id& client);

// Binds `address` to the client when it is the address offered to or bound
// to it; false otherwise, and nothing changes.
bool bind_address(lease_pool& pool, const client_id& client, std::uint32_t address);

// Frees the client's binding when it holds `address`; false otherwise.
bool release_address(lease_pool& pool, const client_id& client, std::uint32_t address);

// The client says `address` is in use by someone else (RFC 2131 section
// 3.1, step 5): when it is the client's own offered or bound address, the
// binding goes and the address is never offered again. False otherwise.
bool decline_address(lease_pool& pool, const client_id& client, std::uint32_t address);
