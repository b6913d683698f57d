/*
 * Renders a molecule into an offscreen framebuffer sized by a supersampling factor, reads the RGBA
 * samples back and reduces them to the final image, timing each stage. picture_target owns the
 * framebuffer; its draw binds it, clears, draws and reads back, and its reduce averages the
 * samples down. check_gl_errors runs after each GL stage and turns any error into a gl_error
 * exception. draw_picture chains construction, draw and reduce in that order.
 */
#include "render/picture.hpp"

#include <chrono>
#include <sstream>
#include <vector>

#include "glload/offscreen_framebuffer.hpp"
#include "glload/saved_target.hpp"
#include "render/molecule_renderer.hpp"
#include "render/render_parameters.hpp"

namespace kesp {

namespace {

std::string gl_error_text(GLenum code, const std::string& stage) {
    std::ostringstream message;
    message << "OpenGL error 0x" << std::hex << code << " while " << stage;
    if (code == GL_OUT_OF_MEMORY) message << " (out of memory)";
    return message.str();
}

using clock_type = std::chrono::steady_clock;

double milliseconds_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

}  // namespace

gl_error::gl_error(GLenum code, const std::string& stage)
    : std::runtime_error(gl_error_text(code, stage)), code_(code), stage_(stage) {}

// Only the first error is reported; the loop drains the rest of GL's error queue so a later check
// does not report these stale errors.
void check_gl_errors(const char* stage) {
    const GLenum first = glGetError();
    if (first == GL_NO_ERROR) return;
    while (glGetError() != GL_NO_ERROR) {
    }
    throw gl_error(first, stage);
}

picture_target::picture_target(std::uint32_t width, std::uint32_t height, std::uint32_t factor, alpha_mode alpha)
    : width_(width), height_(height), factor_(factor), alpha_(alpha) {
    const saved_target restorer;
    // The framebuffer holds every sample: an 800 by 600 picture at factor 3 is 2400 by 1800.
    target_ = std::make_unique<offscreen_framebuffer>(static_cast<int>(width * factor), static_cast<int>(height * factor));
    check_gl_errors("creating the framebuffer");
}

picture_target::~picture_target() = default;

std::vector<std::uint8_t> picture_target::draw(molecule_renderer& renderer, const quaternion& rotation,
                                               picture_timings* timings) const {
    picture_timings local;
    // With no timings given, a local sink takes them, so the code below writes t unconditionally.
    picture_timings& t = timings ? *timings : local;
    const saved_target restorer;

    auto start = clock_type::now();
    target_->bind();
    renderer.resize(0, 0, width_ * factor_, height_ * factor_);
    // Transparent: nothing where no atom is drawn, so the reduction's means
    // are premultiplied by the coverage.
    if (alpha_ == alpha_mode::keep)
        glClearColor(0, 0, 0, 0);
    else
        glClearColor(background_color[0], background_color[1], background_color[2], background_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    renderer.draw(rotation);
    // Waiting for the GPU makes t.frame measure the drawing itself, not only the submission of
    // commands.
    glFinish();
    t.frame = milliseconds_since(start);
    check_gl_errors("drawing");

    start = clock_type::now();
    std::vector<std::uint8_t> pixels = target_->read_rgba();
    check_gl_errors("reading the picture back");
    t.read_back = milliseconds_since(start);
    return pixels;
}

rgb_image picture_target::reduce(const std::vector<std::uint8_t>& pixels) const {
    return reduce_supersampled(pixels, width_, height_, factor_, alpha_);
}

rgb_image draw_picture(molecule_renderer& renderer, const quaternion& rotation, std::uint32_t width,
                       std::uint32_t height, std::uint32_t factor, picture_timings* timings, alpha_mode alpha) {
    picture_timings local;
    picture_timings& t = timings ? *timings : local;

    auto start = clock_type::now();
    const picture_target target(width, height, factor, alpha);
    // Waits for the GPU so framebuffer creation is fully counted before the clock is read.
    glFinish();
    t.framebuffer = milliseconds_since(start);

    const std::vector<std::uint8_t> pixels = target.draw(renderer, rotation, &t);
    start = clock_type::now();
    rgb_image image = target.reduce(pixels);
    // The reduction's time is added to read_back, so that figure covers both reading and reducing.
    t.read_back += milliseconds_since(start);
    return image;
}

}  // namespace kesp
