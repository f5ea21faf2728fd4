// The pool's state machine: offers, bindings, releases and declines per
// client, and the next free address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "leases.h"
#include "responder_support.h"

namespace {

using namespace responder_support;

// Clients made with different last bytes or hardware types are different clients. Calling it twice
// with the same arguments names the same client again, which the tables below rely on.
client_id client(std::uint8_t last_byte, std::uint8_t htype = 1)
{
    client_id id;
    id.htype = htype;
    id.hlen = 6;
    id.chaddr = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, last_byte};
    return id;
}

// Googletest builds a new fixture for each test, so every test starts with nothing offered or
// declined. With three addresses and three clients, a fourth client is enough to find the pool
// used up.
class Pool : public testing::Test {
protected:
    lease_pool pool = make_pool(FIRST, FIRST + 2); // three addresses
    const client_id a = client(1);
    const client_id b = client(2);
    const client_id c = client(3);
};

TEST_F(Pool, OffersTheLowestFreeAddressToEachNewClient)
{
    EXPECT_EQ(offer_address(pool, a), FIRST);
    EXPECT_EQ(offer_address(pool, b), FIRST + 1);
    EXPECT_EQ(offer_address(pool, c), FIRST + 2);
}

// A repeated DISCOVER must neither use up a second address nor turn a binding back into an offer:
// after the bind, the third offer still gives FIRST and the state stays bound.
TEST_F(Pool, OffersAClientTheSameAddressAgain)
{
    EXPECT_EQ(offer_address(pool, a), FIRST);
    EXPECT_EQ(offer_address(pool, a), FIRST);
    ASSERT_TRUE(bind_address(pool, a, FIRST));
    EXPECT_EQ(offer_address(pool, a), FIRST);
    EXPECT_EQ(find_binding(pool, a)->state, binding_state::bound);
}

TEST_F(Pool, TheSameBytesOfAnotherHardwareTypeAreAnotherClient)
{
    EXPECT_EQ(offer_address(pool, client(1, 1)), FIRST);
    EXPECT_EQ(offer_address(pool, client(1, 6)), FIRST + 1);
}

// The fourth client finds all three addresses held. The count staying at 3 shows that a failed
// offer leaves no entry behind for a client without an address.
TEST_F(Pool, AnEmptyPoolOffersNothingAndRecordsNothing)
{
    offer_address(pool, a);
    offer_address(pool, b);
    offer_address(pool, c);
    EXPECT_FALSE(offer_address(pool, client(4)));
    EXPECT_EQ(pool.bindings.size(), 3u);
}

// Client a asks for the address offered to b, and c asks for one without having had an offer. Both
// are refused, and a's entry must still be an offer afterwards so that its proper bind can
// succeed.
TEST_F(Pool, BindsOnlyTheAddressOfferedToTheClient)
{
    offer_address(pool, a);
    offer_address(pool, b);
    EXPECT_FALSE(bind_address(pool, a, FIRST + 1));
    EXPECT_FALSE(bind_address(pool, c, FIRST));
    EXPECT_EQ(find_binding(pool, a)->state, binding_state::offered);
    EXPECT_TRUE(bind_address(pool, a, FIRST));
    EXPECT_EQ(find_binding(pool, a)->state, binding_state::bound);
}

// Both address and client have to match: a cannot free b's address, nor b free a's. After the true
// release c gets FIRST, although FIRST + 2 has never been given out, because the lowest free
// address wins.
TEST_F(Pool, AReleasedAddressIsFreeAgain)
{
    offer_address(pool, a);
    bind_address(pool, a, FIRST);
    offer_address(pool, b);
    EXPECT_FALSE(release_address(pool, a, FIRST + 1));
    EXPECT_FALSE(release_address(pool, b, FIRST));
    EXPECT_TRUE(release_address(pool, a, FIRST));
    EXPECT_EQ(find_binding(pool, a), nullptr);
    EXPECT_EQ(offer_address(pool, c), FIRST);
}

// Client a declines FIRST and is offered FIRST + 1, then releases that. Clients b and c take FIRST
// + 1 and FIRST + 2, so a gets nothing: the declined address leaves a pool of three with only two
// to give, even for the client that declined it.
TEST_F(Pool, ADeclinedAddressIsNeverOfferedAgain)
{
    offer_address(pool, a);
    EXPECT_TRUE(decline_address(pool, a, FIRST));
    EXPECT_EQ(find_binding(pool, a), nullptr);
    EXPECT_EQ(offer_address(pool, a), FIRST + 1);
    release_address(pool, a, FIRST + 1);
    EXPECT_EQ(offer_address(pool, b), FIRST + 1);
    EXPECT_EQ(offer_address(pool, c), FIRST + 2);
    EXPECT_FALSE(offer_address(pool, a));
}

// A refused decline must leave no trace. If it were recorded, any client could take addresses out
// of the pool one by one, since a declined address does not come back.
TEST_F(Pool, AClientCannotDeclineAnAddressThatIsNotItsOwn)
{
    offer_address(pool, a);
    EXPECT_FALSE(decline_address(pool, b, FIRST));
    EXPECT_FALSE(decline_address(pool, a, FIRST + 1));
    EXPECT_TRUE(pool.declined.empty());
    EXPECT_EQ(find_binding(pool, a)->address, FIRST);
}

// The last address is also the largest 32-bit number. One more step in 32 bits would wrap to 0, so
// the third offer has to end with nothing and not with an address outside the pool.
TEST(PoolEdges, APoolEndingAtTheLastAddressEnds)
{
    lease_pool pool = make_pool(0xfffffffe, 0xffffffff);
    EXPECT_EQ(offer_address(pool, client(1)), 0xfffffffeu);
    EXPECT_EQ(offer_address(pool, client(2)), 0xffffffffu);
    EXPECT_FALSE(offer_address(pool, client(3)));
}

// ------------------------------------------------ the lowest free address

// One step of a sequence: what a client does, and the address the pool must
// give to an offer (nothing: the pool is used up).
enum class step_kind { offer, bind, release, decline };

struct step {
    step_kind kind;
    // Passed to client() as the last byte of the hardware address, so the same number names the
    // same client throughout a sequence.
    std::uint8_t who;
    std::uint32_t address = 0;              // bind, release, decline: which; offer: unused
    std::optional<std::uint32_t> expected;  // offer: the address due, or nothing
};

// An expected value of std::nullopt says that the pool must refuse this offer. The address is
// unused and left at 0.
step offer(std::uint8_t who, std::optional<std::uint32_t> expected)
{
    return {step_kind::offer, who, 0, expected};
}
step bind(std::uint8_t who, std::uint32_t address)
{
    return {step_kind::bind, who, address, {}};
}
step release(std::uint8_t who, std::uint32_t address)
{
    return {step_kind::release, who, address, {}};
}
step decline(std::uint8_t who, std::uint32_t address)
{
    return {step_kind::decline, who, address, {}};
}

struct sequence_case {
    const char* name;
    std::uint32_t first;
    std::uint32_t last;
    std::vector<step> steps;
};

void PrintTo(const sequence_case& c, std::ostream* out)
{
    *out << c.name;
}

class LowestFree : public testing::TestWithParam<sequence_case> {};

// Each step acts on the pool that the steps before it left, so once one fails, later failures in
// the same sequence may only follow from it.
TEST_P(LowestFree, IsWhatEachOfferGives)
{
    const sequence_case& c = GetParam();
    lease_pool pool = make_pool(c.first, c.last);
    int number = 0;
    for (const step& s : c.steps) {
        // The trace lasts until the end of this turn of the loop and is added to any failure in
        // it. Steps are counted from 1, in the order they stand in the table.
        SCOPED_TRACE("step " + std::to_string(++number));
        switch (s.kind) {
        case step_kind::offer:
            EXPECT_EQ(offer_address(pool, client(s.who)), s.expected);
            break;
        case step_kind::bind:
            // Binds, releases and declines in a sequence must succeed, so a row may name only an
            // address its client holds at that point. The refusals are tested with the Pool
            // fixture above.
            EXPECT_TRUE(bind_address(pool, client(s.who), s.address));
            break;
        case step_kind::release:
            EXPECT_TRUE(release_address(pool, client(s.who), s.address));
            break;
        case step_kind::decline:
            EXPECT_TRUE(decline_address(pool, client(s.who), s.address));
            break;
        }
    }
}

constexpr std::uint32_t TOP = 0xffffffff;

// In DeclinedAreSkippedForGood, FIRST is declined by client 1 and FIRST + 2 by client 4, so client
// 5 gets FIRST + 3. Once client 2 releases FIRST + 1, client 6 gets it, and client 7 goes on to
// FIRST + 4. TheWholeAddressSpace has 2^32 addresses, a size that is 0 when counted in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, LowestFree,
    testing::Values(
        // Two released addresses below the highest one given out come back
        // lowest first, then the addresses never given out.
        sequence_case{"ReleasedComeBackLowestFirst", FIRST, FIRST + 9,
                      {offer(1, FIRST), offer(2, FIRST + 1), offer(3, FIRST + 2), offer(4, FIRST + 3),
                       bind(2, FIRST + 1), release(4, FIRST + 3), release(2, FIRST + 1), offer(5, FIRST + 1),
                       offer(6, FIRST + 3), offer(7, FIRST + 4)}},
        // An offer withdrawn (released before it was bound) is free again.
        sequence_case{"AnOfferNotYetBoundIsFreeAgainWhenReleased", FIRST, FIRST + 9,
                      {offer(1, FIRST), offer(2, FIRST + 1), release(1, FIRST), offer(3, FIRST), offer(1, FIRST + 2)}},
        // A declined address is skipped for good, below and at the cursor.
        sequence_case{"DeclinedAreSkippedForGood", FIRST, FIRST + 9,
                      {offer(1, FIRST), offer(2, FIRST + 1), offer(3, FIRST + 2), decline(1, FIRST),
                       release(3, FIRST + 2), offer(4, FIRST + 2), decline(4, FIRST + 2), offer(5, FIRST + 3),
                       release(2, FIRST + 1), offer(6, FIRST + 1), offer(7, FIRST + 4)}},
        // Releasing every address in turn gives them back in order.
        sequence_case{"FreedInReverseComeBackInOrder", FIRST, FIRST + 9,
                      {offer(1, FIRST), offer(2, FIRST + 1), offer(3, FIRST + 2), release(3, FIRST + 2),
                       release(2, FIRST + 1), release(1, FIRST), offer(4, FIRST), offer(5, FIRST + 1),
                       offer(6, FIRST + 2), offer(7, FIRST + 3)}},
        // A pool that runs out: a release makes room for exactly one, a
        // decline makes none.
        sequence_case{"APoolThatRunsOut", FIRST, FIRST + 2,
                      {offer(1, FIRST), offer(2, FIRST + 1), offer(3, FIRST + 2), offer(4, std::nullopt),
                       release(2, FIRST + 1), offer(4, FIRST + 1), offer(5, std::nullopt), decline(3, FIRST + 2),
                       offer(3, std::nullopt), release(1, FIRST), offer(5, FIRST), offer(1, std::nullopt)}},
        sequence_case{"AOneAddressPool", FIRST, FIRST,
                      {offer(1, FIRST), offer(2, std::nullopt), release(1, FIRST), offer(2, FIRST),
                       decline(2, FIRST), offer(1, std::nullopt), offer(3, std::nullopt)}},
        // The top of the address space: the cursor passes 255.255.255.255.
        sequence_case{"EndingAtTheLastAddress", TOP - 2, TOP,
                      {offer(1, TOP - 2), offer(2, TOP - 1), offer(3, TOP), offer(4, std::nullopt),
                       release(3, TOP), offer(4, TOP), offer(5, std::nullopt), release(1, TOP - 2),
                       release(4, TOP), offer(5, TOP - 2), offer(6, TOP), offer(7, std::nullopt)}},
        sequence_case{"EndingAt255.255.255.254", TOP - 3, TOP - 1,
                      {offer(1, TOP - 3), offer(2, TOP - 2), offer(3, TOP - 1), offer(4, std::nullopt),
                       decline(3, TOP - 1), release(1, TOP - 3), offer(4, TOP - 3), offer(3, std::nullopt)}},
        sequence_case{"TheWholeAddressSpace", 0, TOP,
                      {offer(1, 0), offer(2, 1), offer(3, 2), release(2, 1), decline(1, 0), offer(4, 1),
                       offer(5, 3)}},
        sequence_case{"AllButTheFirstAndLast", 1, TOP - 1,
                      {offer(1, 1), offer(2, 2), release(1, 1), offer(3, 1), offer(1, 3)}}),
    [](const testing::TestParamInfo<sequence_case>& info) {
        std::string name = info.param.name;
        std::erase(name, '.');
        return name;
    });

// A long random run of offers, binds, releases and declines against a pool
// that is often used up, checked at every offer against the rule in its
// plainest form: the lowest address of the pool that no client holds and
// none declined.
class LowestFreeModel : public testing::TestWithParam<std::uint32_t> {};

// `held` and `declined` are a second, simple record of what the pool should contain. They change
// only along with the pool, so every difference between the two shows up as a failure.
TEST_P(LowestFreeModel, AgreesWithAWalkOfThePool)
{
    const std::uint32_t first = GetParam();
    // For the pool at the top, first is TOP - 11 and this sum is exactly TOP, so it does not wrap.
    const std::uint32_t last = first + 11; // twelve addresses, sixteen clients
    lease_pool pool = make_pool(first, last);
    std::map<std::uint8_t, std::uint32_t> held;
    std::set<std::uint32_t> declined;
    // The seed is fixed and the standard defines the numbers this generator gives, so a failure
    // comes back in the same round on every run.
    std::mt19937 random(20261230);
    for (int round = 0; round < 20000; ++round) {
        const auto who = static_cast<std::uint8_t>(random() % 16);
        const auto mine = held.find(who);
        // Two of the four outcomes are offers and one is a release, so the pool tends to fill up
        // and offers that must fail are tested as well.
        switch (random() % 4) {
        case 0:
        case 1: {
            std::optional<std::uint32_t> due;
            // A client that holds an address is due that same one, even if a lower one has become
            // free since.
            if (mine != held.end()) {
                due = mine->second;
            } else {
                // The counter has 64 bits because `last` may be 0xffffffff: a 32-bit one would
                // never exceed it and would wrap to 0 when no address is free. The walk stops at
                // the first address that fits, which is the lowest.
                for (std::uint64_t a = first; a <= last && !due; ++a)
                    if (!declined.contains(static_cast<std::uint32_t>(a)) &&
                        std::none_of(held.begin(), held.end(), [&](const auto& h) { return h.second == a; }))
                        due = static_cast<std::uint32_t>(a);
            }
            // An assertion that ends the test is used here, because after one difference the model
            // and the pool would disagree on everything that follows.
            ASSERT_EQ(offer_address(pool, client(who)), due) << "round " << round;
            if (due)
                held[who] = *due;
            break;
        }
        case 2:
            if (mine != held.end()) {
                ASSERT_TRUE(release_address(pool, client(who), mine->second));
                held.erase(mine);
            }
            break;
        case 3:
            // Declines are rarer, or the pool would soon be all declined.
            if (mine != held.end() && random() % 16 == 0) {
                ASSERT_TRUE(decline_address(pool, client(who), mine->second));
                // The address is read through `mine`, so it is recorded before the erase below
                // makes that iterator invalid.
                declined.insert(mine->second);
                held.erase(mine);
            }
            break;
        }
        // Checked in every round, whatever was done, so that an entry left behind by a release or
        // a decline is caught at once and not only when it spoils a later offer.
        ASSERT_EQ(pool.bindings.size(), held.size());
    }
    // Declines come up in about one round of 64, and only for a client that holds an address. This
    // makes sure the run did test them.
    EXPECT_FALSE(declined.empty());
}

INSTANTIATE_TEST_SUITE_P(Pools, LowestFreeModel, testing::Values(FIRST, 0u, TOP - 11),
                         [](const testing::TestParamInfo<std::uint32_t>& info) {
                             // The names go by position, so they have to keep the order of the
                             // values above: FIRST, 0 and TOP - 11.
                             return info.index == 0 ? std::string("Low") : info.index == 1 ? "FromZero" : "AtTheTop";
                         });

TEST(PoolEdges, BindingsOfManyClientsAreFoundAfterOthersLeave)
{
    // Clients leave from the middle of the table: each remaining one is still
    // found with its own address and state.
    lease_pool pool = make_pool(0, TOP);
    // Spreads n over the last four bytes, highest first, so each n is a client of its own: 5000 is
    // 0x1388 and ends in 0, 0, 0x13, 0x88. The one-byte client() above could not tell a thousand
    // apart.
    auto id = [](std::uint32_t n) {
        client_id c;
        c.htype = 1;
        c.hlen = 6;
        c.chaddr = {2, 0, static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                    static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
        return c;
    };
    // The pool starts at address 0 and clients come in order, so client n holds address n. The
    // checks below depend on that.
    for (std::uint32_t n = 0; n < 1000; ++n)
        ASSERT_EQ(offer_address(pool, id(n)), n);
    // Binding every second client first means the releases below meet both states: clients 0 and 6
    // are bound, while 3 and 9 have only an offer.
    for (std::uint32_t n = 0; n < 1000; n += 2)
        ASSERT_TRUE(bind_address(pool, id(n), n));
    // This takes out 334 of the 1000 clients, spread over the whole table, and 666 remain.
    for (std::uint32_t n = 0; n < 1000; n += 3)
        ASSERT_TRUE(release_address(pool, id(n), n));
    for (std::uint32_t n = 0; n < 1000; ++n) {
        const binding* entry = find_binding(pool, id(n));
        if (n % 3 == 0) {
            EXPECT_EQ(entry, nullptr) << n;
            continue;
        }
        // Ends the test on a missing entry, since the lines below read through the pointer.
        ASSERT_NE(entry, nullptr) << n;
        EXPECT_EQ(entry->address, n);
        EXPECT_EQ(entry->state, n % 2 == 0 ? binding_state::bound : binding_state::offered) << n;
    }
    // The released ones come back lowest first.
    EXPECT_EQ(offer_address(pool, id(5000)), 0u);
    // Addresses 1 and 2 are still held by their clients, so the next free one after 0 is 3.
    EXPECT_EQ(offer_address(pool, id(5001)), 3u);
}

} // namespace
