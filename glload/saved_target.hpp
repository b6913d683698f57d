#pragma once
// Puts back the caller's draw and read framebuffers and viewport when a
// scope ends, however it ends: the caller may draw into a framebuffer of
// its own (a widget's). Plain OpenGL.

#include <epoxy/gl.h>

namespace kesp {

class saved_target {
public:
    saved_target() {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
        glGetIntegerv(GL_VIEWPORT, viewport);
    }
    ~saved_target() {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    }
    saved_target(const saved_target&) = delete;
    saved_target& operator=(const saved_target&) = delete;

private:
    GLint draw = 0, read = 0;
    GLint viewport[4] = {0, 0, 0, 0};
};

}  // namespace kesp
