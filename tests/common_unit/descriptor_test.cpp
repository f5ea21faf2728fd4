// unique_fd: a descriptor is closed once, by its last owner, and never again
// by an owner it was moved out of, even when the number has since been given
// to another file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <utility>

#include "descriptor.h"

namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A fresh descriptor: the lowest free number, as open(2) hands them out.
int open_null()
{
    const int fd = open("/dev/null", O_RDONLY);
    EXPECT_GE(fd, 0);
    return fd;
}

struct hand_over_case {
    const char* label;
    // Moves the descriptor out of `from` into an owner it keeps alive in
    // `kept`, and gives that owner back.
    std::function<unique_fd&(unique_fd& from, unique_fd& kept)> hand_over;
};

class HandOver : public testing::TestWithParam<hand_over_case> {};

TEST_P(HandOver, TheDescriptorIsClosedOnceByItsLastOwner)
{
    const int fd = open_null();
    unique_fd kept;
    {
        unique_fd from{fd};
        unique_fd& owner = GetParam().hand_over(from, kept);
        EXPECT_EQ(owner.get(), fd);
        EXPECT_EQ(from.get(), -1);
        EXPECT_FALSE(from);
    }
    // The owners moved from are gone and have closed nothing.
    EXPECT_TRUE(is_open(fd));
    kept.reset();
    EXPECT_FALSE(is_open(fd));
}

// Once the last owner has closed the descriptor, its number is given to the
// next file opened; an owner moved from that closed it again would close
// that other file.
TEST_P(HandOver, NoOwnerMovedFromClosesTheNumberAgain)
{
    const int fd = open_null();
    unique_fd kept;
    {
        unique_fd from{fd};
        GetParam().hand_over(from, kept).reset();
        ASSERT_EQ(open_null(), fd);
    }
    kept = unique_fd{};
    EXPECT_TRUE(is_open(fd));
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(
    Moves, HandOver,
    testing::Values(hand_over_case{"move_assigned_to_an_empty_owner",
                                   [](unique_fd& from, unique_fd& kept) -> unique_fd& {
                                       kept = std::move(from);
                                       return kept;
                                   }},
                    hand_over_case{"move_constructed_then_assigned",
                                   [](unique_fd& from, unique_fd& kept) -> unique_fd& {
                                       unique_fd middle{std::move(from)};
                                       EXPECT_EQ(from.get(), -1);
                                       kept = std::move(middle);
                                       return kept;
                                   }},
                    hand_over_case{"assigned_to_itself_first",
                                   [](unique_fd& from, unique_fd& kept) -> unique_fd& {
                                       unique_fd& same = from;
                                       from = std::move(same);
                                       EXPECT_TRUE(is_open(from.get()));
                                       kept = std::move(from);
                                       return kept;
                                   }}),
    [](const testing::TestParamInfo<hand_over_case>& info) { return info.param.label; });

TEST(UniqueFd, AssigningOverAnOwnerClosesWhatItHeld)
{
    const int first = open_null();
    const int second = open_null();
    unique_fd owner{first};
    owner = unique_fd{second};
    EXPECT_FALSE(is_open(first));
    EXPECT_EQ(owner.get(), second);
    const int third = open_null();
    owner.reset(third);
    EXPECT_FALSE(is_open(second));
    EXPECT_TRUE(is_open(third));
}

TEST(UniqueFd, ReleasedDescriptorStaysOpen)
{
    const int fd = open_null();
    {
        unique_fd owner{fd};
        EXPECT_EQ(owner.release(), fd);
        EXPECT_FALSE(owner);
    }
    EXPECT_TRUE(is_open(fd));
    close(fd);
}

} // namespace
