#include "viewer/bake_scheduler.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>

namespace kesp {

namespace {

// How the bake shares the machine with frames. Left alone it works in steps
// of idle_step_ms, two on their way; while the user turns or moves the
// molecule (frames asked for within interactive_ms), each frame is followed
// by one step of step_share times what the frame cost, so the bake keeps
// about a third of the time and frames come that much later.
constexpr double idle_step_ms = 30;
constexpr double step_share = 0.6;
constexpr double least_step_ms = 2;
constexpr double most_step_ms = 120;
// The first step waits for a frame of the new state, but no longer than
// this for a window that shows none.
constexpr int first_frame_grace_ms = 100;

}  // namespace

void bake_scheduler::start_timer(int ms) {
    timer_interval = ms;
    hooks.start_timer(ms);
}

void bake_scheduler::bake_started() {
    drop_steps();
    start_timer(first_frame_grace_ms);
    hooks.request_frame();
}

void bake_scheduler::user_frame() {
    user_frame_pending = true;
    last_user_frame = hooks.now_ms();
    hooks.request_frame();
}

bool bake_scheduler::interactive() const {
    return last_user_frame >= 0 && hooks.now_ms() - last_user_frame < interactive_ms;
}

void bake_scheduler::collect_steps(std::uint64_t wait_ns, bool ended_now) {
    while (!steps.empty()) {
        if (!steps.front().step.reached(wait_ns)) break;
        // A step costs what issuing it held this thread (a software
        // rasteriser shades vertices here), or the time from when the one
        // before it had run, whichever is longer. One that had ended before
        // anyone looked took that long at most.
        const double now = hooks.now_ms();
        const double from = std::max(steps.front().issued, last_step_run);
        const double ms = std::max(now - from, steps.front().issue_ms);
        if (ended_now)
            pacer.record(steps.front().step.units, ms);
        else
            pacer.record_at_least(steps.front().step.units, ms);
        last_step_run = now;
        steps.pop_front();
    }
}

void bake_scheduler::issue_step(double target_ms) {
    const double issued = hooks.now_ms();
    bake_step_issued step = hooks.issue_step(pacer.budget(target_ms));
    steps.push_back({std::move(step), issued, hooks.now_ms() - issued});
    if (!hooks.baking()) drop_steps();
}

void bake_scheduler::bake_ended() {
    timer_interval = -1;
    hooks.stop_timer();
    report_progress();
    hooks.request_frame();
}

void bake_scheduler::before_frame(const std::function<void()>& finish_gl) {
    if (hooks.baking()) {
        const double wait_began = hooks.now_ms();
        finish_gl();
        collect_steps(0, hooks.now_ms() - wait_began > 0.5);
    }
    frame_began = hooks.now_ms();
}

void bake_scheduler::after_frame() {
    const double now = hooks.now_ms();
    frame_ms = now - frame_began;
    if (picture_asked >= 0) {
        // How long a picture took from the ask to the window, the worst of
        // late more than the rest.
        const double lag = std::floor(now - picture_asked);
        picture_lag_ms = std::max(lag, (picture_lag_ms + lag) / 2);
        picture_asked = -1;
    }
    last_picture = now;
    if (!hooks.baking()) return;
    report_progress();
    if (!interactive()) {
        // Left alone: steps back to back until the next picture.
        start_timer(0);
        return;
    }
    // The user's frames come one after the other: each gets a step of its
    // own after it, sized by what the frame cost.
    try {
        collect_steps(0, false);
        if (steps.empty()) issue_step(std::clamp(frame_ms * step_share, least_step_ms, most_step_ms));
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    if (!hooks.baking()) {
        bake_ended();
        return;
    }
    // Should no frame follow, the bake goes on alone once the user is done.
    start_timer(static_cast<int>(interactive_ms));
}

void bake_scheduler::on_timer() {
    if (!hooks.baking()) {
        bake_ended();
        return;
    }
    const bool shown = hooks.exposed();
    if (shown && (user_frame_pending || hooks.frame_requested())) {
        // The frame comes first; the bake goes on after it.
        timer_interval = -1;
        hooks.stop_timer();
        return;
    }
    if (interactive()) {
        const auto since = static_cast<int>(hooks.now_ms() - last_user_frame);
        start_timer(std::max(1, static_cast<int>(interactive_ms) - since));
        return;
    }
    if (timer_interval != 0) start_timer(0);
    try {
        step_alone(shown);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        timer_interval = -1;
        hooks.stop_timer();
    }
    if (!hooks.baking()) bake_ended();
}

void bake_scheduler::step_alone(bool shown) {
    // A picture in time: asked for when what it waits for and the frame
    // itself, as long as the last ones took, fit before the second is up.
    const double lag = std::max(picture_lag_ms, 1.5 * frame_ms + 2 * idle_step_ms);
    const double picture_due_ms = std::max(200.0, picture_every_ms - lag - 100);
    const double now = hooks.now_ms();
    const bool picture = shown && (last_picture < 0 || std::floor(now - last_picture) >= picture_due_ms);
    // What has run makes room. Wait a moment only when nothing can be
    // issued; the next call comes straight after any events that arrived
    // meanwhile.
    constexpr std::size_t most_steps_in_flight = 2;
    constexpr std::uint64_t short_wait_ns = 8'000'000;
    const bool stuck = steps.size() >= most_steps_in_flight || hooks.next_step_samples_last();
    collect_steps(stuck ? short_wait_ns : 0, true);
    if (picture) {
        // The frame waits for the steps on their way, then shows the atlas
        // as far as it has got.
        report_progress();
        timer_interval = -1;
        hooks.stop_timer();
        picture_asked = hooks.now_ms();
        hooks.request_frame();
        return;
    }
    if (!steps.empty() && (steps.size() >= most_steps_in_flight || hooks.next_step_samples_last())) return;
    issue_step(idle_step_ms);
}

int bake_scheduler::progress_news() const {
    const bool baking = hooks.baking();
    const int percent = baking ? std::min(99, static_cast<int>(hooks.progress() * 100)) : 100;
    if (percent == reported_percent) return -1;
    // A start and the end at once, the steps between at most so often.
    constexpr double least_report_gap_ms = 1000;
    const bool edge = percent == 0 || percent == 100 || reported_percent == 100;
    if (!edge && last_report >= 0 && hooks.now_ms() - last_report < least_report_gap_ms) return -1;
    return percent;
}

void bake_scheduler::report_progress() {
    const int percent = progress_news();
    if (percent < 0) return;
    last_report = hooks.now_ms();
    reported_percent = percent;
    hooks.report_progress(percent);
}

}  // namespace kesp
