// How the bake between frames sizes its steps from what the steps before
// them took.

#include "viewer/bake_scheduler.hpp"

#include <gtest/gtest.h>

namespace kesp {
namespace {

TEST(bake_pacer, budgets_follow_the_rate_measured_shrinking_at_once_and_growing_at_most_twofold) {
    bake_pacer pacer;
    const std::uint64_t start = pacer.budget(10);
    EXPECT_EQ(pacer.budget(20), 2 * start);  // in proportion to the time given

    // A step far slower than expected: the next budget is what that rate
    // gives in the time, at once.
    pacer.record(start, 40);
    EXPECT_EQ(pacer.budget(10), start / 4);
    // Far faster: at most twice the budget before.
    pacer.record(start, 1);
    EXPECT_EQ(pacer.budget(10), start / 2);
    EXPECT_GE(pacer.budget(0), 1u);  // always some work
}

TEST(bake_pacer, a_step_that_had_ended_before_anyone_looked_only_raises_the_rate) {
    bake_pacer pacer;
    const std::uint64_t start = pacer.budget(10);
    // Found done 40 ms after it was issued: it may have taken far less.
    pacer.record_at_least(start, 40);
    EXPECT_EQ(pacer.budget(10), start);
    // Found done after 2.5 ms: at least four times as fast, taken twice.
    pacer.record_at_least(start, 2.5);
    EXPECT_EQ(pacer.budget(10), 2 * start);
    pacer.record_at_least(0, 0);  // no work says nothing
    EXPECT_EQ(pacer.budget(10), 2 * start);
}

}  // namespace
}  // namespace kesp
