#pragma once
// When the ambient-occlusion bake runs in the viewer: steps between frames,
// back to back with a picture now and then while the user is away, one
// step after each frame while the user turns or moves the molecule, and
// the progress the window is told. Plain C++, no Qt, no GL: what it drives
// and the clock come in as hooks.

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>

namespace kesp {

// Sizes the steps: a step should take about as much GL work as it is given
// time, so input and repaints wait no longer. The work a step may do
// follows the rate the steps before it reached.
class bake_pacer {
public:
    // Work units for a step of about `target_ms`.
    std::uint64_t budget(double target_ms) const {
        return static_cast<std::uint64_t>(std::clamp(rate * target_ms, 1.0, 1e15));
    }

    // A step did `units` of work in `ms` milliseconds.
    void record(std::uint64_t units, double ms) {
        if (units == 0) return;
        const double measured = static_cast<double>(units) / std::max(ms, 0.05);
        // Grow carefully (an overlong step is what a user feels), shrink at once.
        rate = measured < rate ? measured : std::min(measured, 2 * rate);
    }

    // A step did `units` of work in `ms` milliseconds or less: it had ended
    // by the time anyone looked.
    void record_at_least(std::uint64_t units, double ms) {
        if (units == 0) return;
        const double measured = static_cast<double>(units) / std::max(ms, 0.05);
        if (measured > rate) rate = std::min(measured, 2 * rate);
    }

private:
    // Units per millisecond; a start well below what a software rasteriser
    // manages, so the first step is short.
    double rate = 2000;
};

// A step handed to the GL: its work units, and whether its GL work has run
// (waiting up to the nanoseconds given).
struct bake_step_issued {
    std::uint64_t units = 0;
    std::function<bool(std::uint64_t wait_ns)> reached;
};

// What the scheduler drives and tells.
struct bake_hooks {
    std::function<double()> now_ms;  // a monotonic clock
    // A bake runs and can be stepped (the view has its context).
    std::function<bool()> baking;
    // The bake's share done, 0 to 1.
    std::function<double()> progress;
    // The next step samples what the steps before it drew (see
    // molecule_renderer::next_bake_step_samples_last).
    std::function<bool()> next_step_samples_last;
    std::function<bake_step_issued(std::uint64_t budget)> issue_step;
    // The scheduler's own timer: (re)started to fire once after `ms`, or
    // stopped.
    std::function<void(int ms)> start_timer;
    std::function<void()> stop_timer;
    // The window shows the view, and a frame of it is on its way.
    std::function<bool()> exposed;
    std::function<bool()> frame_requested;
    std::function<void()> request_frame;
    // The percentage to tell the window: 0 when a bake starts, 100 once
    // it has ended.
    std::function<void(int percent)> report_progress;
};

class bake_scheduler {
public:
    explicit bake_scheduler(bake_hooks hooks) : hooks(std::move(hooks)) {}

    // A bake has started: its first step waits for a frame of the new state.
    void bake_started();
    // Steps on their way are forgotten (their renderer went, or its bake
    // was finished at once).
    void drop_steps() { steps.clear(); }
    // The user asked for a frame (a turn, a pan, a zoom): it goes before
    // the bake's next step.
    void user_frame();
    bool user_frame_wanted() const { return user_frame_pending; }
    // A frame is about to be drawn: the bake's steps on their way come
    // first (`finish_gl` waits for them); what they cost, and what the
    // frame costs after them, size the steps to come.
    void before_frame(const std::function<void()>& finish_gl);
    // The frame is drawn.
    void frame_drawn() { user_frame_pending = false; }
    // The frame reached the window: a step sized by it while the user is at
    // work, else steps back to back.
    void after_frame();
    // The timer fired.
    void on_timer();
    // The bake has ended or gone.
    void bake_ended();
    // Tells the window the progress, when there is news.
    void report_progress();
    // The share done as last told.
    int reported() const { return reported_percent; }

    // Left alone, a new picture of the growing ambient occlusion at least
    // this often, counted from the last picture to when the next is on
    // screen.
    static constexpr double picture_every_ms = 1000;
    // The user asked for a frame this recently: the bake shares the time.
    static constexpr double interactive_ms = 250;

private:
    bool interactive() const;
    // Left alone: a picture when one is due, else a step if there is room.
    void step_alone(bool shown);
    // Takes the steps that have run (waiting up to wait_ns for the first);
    // ended_now tells that they ended just now rather than some time before.
    void collect_steps(std::uint64_t wait_ns, bool ended_now);
    void issue_step(double target_ms);
    // The percentage to tell now, or -1.
    int progress_news() const;
    void start_timer(int ms);

    struct step_in_flight {
        bake_step_issued step;
        double issued = 0;
        double issue_ms = 0;
    };

    bake_hooks hooks;
    bake_pacer pacer;
    // Steps issued whose GL work may still run, oldest first. With two on
    // their way the rasteriser works on one while the next is set up; a
    // frame waits for no more than these.
    std::deque<step_in_flight> steps;
    double last_step_run = 0;
    int timer_interval = -1;
    int reported_percent = 100;
    // When progress was last told, the last frame reached the window, the
    // user last asked for a frame, and a picture of the progress was asked
    // for (negative: never, or none waiting).
    double last_report = -1;
    double last_picture = -1;
    double last_user_frame = -1;
    double picture_asked = -1;
    // How long a picture takes to reach the window.
    double picture_lag_ms = 400;
    // What the last frame cost, from after the bake work it waited for to
    // its swap.
    double frame_began = 0;
    double frame_ms = 0;
    bool user_frame_pending = false;
};

}  // namespace kesp
