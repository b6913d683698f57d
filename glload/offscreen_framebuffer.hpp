#pragma once
// A colour and depth framebuffer of its own to draw into and read back, in
// plain OpenGL: any current context will do, a window system's or a
// headless one.

#include <cstdint>
#include <vector>

#include <epoxy/gl.h>

#include "glload/gl_object.hpp"

namespace kesp {

// RGBA8 colour plus 24-bit depth, single-sampled unless told otherwise,
// bound as the draw and read framebuffer on construction with a viewport of
// its size. The previous binding is not restored, except when construction
// fails.
class offscreen_framebuffer {
public:
    // Throws std::runtime_error when the driver cannot complete it.
    offscreen_framebuffer(int width, int height, int samples = 1);
    offscreen_framebuffer(const offscreen_framebuffer&) = delete;
    offscreen_framebuffer& operator=(const offscreen_framebuffer&) = delete;

    void bind() const;
    GLuint id() const { return fbo_.id(); }
    int width() const { return width_; }
    int height() const { return height_; }
    int samples() const { return samples_; }
    // Row 0 is the bottom row, as glReadPixels gives it; 4 bytes per pixel.
    // Single-sampled framebuffers only.
    std::vector<std::uint8_t> read_rgba() const;

private:
    int width_, height_, samples_;
    gl_renderbuffer color_, depth_;
    gl_framebuffer fbo_;
};

}  // namespace kesp
