#pragma once
// Sizes the steps of a bake that runs between frames: a step should take
// about as much GL work as it is given time, so input and repaints wait no
// longer. The work a step may do follows the rate the steps before it
// reached. Plain C++, no Qt, no GL.

#include <algorithm>
#include <cstdint>

namespace kesp {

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

}  // namespace kesp
