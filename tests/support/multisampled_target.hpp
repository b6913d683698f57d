#pragma once
// Colour and depth with 4 samples per pixel, like the viewer's window: a
// framebuffer to draw into and read back resolved, for GL tests.

#include <cstdint>
#include <vector>

#include "glload/gl_object.hpp"
#include "glload/offscreen_framebuffer.hpp"

namespace kesp::testing {

class multisampled_target {
public:
    multisampled_target(int width, int height)
        : width(width),
          height(height),
          color(gl_renderbuffer::create()),
          depth(gl_renderbuffer::create()),
          fbo(gl_framebuffer::create()) {
        glBindRenderbuffer(GL_RENDERBUFFER, color.id());
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_RGBA8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, depth.id());
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, 4, GL_DEPTH24_STENCIL8, width, height);
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo.id());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color.id());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth.id());
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    void bind() const { glBindFramebuffer(GL_FRAMEBUFFER, fbo.id()); }

    // The resolved picture, one colour per pixel, rows bottom up.
    std::vector<std::uint8_t> resolve() const {
        const offscreen_framebuffer resolved(width, height);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo.id());
        glBlitFramebuffer(0, 0, width, height, 0, 0, width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        return resolved.read_rgba();
    }

    bool complete = false;

private:
    int width, height;
    gl_renderbuffer color, depth;
    gl_framebuffer fbo;
};

}  // namespace kesp::testing
