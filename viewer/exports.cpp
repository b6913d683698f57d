#include "viewer/exports.hpp"

#include <exception>
#include <stdexcept>
#include <utility>

#include "movie/turntable.hpp"
#include "render/molecule_renderer.hpp"
#include "render/picture.hpp"

namespace kesp {

struct exports::waiting_picture {
    std::unique_ptr<output_file> output;
    std::string path;
    image_request request;
};

exports::exports(export_hooks h) : hooks(std::move(h)) {}

exports::~exports() = default;

bool exports::save_image(const std::string& path, const image_request& request, bool baking) {
    auto picture = std::make_unique<waiting_picture>();
    picture->path = path;
    picture->request = request;
    try {
        // Opened first, so an unwritable path fails before the drawing; the
        // file appears only when complete.
        check_png_name(path);
        picture->output = std::make_unique<output_file>(path);
    } catch (const std::exception& e) {
        hooks.save_failed(e.what());
        return false;
    }
    if (baking) {
        // The picture shows the finished ambient occlusion; the window goes
        // on meanwhile. A newer request replaces one still waiting.
        waiting_save = std::move(picture);
        hooks.save_waiting(path);
        return true;
    }
    waiting_save.reset();
    try {
        const rgb_image image = hooks.draw_picture(request);
        picture->output->write(image);
        picture->output->commit();
        hooks.saved(path, image.width, image.height);
        return true;
    } catch (const std::exception& e) {
        hooks.save_failed(e.what());
        return false;
    }
}

void exports::drop_waiting_save(const std::string& why) {
    if (!waiting_save) return;
    const std::string path = waiting_save->path;
    waiting_save.reset();
    hooks.save_dropped(path, why);
}

void exports::bake_ended() {
    if (!waiting_save) return;
    const std::unique_ptr<waiting_picture> picture = std::move(waiting_save);
    try {
        const rgb_image image = hooks.draw_picture(picture->request);
        picture->output->write(image);
        picture->output->commit();
        hooks.saved(picture->path, image.width, image.height);
    } catch (const std::exception& e) {
        hooks.save_failed(e.what());
    }
}

void exports::start_movie(const movie_target& target, const movie_settings& settings, const quaternion& rotation) {
    if (movie) throw std::runtime_error("a movie is being made already");
    // Opens the file and the encoder: a refusal comes before any frame.
    movie = std::make_unique<stepwise_turntable>(turntable{settings.frames, turn_axis::vertical, rotation}, target,
                                                 settings, default_supersample);
}

void exports::cancel_movie() { movie.reset(); }

void exports::end_movie(const std::string& reason) {
    if (!movie) return;
    movie.reset();
    hooks.movie_finished(reason);
}

bool exports::movie_step(molecule_renderer* renderer, bool baking, std::uint32_t width, std::uint32_t height) {
    if (!movie) return false;
    if (!renderer) return false;  // a new context brings the molecule back
    // Every frame shows the finished ambient occlusion: the movie waits
    // for the bake as a picture does.
    bool drew = false;
    if (!baking) {
        try {
            drew = movie->step(*renderer);
            if (drew) renderer->resize(0, 0, width, height);
            if (movie->current_stage() == stepwise_turntable::stage::done) {
                end_movie({});
                return false;
            }
        } catch (const std::exception& e) {
            if (drew) renderer->resize(0, 0, width, height);
            end_movie(e.what());
            return false;
        }
    }
    hooks.movie_progress(static_cast<int>(movie->frames_drawn()), static_cast<int>(movie->frames()),
                         baking || movie->current_stage() == stepwise_turntable::stage::waiting_for_bake);
    return drew;
}

}  // namespace kesp
