#pragma once
// One owner for every kind of GL object name: buffers, vertex arrays,
// textures, framebuffers, renderbuffers, shaders and programs. Move-only; a
// move leaves 0 behind, and a holder of 0 makes no GL call, so moved-from
// holders may die without a current context. Destroying one deletes only its
// own name and changes no binding.

#include <utility>

#include <epoxy/gl.h>

namespace kesp {

template <class Kind>
class gl_object {
public:
    gl_object() = default;
    explicit gl_object(GLuint name) noexcept : name_(name) {}
    gl_object(const gl_object&) = delete;
    gl_object& operator=(const gl_object&) = delete;
    gl_object(gl_object&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
    gl_object& operator=(gl_object&& other) noexcept {
        if (this != &other) reset(std::exchange(other.name_, 0));
        return *this;
    }
    ~gl_object() { reset(); }

    // Makes a fresh name of this kind; needs a current context.
    static gl_object create() { return gl_object(Kind::create()); }

    GLuint id() const noexcept { return name_; }
    explicit operator bool() const noexcept { return name_ != 0; }
    // Hands the name to the caller, who deletes it from now on.
    [[nodiscard]] GLuint release() noexcept { return std::exchange(name_, 0); }
    // Deletes the name held (if any) and takes `name` instead.
    void reset(GLuint name = 0) noexcept {
        if (name_ != 0) Kind::destroy(name_);
        name_ = name;
    }

private:
    GLuint name_ = 0;
};

namespace gl_kinds {

struct buffer {
    static GLuint create() {
        GLuint n = 0;
        glGenBuffers(1, &n);
        return n;
    }
    static void destroy(GLuint n) { glDeleteBuffers(1, &n); }
};

struct vertex_array {
    static GLuint create() {
        GLuint n = 0;
        glGenVertexArrays(1, &n);
        return n;
    }
    static void destroy(GLuint n) { glDeleteVertexArrays(1, &n); }
};

struct texture {
    static GLuint create() {
        GLuint n = 0;
        glGenTextures(1, &n);
        return n;
    }
    static void destroy(GLuint n) { glDeleteTextures(1, &n); }
};

struct framebuffer {
    static GLuint create() {
        GLuint n = 0;
        glGenFramebuffers(1, &n);
        return n;
    }
    static void destroy(GLuint n) { glDeleteFramebuffers(1, &n); }
};

struct renderbuffer {
    static GLuint create() {
        GLuint n = 0;
        glGenRenderbuffers(1, &n);
        return n;
    }
    static void destroy(GLuint n) { glDeleteRenderbuffers(1, &n); }
};

struct program {
    static GLuint create() { return glCreateProgram(); }
    static void destroy(GLuint n) { glDeleteProgram(n); }
};

}  // namespace gl_kinds

using gl_buffer = gl_object<gl_kinds::buffer>;
using gl_vertex_array = gl_object<gl_kinds::vertex_array>;
using gl_texture = gl_object<gl_kinds::texture>;
using gl_framebuffer = gl_object<gl_kinds::framebuffer>;
using gl_renderbuffer = gl_object<gl_kinds::renderbuffer>;
using gl_program = gl_object<gl_kinds::program>;
// Shaders come in kinds (vertex, fragment): see make_gl_shader.
struct gl_shader_kind {
    static void destroy(GLuint n) { glDeleteShader(n); }
};
using gl_shader = gl_object<gl_shader_kind>;

inline gl_shader make_gl_shader(GLenum stage) { return gl_shader(glCreateShader(stage)); }

}  // namespace kesp
