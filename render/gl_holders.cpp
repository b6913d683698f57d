#include "render/gl_holders.hpp"

#include <stdexcept>
#include <string>

namespace kesp {

buffer_mapping::buffer_mapping(const gl_buffer& buffer, GLsizeiptr length, GLbitfield access)
    : target_(buffer.target) {
    data_ = glMapBufferRange(target_, 0, length, access);
    // A null pointer means nothing is mapped, so there is nothing to undo.
    if (data_ == nullptr)
        throw std::runtime_error("could not map " + std::to_string(length) + " bytes of GPU buffer memory");
}

texture create_texture(GLsizei width, GLsizei height, GLenum internal_format, GLenum format, GLenum type) {
    texture t;
    t.width = width;
    t.height = height;
    t.internal_format = internal_format;
    glGenTextures(1, &t.id);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.id);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format), width, height, 0, format, type, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

void release_texture(texture& t) {
    if (t.id == 0) return;
    glDeleteTextures(1, &t.id);
    t.id = 0;
}

}  // namespace kesp
