#pragma once
// The renderer's GL pieces beyond a bare name: a texture that knows its size,
// and a scope guard for a vertex array binding.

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

// Binds a vertex array for a scope and unbinds it on every exit, so an
// exception leaves no vertex array bound.
class vertex_array_binding {
public:
    explicit vertex_array_binding(GLuint id) { glBindVertexArray(id); }
    ~vertex_array_binding() { glBindVertexArray(0); }
    vertex_array_binding(const vertex_array_binding&) = delete;
    vertex_array_binding& operator=(const vertex_array_binding&) = delete;
};

}  // namespace kesp
