#include "glload/headless_gl.hpp"

#include <epoxy/egl.h>

#include <cstdio>
#include <stdexcept>

namespace kesp {

namespace {

std::string egl_error_text() {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(eglGetError()));
    return text;
}

EGLDisplay open_display() {
    // Mesa's surfaceless platform needs neither X nor a GPU; fall back to the
    // default display where the driver lacks it.
    if (epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) {
        EGLDisplay d = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (d != EGL_NO_DISPLAY) return d;
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

headless_gl_context::headless_gl_context() {
    EGLDisplay display = open_display();
    if (display == EGL_NO_DISPLAY) throw std::runtime_error("no EGL display available");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
        throw std::runtime_error("could not initialise EGL (error " + egl_error_text() + ")");
    display_ = display;
    // The display is shared by every context of the process, so it is never
    // terminated here: that would pull the ground from under the others.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        throw std::runtime_error("EGL offers no desktop OpenGL");
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        throw std::runtime_error("could not create an OpenGL 3.3 core context through EGL");
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        const std::string error = egl_error_text();
        eglDestroyContext(display, context);
        throw std::runtime_error("could not make the EGL context current (error " + error + ")");
    }
    context_ = context;
}

headless_gl_context::~headless_gl_context() {
    if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
}

void headless_gl_context::make_current() {
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
        throw std::runtime_error("could not make the EGL context current");
}

namespace {

std::string gl_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

}  // namespace

std::string headless_gl_context::renderer() const { return gl_string(GL_RENDERER); }

std::string headless_gl_context::version() const { return gl_string(GL_VERSION); }

offscreen_framebuffer::offscreen_framebuffer(int width, int height)
    : width_(width), height_(height), color_(gl_renderbuffer::create()), depth_(gl_renderbuffer::create()),
      fbo_(gl_framebuffer::create()) {
    glBindRenderbuffer(GL_RENDERBUFFER, color_.id());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_.id());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_.id());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_.id());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_.id());
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // The holders give the names back; leave nothing bound to them.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        throw std::runtime_error("offscreen framebuffer is incomplete");
    }
    glViewport(0, 0, width, height);
}

void offscreen_framebuffer::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_.id());
    glViewport(0, 0, width_, height_);
}

std::vector<std::uint8_t> offscreen_framebuffer::read_rgba() const {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width_) * height_ * 4);
    GLint bound = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_.id());
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(bound));
    return pixels;
}

}  // namespace kesp
