#pragma once
// An OpenGL 3.3 core context without any display (EGL on Mesa's surfaceless
// platform, or any EGL device), for the GL tests and kesp-render, which draw
// into an offscreen framebuffer.

#include <string>

#include <epoxy/gl.h>

#include "glload/offscreen_framebuffer.hpp"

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

}  // namespace kesp
