#pragma once
// Turntable movies: one full turn of the molecule drawn frame by frame with
// one renderer, so its ambient occlusion is baked once for all of them;
// each frame is encoded on a thread of its own while the next is drawn.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "math/math.hpp"
#include "movie/movie_writer.hpp"
#include "render/picture.hpp"

namespace kesp {

class molecule_renderer;

enum class turn_axis {
    vertical,    // the front goes right, as a drag to the right turns it
    horizontal,  // the front goes up, as a drag upwards turns it
};

struct turntable {
    std::uint32_t frames = 36;
    turn_axis axis = turn_axis::vertical;
    quaternion start;  // the first frame's rotation: the still picture's
};

// Frame `index` (from 0): the start turned by index / frames of a full turn
// about the screen's axis. Frame 0 is the start bit for bit, and the half
// turn is exactly (0, 0, -1, 0) (vertical) or (0, 1, 0, 0) (horizontal)
// times the start.
quaternion turntable_rotation(const turntable& turn, std::uint32_t index);

class turntable_recording {
public:
    // Opens the movie (movie_writer): whatever it refuses is refused now,
    // before any drawing. Throws std::runtime_error with one line.
    turntable_recording(const turntable& turn, const movie_target& target, const movie_settings& settings);
    // Unless done() after close(): frames still waiting are dropped and
    // nothing is left behind.
    ~turntable_recording();
    turntable_recording(const turntable_recording&) = delete;
    turntable_recording& operator=(const turntable_recording&) = delete;

    const movie_settings& settings() const { return settings_; }
    // The first frame's rotation, which commands may set after the movie
    // was opened; before any frame is drawn.
    void set_start(const quaternion& start) { turn.start = start; }
    std::uint32_t frames_drawn() const { return drawn; }
    bool all_drawn() const { return drawn == settings_.frames; }
    // A frame can be handed over now without waiting for the encoder.
    bool ready_for_frame() const;

    // Draws the next frame with `renderer` into `target` (the movie's size;
    // the context current) and hands it to the encoder, waiting while two
    // frames wait already. The renderer is left sized for the large
    // picture, as draw_picture leaves it. Throws gl_error, or what the
    // encoding of an earlier frame threw.
    void draw_next(molecule_renderer& renderer, const picture_target& target, picture_timings* timings = nullptr);

    // After the last frame: the encoder finishes on its thread and puts the
    // movie in place.
    void close();
    // Everything is written and in place, or the encoder failed.
    bool done() const;
    // Waits until done(); throws what the encoder threw.
    void wait();
    std::uint32_t frames_encoded() const;

private:
    void encode_frames();
    // Throws what the encoding thread caught, if anything.
    void rethrow_failure();

    turntable turn;
    movie_settings settings_;
    std::unique_ptr<movie_writer> writer;
    std::uint32_t drawn = 0;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::function<rgb_image()>> waiting;  // guarded by mutex
    bool closing = false;                            // guarded
    bool cancelled = false;                          // guarded
    bool finished = false;                           // guarded
    std::uint32_t encoded = 0;                       // guarded
    std::exception_ptr failure;                      // guarded
    std::thread encoding;  // last: started once everything above exists
};

// A turntable movie made a step at a time between a program's events (the
// viewer's): it waits while the renderer's bake runs, so that every frame
// shows the finished ambient occlusion, then draws a frame a step whenever
// the encoder has room for one, and ends once the movie is in place.
class stepwise_turntable {
public:
    enum class stage { waiting_for_bake, drawing, finishing, done };

    // Opens the movie: whatever it refuses is refused now (std::runtime_error
    // with one line). Frames are drawn at `supersample` times their size and
    // averaged down, as pictures are.
    stepwise_turntable(const turntable& turn, const movie_target& target, const movie_settings& settings,
                       std::uint32_t supersample);
    // Needs the context of the renderer current when frames were drawn (the
    // framebuffer goes). Unless done: nothing is left behind.
    ~stepwise_turntable();
    stepwise_turntable(const stepwise_turntable&) = delete;
    stepwise_turntable& operator=(const stepwise_turntable&) = delete;

    // One step with `renderer`, its context current. True when a frame was
    // drawn: the renderer is then sized for the movie's picture, for the
    // caller to size it back. Throws std::runtime_error (one line) when the
    // movie fails; nothing is left behind then.
    bool step(molecule_renderer& renderer);

    stage current_stage() const { return now; }
    std::uint32_t frames() const { return recording.settings().frames; }
    std::uint32_t frames_drawn() const { return recording.frames_drawn(); }
    std::uint32_t frames_encoded() const { return recording.frames_encoded(); }

private:
    turntable_recording recording;
    std::uint32_t supersample;
    std::unique_ptr<picture_target> target;
    stage now = stage::waiting_for_bake;
};

}  // namespace kesp
