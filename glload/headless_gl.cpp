/*
 * Creates an EGL-backed OpenGL 3.3 core context with no surface, for drawing only into framebuffer
 * objects. open_display prefers Mesa's surfaceless platform. The constructor initialises the
 * display, binds desktop OpenGL, creates a context without a config and makes it current. The
 * destructor gives up currency only when this context holds it, and then destroys the context.
 * renderer and version read GL strings, so they answer for whichever context is current.
 */
#include "glload/headless_gl.hpp"

#include <epoxy/egl.h>

#include <cstdio>
#include <stdexcept>

namespace kesp {

namespace {

std::string egl_error_text() {
    char text[16];
    // eglGetError also resets the error state, so each failure is read once. The buffer fits "0x"
    // plus eight hex digits and the terminator.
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
    // Stored only after eglInitialize succeeds. A throw from the constructor skips the destructor,
    // so nothing below needs display_ to clean up.
    display_ = display;
    // The display is shared by every context of the process, so it is never
    // terminated here: that would pull the ground from under the others.
    if (!eglBindAPI(EGL_OPENGL_API)) {
        throw std::runtime_error("EGL offers no desktop OpenGL");
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                 EGL_NONE};
    // With no surfaces to match, the context is made without a config.
    EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT) {
        throw std::runtime_error("could not create an OpenGL 3.3 core context through EGL");
    }
    if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        // Read before eglDestroyContext, which could replace the error being reported.
        const std::string error = egl_error_text();
        eglDestroyContext(display, context);
        throw std::runtime_error("could not make the EGL context current (error " + error + ")");
    }
    context_ = context;
}

headless_gl_context::~headless_gl_context() {
    // Destroying a current context only marks it for deletion, so it is released from the thread
    // first.
    if (eglGetCurrentContext() == context_)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(display_, context_);
}

void headless_gl_context::make_current() {
    // Needed again when another context has taken over this thread.
    if (!eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
        throw std::runtime_error("could not make the EGL context current");
}

namespace {

std::string gl_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    // glGetString gives null on failure or without a current context, and that becomes an empty
    // string.
    return text ? text : "";
}

}  // namespace

std::string headless_gl_context::renderer() const { return gl_string(GL_RENDERER); }

std::string headless_gl_context::version() const { return gl_string(GL_VERSION); }

}  // namespace kesp
