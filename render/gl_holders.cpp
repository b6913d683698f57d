/*
 * Creates the renderer's GL objects and sets their state: an empty texture with linear filtering,
 * a fence that is flushed as soon as it is inserted, an index upload made inside a scoped vertex
 * array binding, and the impostor vertex layout. The texture and vertex-array helpers leave the 2D
 * texture and the vertex array unbound when they return, so callers must bind whatever they need
 * again.
 */
#include "render/gl_holders.hpp"

#include "render/geometry.hpp"

namespace kesp {

texture create_texture(GLsizei width, GLsizei height, GLenum internal_format, GLenum format, GLenum type) {
    texture t{gl_texture::create(), width, height, internal_format};
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.id());
    // Passing nullptr as the data allocates storage without contents, which callers fill later by
    // upload or by rendering.
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), width, height, 0, format, type, nullptr);
    // Setting max level to 0 makes the single level complete, so linear minification samples it
    // without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

gl_fence gl_fence::insert() {
    gl_fence f;
    f.sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // Flushing submits the fence itself, so a wait elsewhere can see it signalled.
    glFlush();
    return f;
}

bool gl_fence::reached(std::uint64_t nanoseconds) const {
    // A default or moved-from fence holds no sync object and counts as reached.
    if (!sync) return true;
    const GLenum result = glClientWaitSync(sync, GL_SYNC_FLUSH_COMMANDS_BIT, nanoseconds);
    // GL_ALREADY_SIGNALED, GL_CONDITION_SATISFIED and GL_WAIT_FAILED all count as reached; with 0
    // nanoseconds the call only polls.
    return result != GL_TIMEOUT_EXPIRED;
}

void upload_indices(GLuint vertex_array, GLuint buffer, const std::vector<std::uint32_t>& indices, GLenum usage) {
    // The element buffer binding is recorded in the bound vertex array, so the vertex array must
    // be bound before the buffer.
    const vertex_array_binding bound(vertex_array);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(std::uint32_t)),
                 indices.data(), usage);
}

void describe_impostor_vertices(GLuint vertex_array, GLuint vertex_buffer) {
    glBindVertexArray(vertex_array);
    glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer);
    for (const vertex_attribute& a : impostor_attributes) glEnableVertexAttribArray(a.index);
    for (const vertex_attribute& a : impostor_attributes) {
        glVertexAttribPointer(a.index, a.floats, GL_FLOAT, GL_FALSE, sizeof(impostor_vertex),
                              reinterpret_cast<const void*>(a.offset));
    }
    // The vertex array is unbound first; the GL_ARRAY_BUFFER binding is not vertex array state, so
    // the recorded pointers survive.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

}  // namespace kesp
