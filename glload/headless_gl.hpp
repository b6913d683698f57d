#pragma once
// An OpenGL 3.3 core context without any display (EGL on Mesa's surfaceless
// platform, or any EGL device), and an offscreen framebuffer to draw into.
// Used by the GL tests and by kesp-render.

#include <cstdint>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "glload/gl_object.hpp"

namespace kesp {

class headless_gl_context {
public:
    // Creates the context and makes it current; throws std::runtime_error
    // with a readable reason when no OpenGL 3.3 core context can be had.
    headless_gl_context();
    ~headless_gl_context();
    headless_gl_context(const headless_gl_context&) = delete;
    headless_gl_context& operator=(const headless_gl_context&) = delete;

    void make_current();
    std::string renderer() const;  // GL_RENDERER, e.g. "llvmpipe (LLVM 15...)"
    std::string version() const;   // GL_VERSION

private:
    void* display_ = nullptr;
    void* context_ = nullptr;
};

// RGBA8 colour plus 24-bit depth, bound as the draw and read framebuffer on
// construction. The previous binding is not restored.
class offscreen_framebuffer {
public:
    // Throws std::runtime_error when the driver cannot complete it.
    offscreen_framebuffer(int width, int height);
    offscreen_framebuffer(const offscreen_framebuffer&) = delete;
    offscreen_framebuffer& operator=(const offscreen_framebuffer&) = delete;

    void bind() const;
    GLuint id() const { return fbo_.id(); }
    int width() const { return width_; }
    int height() const { return height_; }
    // Row 0 is the bottom row, as glReadPixels gives it; 4 bytes per pixel.
    std::vector<std::uint8_t> read_rgba() const;

private:
    int width_, height_;
    gl_renderbuffer color_, depth_;
    gl_framebuffer fbo_;
};

}  // namespace kesp
