// The pool's state machine: offers, bindings, releases and declines per
// client, and the next free address.
#include <gtest/gtest.h>

#include "leases.h"
#include "responder_support.h"

namespace {

using namespace responder_support;

client_id client(std::uint8_t last_byte, std::uint8_t htype = 1)
{
    client_id id;
    id.htype = htype;
    id.hlen = 6;
    id.chaddr = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, last_byte};
    return id;
}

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

TEST_F(Pool, AnEmptyPoolOffersNothingAndRecordsNothing)
{
    offer_address(pool, a);
    offer_address(pool, b);
    offer_address(pool, c);
    EXPECT_FALSE(offer_address(pool, client(4)));
    EXPECT_EQ(pool.bindings.size(), 3u);
}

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

TEST_F(Pool, AClientCannotDeclineAnAddressThatIsNotItsOwn)
{
    offer_address(pool, a);
    EXPECT_FALSE(decline_address(pool, b, FIRST));
    EXPECT_FALSE(decline_address(pool, a, FIRST + 1));
    EXPECT_TRUE(pool.declined.empty());
    EXPECT_EQ(find_binding(pool, a)->address, FIRST);
}

TEST(PoolEdges, APoolEndingAtTheLastAddressEnds)
{
    lease_pool pool = make_pool(0xfffffffe, 0xffffffff);
    EXPECT_EQ(offer_address(pool, client(1)), 0xfffffffeu);
    EXPECT_EQ(offer_address(pool, client(2)), 0xffffffffu);
    EXPECT_FALSE(offer_address(pool, client(3)));
}

} // namespace
