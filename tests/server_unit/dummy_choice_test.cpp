// The draw of the XID 1 answer's root server: every draw names one of the
// built-in entries, and a run of draws within the same second names both
// (a generator reseeded from the clock on every draw would repeat itself).
#include <gtest/gtest.h>

#include <array>
#include <cstddef>

#include "dummy_choice.h"
#include "response.h"

namespace {

TEST(DummyChoice, DrawsEveryEntryWithinOneRun)
{
    std::array<int, DUMMY_ENTRY_COUNT> drawn{};
    for (int i = 0; i < 200; ++i) {
        const std::size_t entry = choose_dummy_entry();
        ASSERT_LT(entry, DUMMY_ENTRY_COUNT);
        ++drawn[entry];
    }
    // Each entry missing from 200 fair draws has odds of 2^-200.
    for (std::size_t entry = 0; entry < DUMMY_ENTRY_COUNT; ++entry)
        EXPECT_GT(drawn[entry], 0) << "entry " << entry << " never drawn";
}

} // namespace
