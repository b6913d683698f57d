#pragma once
// Small owning holders for the GL objects of the renderer. Each is move-only;
// a move leaves 0 behind, and a holder whose name is 0 touches no GL state,
// so moved-from holders may die without a current context.

#include <cstddef>
#include <utility>

#include <epoxy/gl.h>

namespace kesp {

struct vertex_array {
    GLuint id = 0;

    vertex_array() = default;
    explicit vertex_array(GLuint name) : id(name) {}
    vertex_array(const vertex_array&) = delete;
    vertex_array& operator=(const vertex_array&) = delete;
    vertex_array(vertex_array&& other) noexcept : id(std::exchange(other.id, 0)) {}
    vertex_array& operator=(vertex_array&& other) noexcept {
        if (this != &other) {
            release();
            id = std::exchange(other.id, 0);
        }
        return *this;
    }
    ~vertex_array() { release(); }
    void release() {
        if (id == 0) return;
        glDeleteVertexArrays(1, &id);
        id = 0;
    }
};

inline vertex_array make_vertex_array() {
    GLuint name = 0;
    glGenVertexArrays(1, &name);
    return vertex_array(name);
}

// Binds a vertex array for a scope and unbinds it on every exit, so an
// exception (a failed mapping) leaves no vertex array bound.
class vertex_array_binding {
public:
    explicit vertex_array_binding(GLuint id) { glBindVertexArray(id); }
    ~vertex_array_binding() { glBindVertexArray(0); }
    vertex_array_binding(const vertex_array_binding&) = delete;
    vertex_array_binding& operator=(const vertex_array_binding&) = delete;
};

struct gl_buffer {
    GLuint id = 0;
    GLenum target = 0;
    GLenum usage = 0;
    std::size_t size = 0;  // bytes of the last allocation

    gl_buffer() = default;
    gl_buffer(GLuint name, GLenum buffer_target, GLenum buffer_usage)
        : id(name), target(buffer_target), usage(buffer_usage) {}
    gl_buffer(const gl_buffer&) = delete;
    gl_buffer& operator=(const gl_buffer&) = delete;
    gl_buffer(gl_buffer&& other) noexcept
        : id(std::exchange(other.id, 0)), target(other.target), usage(other.usage),
          size(std::exchange(other.size, 0)) {}
    gl_buffer& operator=(gl_buffer&& other) noexcept {
        if (this != &other) {
            release();
            id = std::exchange(other.id, 0);
            target = other.target;
            usage = other.usage;
            size = std::exchange(other.size, 0);
        }
        return *this;
    }
    ~gl_buffer() { release(); }
    void release() {
        if (id == 0) return;
        glBindBuffer(target, 0);
        glDeleteBuffers(1, &id);
        id = 0;
        size = 0;
    }
};

inline gl_buffer make_buffer(GLenum target, GLenum usage) {
    GLuint name = 0;
    glGenBuffers(1, &name);
    return gl_buffer(name, target, usage);
}

// Maps the first `length` bytes of a buffer that is bound to its target and
// unmaps it when the scope ends, also when an exception leaves the scope.
// Throws std::runtime_error when the driver returns no pointer.
class buffer_mapping {
public:
    buffer_mapping(const gl_buffer& buffer, GLsizeiptr length, GLbitfield access);
    buffer_mapping(const buffer_mapping&) = delete;
    buffer_mapping& operator=(const buffer_mapping&) = delete;
    buffer_mapping(buffer_mapping&& other) noexcept
        : target_(other.target_), data_(std::exchange(other.data_, nullptr)) {}
    buffer_mapping& operator=(buffer_mapping&& other) noexcept {
        if (this != &other) {
            unmap();
            target_ = other.target_;
            data_ = std::exchange(other.data_, nullptr);
        }
        return *this;
    }
    ~buffer_mapping() { unmap(); }

    void* data() const { return data_; }

private:
    void unmap() {
        if (data_ == nullptr) return;
        glUnmapBuffer(target_);
        data_ = nullptr;
    }

    GLenum target_ = 0;
    void* data_ = nullptr;
};

// One 2D texture. Also serves as the bake's shadow map.
struct texture {
    GLsizei width = 0;
    GLsizei height = 0;
    GLenum internal_format = 0;
    GLuint id = 0;

    texture() = default;
    texture(const texture&) = delete;
    texture& operator=(const texture&) = delete;
    texture(texture&& other) noexcept
        : width(other.width), height(other.height), internal_format(other.internal_format),
          id(std::exchange(other.id, 0)) {}
    texture& operator=(texture&& other) noexcept;
    ~texture();
};

// Level 0 only, linear filtering, clamped to the edge; leaves unit 0 active
// with no 2D texture bound.
texture create_texture(GLsizei width, GLsizei height, GLenum internal_format, GLenum format, GLenum type);
// Deletes the texture name when there is one and leaves 0.
void release_texture(texture& t);

inline texture::~texture() { release_texture(*this); }

inline texture& texture::operator=(texture&& other) noexcept {
    if (this != &other) {
        release_texture(*this);
        width = other.width;
        height = other.height;
        internal_format = other.internal_format;
        id = std::exchange(other.id, 0);
    }
    return *this;
}

struct framebuffer {
    GLuint id = 0;
    GLenum target = GL_FRAMEBUFFER;

    framebuffer() = default;
    framebuffer(GLuint name, GLenum fb_target) : id(name), target(fb_target) {}
    framebuffer(const framebuffer&) = delete;
    framebuffer& operator=(const framebuffer&) = delete;
    framebuffer(framebuffer&& other) noexcept : id(std::exchange(other.id, 0)), target(other.target) {}
    framebuffer& operator=(framebuffer&& other) noexcept {
        if (this != &other) {
            release();
            id = std::exchange(other.id, 0);
            target = other.target;
        }
        return *this;
    }
    ~framebuffer() { release(); }
    void release() {
        if (id == 0) return;
        glDeleteFramebuffers(1, &id);
        id = 0;
    }
};

inline framebuffer make_framebuffer() {
    GLuint name = 0;
    glGenFramebuffers(1, &name);
    return framebuffer(name, GL_FRAMEBUFFER);
}

}  // namespace kesp
