/*
 * Builds a framebuffer object with a colour and a depth renderbuffer of the same size and sample
 * count. The three names are held by gl_object members and are freed when the object goes. The
 * constructor leaves the framebuffer bound with a matching viewport. bind restores that state
 * later, and read_rgba copies the colour attachment into memory while keeping the caller's read
 * binding.
 */
#include "glload/offscreen_framebuffer.hpp"

#include <stdexcept>

namespace kesp {

// Counts of 1 or less become 1, so samples_ > 1 alone chooses multisampled storage. The members
// are created in declaration order: colour, depth, then the framebuffer.
offscreen_framebuffer::offscreen_framebuffer(int width, int height, int samples)
    : width_(width), height_(height), samples_(samples > 1 ? samples : 1), color_(gl_renderbuffer::create()),
      depth_(gl_renderbuffer::create()), fbo_(gl_framebuffer::create()) {
    // Saved only so that a failed construction can put them back.
    GLint previous_draw = 0, previous_read = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previous_draw);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previous_read);
    const auto storage = [&](GLenum format) {
        if (samples_ > 1)
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples_, format, width, height);
        else
            glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
    };
    glBindRenderbuffer(GL_RENDERBUFFER, color_.id());
    storage(GL_RGBA8);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_.id());
    storage(GL_DEPTH_COMPONENT24);
    // Unbinds the renderbuffer so the caller is not left with depth_ bound.
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_.id());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_.id());
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_.id());
    // On the throw, the member destructors delete all three names.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        // The holders give the names back: leave the caller's binding, not
        // ours, behind.
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previous_draw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previous_read));
        throw std::runtime_error("offscreen framebuffer is incomplete");
    }
    // Binding GL_FRAMEBUFFER above set both draw and read, so on success both stay on fbo_.
    glViewport(0, 0, width, height);
}

void offscreen_framebuffer::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_.id());
    glViewport(0, 0, width_, height_);
}

std::vector<std::uint8_t> offscreen_framebuffer::read_rgba() const {
    // The cast to size_t comes before multiplying, so large sizes do not overflow int. For
    // example, 640×480 gives 1,228,800 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width_) * height_ * 4);
    GLint bound = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &bound);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo_.id());
    // RGBA8 rows are already multiples of four bytes; alignment 1 makes tight packing explicit,
    // and the setting stays changed afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    // Only the read binding is restored, and the draw binding was never touched.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(bound));
    return pixels;
}

}  // namespace kesp
