// When the bake runs between frames, without a window or GL: a clock, a
// bake and a timer of our own stand in for the view's.

#include "viewer/bake_scheduler.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace kesp {
namespace {

// A bake of `total` units whose steps run one after the other on a GPU of
// their own at `rate` units a millisecond, on a clock the test moves:
// waiting for a step moves the clock to its end.
struct fake_view {
    double now = 0;
    double gpu_free = 0;  // when the steps issued so far have run
    std::uint64_t total = 20'000'000;
    std::uint64_t done = 0;
    // Near where the pacer starts; it learns the rate from the steps.
    double rate = 1500;
    int timer_ms = -1;  // -1: stopped
    bool frame_wanted = false;
    bool exposed = true;
    std::vector<int> reports;
    std::vector<std::uint64_t> budgets;

    bake_hooks hooks() {
        return {
            [this] { return now; },
            [this] { return done < total; },
            [this] { return static_cast<double>(done) / static_cast<double>(total); },
            [] { return false; },
            [this](std::uint64_t budget) {
                budgets.push_back(budget);
                const std::uint64_t units = std::min(budget, total - done);
                done += units;
                gpu_free = std::max(now, gpu_free) + static_cast<double>(units) / rate;
                now += 0.1;  // setting a step up costs a little
                const double ends = gpu_free;
                return bake_step_issued{units, [this, ends](std::uint64_t wait_ns) {
                    const double wait_ms = static_cast<double>(wait_ns) / 1e6;
                    if (now + wait_ms < ends) {
                        now += wait_ms;
                        return false;
                    }
                    now = std::max(now, ends);
                    return true;
                }};
            },
            [this](int ms) { timer_ms = ms; },
            [this] { timer_ms = -1; },
            [this] { return exposed; },
            [this] { return frame_wanted; },
            [this] { frame_wanted = true; },
            [this](int percent) { reports.push_back(percent); },
        };
    }
    // The window draws the frame asked for, taking `ms`.
    void draw(bake_scheduler& s, double ms) {
        frame_wanted = false;
        s.before_frame([this] { now = std::max(now, gpu_free); });
        now += ms;
        s.frame_drawn();
        s.after_frame();
    }
};

TEST(bake_scheduler, left_alone_it_steps_back_to_back_and_shows_a_picture_every_second) {
    fake_view view;
    bake_scheduler s(view.hooks());
    s.report_progress();
    s.bake_started();
    EXPECT_EQ(view.reports, (std::vector<int>{0}));
    EXPECT_TRUE(view.frame_wanted);  // the new state's frame first
    EXPECT_EQ(view.timer_ms, 100);
    view.draw(s, 20);
    EXPECT_EQ(view.timer_ms, 0);
    int pictures = 0;
    double last_picture = view.now;
    double longest_wait = 0;
    while (view.done < view.total && view.now < 60'000) {
        if (view.timer_ms < 0) {
            // The scheduler asked for a picture: the window draws it.
            ASSERT_TRUE(view.frame_wanted);
            ++pictures;
            view.draw(s, 20);
            longest_wait = std::max(longest_wait, view.now - last_picture);
            last_picture = view.now;
            continue;
        }
        s.on_timer();
    }
    EXPECT_EQ(view.done, view.total);
    EXPECT_EQ(view.reports.back(), 100);
    EXPECT_GE(pictures, static_cast<int>(view.now / 1000) - 1);
    // A step on its way when the picture falls due may hold it a little.
    EXPECT_LE(longest_wait, 1250);
    // Steps grew to about 30 ms of work each.
    EXPECT_NEAR(static_cast<double>(view.budgets.back()) / view.rate, 30, 15);
    // Progress between 0 and 100 is told at most once a second.
    EXPECT_LE(view.reports.size(), static_cast<std::size_t>(view.now / 1000) + 3);
}

TEST(bake_scheduler, while_the_user_turns_each_frame_gets_one_step_sized_by_what_it_cost) {
    fake_view view;
    bake_scheduler s(view.hooks());
    s.bake_started();
    for (int frame = 0; frame < 40; ++frame) {
        s.user_frame();
        EXPECT_TRUE(s.user_frame_wanted());
        // A frame waits: the timer gives way to it.
        s.on_timer();
        EXPECT_EQ(view.timer_ms, -1);
        const std::size_t steps_before = view.budgets.size();
        view.draw(s, 50);
        ASSERT_EQ(view.budgets.size(), steps_before + 1) << "one step after each frame";
        // Should no frame follow, the bake goes on alone a moment later.
        EXPECT_EQ(view.timer_ms, static_cast<int>(bake_scheduler::interactive_ms));
    }
    // Once the rate is known, a step takes about 0.6 of the 50 ms frame.
    EXPECT_NEAR(static_cast<double>(view.budgets.back()) / view.rate, 30, 6);
    EXPECT_LT(view.done, view.total);
}

}  // namespace
}  // namespace kesp
