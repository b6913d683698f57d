/*
 * Turns a turntable into one rotation per frame and records the movie on two threads. The caller's
 * thread draws each frame in draw_next and queues the reduction of its supersampled pixels; the
 * encoding thread in encode_frames reduces them, feeds the movie_writer and finishes it once close
 * has been called and the queue is empty. The queue, flags, failure and count are shared under
 * mutex, with changed notified on each change. stepwise_turntable drives a recording one step per
 * call.
 */
#include "movie/turntable.hpp"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "render/molecule_renderer.hpp"

namespace kesp {

// A rotation by θ is the quaternion (cos θ/2, axis · sin θ/2) and a whole turn spans the frames,
// so the half angle is π · index / frames: with 60 frames, index 15 gives c = s ≈ 0.707, and index
// 30 gets c = 0, s = 1 exactly rather than a rounded cosine. The product is taken in 64 bits so it
// cannot overflow.
quaternion turntable_rotation(const turntable& turn, std::uint32_t index) {
    // Half the angle of the turn, in whole turns' halves: index / frames of pi.
    float c = 1, s = 0;
    if (index != 0 && turn.frames != 0) {
        if (std::uint64_t(index) * 2 == turn.frames) {
            c = 0;
            s = 1;
        } else {
            const double half_angle = std::numbers::pi * index / turn.frames;
            c = static_cast<float>(std::cos(half_angle));
            s = static_cast<float>(std::sin(half_angle));
        }
    }
    // A drag to the right turns about -y, a drag upwards about +x.
    const quaternion step = turn.axis == turn_axis::vertical ? quaternion{c, 0, -s, 0} : quaternion{c, s, 0, 0};
    return step * turn.start;
}

// turn.frames is overwritten from the settings so the turn spans the movie; the writer is built in
// the initialiser list, so its refusals throw before the thread starts, and the thread starts last
// with every member in place.
turntable_recording::turntable_recording(const turntable& turn, const movie_target& target,
                                         const movie_settings& settings)
    : turn(turn), settings_(settings), writer(std::make_unique<movie_writer>(target, settings)) {
    this->turn.frames = settings.frames;
    encoding = std::thread([this] { encode_frames(); });
}

// cancelled makes the thread return at its next wake, and the queue is cleared so unencoded frames
// are dropped; the join comes before the members go, so the thread stops before the writer is
// destroyed.
turntable_recording::~turntable_recording() {
    {
        const std::lock_guard lock(mutex);
        cancelled = true;
        waiting.clear();
    }
    changed.notify_all();
    encoding.join();
    // The writer goes now; without its finish it removes what it wrote.
}

void turntable_recording::encode_frames() {
    for (;;) {
        std::function<rgb_image()> make;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return cancelled || !waiting.empty() || closing; });
            if (cancelled || failure) return;
            if (waiting.empty()) {
                // closing, and every frame is in
                lock.unlock();
                // finish runs without the lock, so done or frames_encoded on the drawing thread
                // are not held up by it.
                std::exception_ptr caught;
                try {
                    writer->finish();
                } catch (...) {
                    caught = std::current_exception();
                }
                lock.lock();
                failure = caught;
                finished = true;
                changed.notify_all();
                return;
            }
            make = std::move(waiting.front());
            waiting.pop_front();
            changed.notify_all();  // room for the next frame
        }
        std::exception_ptr caught;
        try {
            // The reduction and encoding run here, outside the lock, while the next frame is
            // drawn.
            writer->add_frame(make());
        } catch (...) {
            caught = std::current_exception();
        }
        const std::lock_guard lock(mutex);
        // On failure finished is set so wait returns and rethrows, and ready_for_frame turns true
        // so a drawing caller reaches draw_next and rethrows there instead of waiting.
        if (caught) {
            failure = caught;
            finished = true;
            waiting.clear();
            changed.notify_all();
            return;
        }
        ++encoded;
        changed.notify_all();
    }
}

namespace {
// Frames drawn but not yet encoded: enough to keep both threads busy,
// few enough that large frames do not pile up in memory.
constexpr std::size_t most_frames_waiting = 2;
}  // namespace

bool turntable_recording::ready_for_frame() const {
    const std::lock_guard lock(mutex);
    return waiting.size() < most_frames_waiting || failure != nullptr;
}

void turntable_recording::rethrow_failure() {
    if (failure) std::rethrow_exception(failure);
}

void turntable_recording::draw_next(molecule_renderer& renderer, const picture_target& target,
                                    picture_timings* timings) {
    if (all_drawn()) throw std::logic_error("every frame of the movie is drawn");
    if (target.width() != settings_.width || target.height() != settings_.height)
        throw std::invalid_argument("the picture target is not of the movie's size");
    {
        std::unique_lock lock(mutex);
        // The same test as ready_for_frame: blocks the drawing thread while two frames wait, and
        // stops on a failure, which is rethrown before drawing.
        changed.wait(lock, [&] { return waiting.size() < most_frames_waiting || failure != nullptr; });
        rethrow_failure();
    }
    picture_timings steps;
    // drawn is still the count of earlier frames, so the first frame is drawn at index 0.
    std::vector<std::uint8_t> pixels = target.draw(renderer, turntable_rotation(turn, drawn), &steps);
    if (timings) {
        timings->frame += steps.frame;
        timings->read_back += steps.read_back;
    }
    ++drawn;
    // The reduction runs on the encoding thread as well.
    {
        const std::lock_guard lock(mutex);
        // Size and factor are copied in, so the target may change or go before the reduction runs.
        waiting.push_back([pixels = std::move(pixels), w = target.width(), h = target.height(),
                           factor = target.factor()] { return reduce_supersampled(pixels, w, h, factor); });
    }
    changed.notify_all();
}

void turntable_recording::close() {
    if (!all_drawn()) throw std::logic_error("the movie is closed before its last frame");
    {
        const std::lock_guard lock(mutex);
        // closing alone ends nothing: the encoding thread finishes the writer only once the queue
        // is empty.
        closing = true;
    }
    changed.notify_all();
}

bool turntable_recording::done() const {
    const std::lock_guard lock(mutex);
    return finished;
}

void turntable_recording::wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return finished; });
    rethrow_failure();
}

std::uint32_t turntable_recording::frames_encoded() const {
    const std::lock_guard lock(mutex);
    return encoded;
}

stepwise_turntable::stepwise_turntable(const turntable& turn, const movie_target& target,
                                       const movie_settings& settings, std::uint32_t supersample)
    : recording(turn, target, settings), supersample(supersample) {}

stepwise_turntable::~stepwise_turntable() = default;

// Returns true only when a frame was drawn; both drawing stages test again for a bake on each
// call.
bool stepwise_turntable::step(molecule_renderer& renderer) {
    switch (now) {
    case stage::waiting_for_bake:
    case stage::drawing:
        // A new bake (new radii) would give later frames other shadows.
        now = renderer.is_baking() ? stage::waiting_for_bake : stage::drawing;
        if (now == stage::waiting_for_bake || !recording.ready_for_frame()) return false;
        if (!target) target = std::make_unique<picture_target>(recording.settings().width,
                                                               recording.settings().height, supersample);
        recording.draw_next(renderer, *target);
        if (recording.all_drawn()) {
            recording.close();
            now = stage::finishing;
        }
        return true;
    case stage::finishing:
        // The finishing stage polls rather than blocks; once done is true, wait returns at once.
        if (!recording.done()) return false;
        recording.wait();  // throws what the encoder threw
        now = stage::done;
        return false;
    case stage::done:
        return false;
    }
    return false;
}

}  // namespace kesp
