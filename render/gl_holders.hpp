#pragma once
// The renderer's GL pieces beyond a bare name: a texture that knows its size,
// and a scope guard for a vertex array binding.

#include <cstdint>
#include <utility>
#include <vector>

#include <epoxy/gl.h>

#include "glload/gl_object.hpp"

namespace kesp {

// One 2D texture; the atlas and the bake's shadow map.
struct texture {
    gl_texture name;
    GLsizei width = 0;
    GLsizei height = 0;
    GLenum internal_format = 0;

    GLuint id() const { return name.id(); }
};

// Level 0 only, linear filtering, clamped to the edge; leaves unit 0 active
// with no 2D texture bound.
texture create_texture(GLsizei width, GLsizei height, GLenum internal_format, GLenum format, GLenum type);

// A fence behind the GL commands issued before it; deleted with its holder,
// which needs the context current then. Move-only.
class gl_fence {
public:
    gl_fence() = default;
    gl_fence(gl_fence&& other) noexcept : sync(std::exchange(other.sync, nullptr)) {}
    gl_fence& operator=(gl_fence&& other) noexcept {
        if (this != &other) {
            reset();
            sync = std::exchange(other.sync, nullptr);
        }
        return *this;
    }
    gl_fence(const gl_fence&) = delete;
    gl_fence& operator=(const gl_fence&) = delete;
    ~gl_fence() { reset(); }

    // Placed behind everything issued so far, which starts on its way.
    static gl_fence insert();
    // Whether everything before the fence has run, waiting up to `nanoseconds`.
    bool reached(std::uint64_t nanoseconds) const;

private:
    void reset() noexcept {
        if (sync) glDeleteSync(sync);
        sync = nullptr;
    }
    GLsync sync = nullptr;
};

// Binds a vertex array for a scope and unbinds it on every exit, so an
// exception leaves no vertex array bound.
class vertex_array_binding {
public:
    explicit vertex_array_binding(GLuint id) { glBindVertexArray(id); }
    ~vertex_array_binding() { glBindVertexArray(0); }
    vertex_array_binding(const vertex_array_binding&) = delete;
    vertex_array_binding& operator=(const vertex_array_binding&) = delete;
};

// Attribute pointers into a buffer of impostor_vertex, recorded in
// `vertex_array`.
void describe_impostor_vertices(GLuint vertex_array, GLuint vertex_buffer);

// Fills `buffer` with these indices as the element buffer of `vertex_array`.
void upload_indices(GLuint vertex_array, GLuint buffer, const std::vector<std::uint32_t>& indices, GLenum usage);

}  // namespace kesp
