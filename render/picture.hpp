#pragma once
// A renderer's frame as a picture: drawn off screen at a multiple of the
// canvas size and reduced to it, as kesp-render and the viewer's Save Image
// both do. Needs the renderer's context current.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "image/image.hpp"
#include "math/math.hpp"

namespace kesp {

class molecule_renderer;

// The first OpenGL error found after a step; the text names the code and the
// step, e.g. "OpenGL error 0x505 while drawing (out of memory)".
class gl_error : public std::runtime_error {
public:
    gl_error(GLenum code, const std::string& stage);
    GLenum code() const { return code_; }
    const std::string& stage() const { return stage_; }

private:
    GLenum code_;
    std::string stage_;
};

// Throws gl_error for the first error pending, after taking all of them.
void check_gl_errors(const char* stage);

// kesp-render's supersampling unless told otherwise, and the viewer's.
inline constexpr std::uint32_t default_supersample = 2;

// Milliseconds of each step, each ended by glFinish.
struct picture_timings {
    double framebuffer = 0;
    double frame = 0;
    double read_back = 0;  // with the reduction
};

class offscreen_framebuffer;

// A framebuffer for pictures of one size, kept for many of them (a movie's
// frames). Needs the context current while it exists.
class picture_target {
public:
    // (width * factor) x (height * factor) pixels. Throws gl_error (a
    // framebuffer the driver cannot make, say). Leaves the framebuffer
    // bindings and the viewport as they were. With alpha_mode::keep the
    // background is transparent: RGBA pictures whose alpha is the share of
    // each pixel that atoms cover.
    picture_target(std::uint32_t width, std::uint32_t height, std::uint32_t factor,
                   alpha_mode alpha = alpha_mode::drop);
    ~picture_target();
    picture_target(const picture_target&) = delete;
    picture_target& operator=(const picture_target&) = delete;

    // Draws the renderer's frame with `rotation` on the background colour
    // and reads it back as glReadPixels gives it: RGBA, rows bottom to top,
    // at the large size. The framebuffer bindings and the viewport are left
    // as they were found; the renderer is left sized for the large picture.
    // Throws gl_error.
    std::vector<std::uint8_t> draw(molecule_renderer& renderer, const quaternion& rotation,
                                   picture_timings* timings = nullptr) const;
    // The pixels of draw() averaged down to width x height (reduce_supersampled).
    rgb_image reduce(const std::vector<std::uint8_t>& pixels) const;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::uint32_t factor() const { return factor_; }

private:
    std::uint32_t width_, height_, factor_;
    alpha_mode alpha_;
    std::unique_ptr<offscreen_framebuffer> target_;
};

// Draws the renderer's frame with `rotation` on the background colour into
// a framebuffer of (width * factor) x (height * factor) pixels, reads it back
// and averages each factor x factor block (reduce_supersampled); with
// alpha_mode::keep on a transparent background instead (see
// picture_target). The framebuffer bindings and the viewport are left as
// they were found; the renderer is left sized for the large picture, for
// the caller to size it back. Throws gl_error (a framebuffer the driver
// cannot make, say).
rgb_image draw_picture(molecule_renderer& renderer, const quaternion& rotation, std::uint32_t width,
                       std::uint32_t height, std::uint32_t factor, picture_timings* timings = nullptr,
                       alpha_mode alpha = alpha_mode::drop);

}  // namespace kesp
