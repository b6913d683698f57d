#pragma once
// What the view writes: Save Image's picture and turntable movies. Both
// show the finished ambient occlusion, so both wait for a bake under way
// the same way: a picture asked for meanwhile is written, and a movie's
// frames drawn, once the bake has ended. The caller makes the view's
// context current around every call that draws. No Qt.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "image/image.hpp"
#include "math/math.hpp"
#include "movie/movie_writer.hpp"

namespace kesp {

class molecule_renderer;
class stepwise_turntable;

// How Save Image draws: width x height pixels, on the background or
// transparent.
struct image_request {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool transparent = false;
};

// What the exports tell. A movie's end is told once the caller's GL work
// is over (see movie_finished).
struct export_hooks {
    // The picture, drawn now. Throws std::runtime_error with the reason.
    std::function<rgb_image(const image_request&)> draw_picture;
    // The picture is in place.
    std::function<void(const std::string& path, std::uint32_t width, std::uint32_t height)> saved;
    // It could not be written (nothing was replaced).
    std::function<void(const std::string& reason)> save_failed;
    // It waits for the bake; or it was dropped while waiting, and why.
    std::function<void(const std::string& path)> save_waiting;
    std::function<void(const std::string& path, const std::string& why)> save_dropped;
    // Frames drawn so far, and whether the movie waits for the bake.
    std::function<void(int drawn, int frames, bool waiting_for_bake)> movie_progress;
    // The movie is in place (an empty reason), or it failed or was dropped
    // for `reason` and nothing of it is left. Not for cancel_movie().
    std::function<void(const std::string& reason)> movie_finished;
};

class exports {
public:
    explicit exports(export_hooks hooks);
    ~exports();
    exports(const exports&) = delete;
    exports& operator=(const exports&) = delete;

    // Writes the picture now, or, while `baking`, once the bake has ended
    // (a newer request replaces one still waiting). The file is opened
    // first, so an unwritable path fails before any drawing, and it
    // appears only when complete. False when it failed (told).
    bool save_image(const std::string& path, const image_request& request, bool baking);
    bool is_saving() const { return waiting_save != nullptr; }
    void drop_waiting_save(const std::string& why);

    // A turntable movie of the view turned from `rotation`, drawn a frame a
    // step. Throws std::runtime_error with one line (a movie under way,
    // what the movie refuses); nothing is written then.
    void start_movie(const movie_target& target, const movie_settings& settings, const quaternion& rotation);
    bool is_making_movie() const { return movie != nullptr; }
    // Drops the movie under way, nothing of it left behind; not told.
    void cancel_movie();
    // Ends the movie under way for `reason`, told through movie_finished.
    void end_movie(const std::string& reason);
    // The movie's next step with `renderer` (null: nothing shown for now),
    // whose canvas is width x height pixels. True when a frame was drawn,
    // so the next step may follow at once.
    bool movie_step(molecule_renderer* renderer, bool baking, std::uint32_t width, std::uint32_t height);

    // The bake has ended: what waited for it goes on.
    void bake_ended();

private:
    struct waiting_picture;

    export_hooks hooks;
    std::unique_ptr<waiting_picture> waiting_save;
    std::unique_ptr<stepwise_turntable> movie;
};

}  // namespace kesp
