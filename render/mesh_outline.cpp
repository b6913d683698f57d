/*
 * Draws an outline around the meshes in screen space. size_targets keeps a depth target and two
 * float targets sized to the canvas, remaking them only when that size changes. draw renders the
 * meshes' depth through the caller's depth_pass and seeds the first float target from it. It then
 * passes the result back and forth between the two targets with steps that halve down to one
 * pixel. Finally it draws the outline into the framebuffer bound on entry, at the given origin.
 * mesh_outline_look turns border width, zoom and variance into the pixel width and depth
 * thresholds those passes read.
 */
#include "render/mesh_outline.hpp"

#include <algorithm>
#include <stdexcept>

#include "glload/saved_target.hpp"
#include "molecule/tables.hpp"
#include "render/geometry.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {

namespace {

// The atoms' ring recedes by 0.4 x variance / radius eye units at its
// outer edge (the sphere screen program's ring_slope / ring_width_scale).
constexpr float ring_recession = 0.4f;

// Nearest filtering, because the texels are read as data.
gl_texture float_target_texture(GLsizei width, GLsizei height) {
    gl_texture t = gl_texture::create();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, t.id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

gl_framebuffer framebuffer_of(GLuint color, GLuint depth) {
    gl_framebuffer f = gl_framebuffer::create();
    glBindFramebuffer(GL_FRAMEBUFFER, f.id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    // The flood targets pass 0 and get no depth attachment.
    if (depth) glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    // Completeness is checked when a target is made, so an unusable target fails here with an
    // exception.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("the framebuffer of the meshes' outline is incomplete");
    return f;
}

}  // namespace

outline_look mesh_outline_look(float border_width, float variance, float zoom, std::uint32_t shorter_side,
                               float projection_z) {
    outline_look look;
    // Eye units per pixel: the shorter side spans 2 / zoom units, so zoom 1 over 800 pixels gives
    // 0.0025.
    const float pixel = 2 / (zoom * static_cast<float>(std::max<std::uint32_t>(1, shorter_side)));
    const float width = border_width * outline_width_unit;  // eye units
    const float half_p = 0.5f * projection_z;
    // The width in pixels: 0.01 eye units at 0.0025 per pixel is 4 pixels.
    look.width = width / pixel;
    const float depth_at_edge = ring_recession * variance / element_radius(" C  ");
    // The recession is the ring's depth per eye unit of width, turned into a per-pixel step scaled
    // by half of projection_z. A zero width gives 0, which avoids dividing by 0.
    look.recession = width > 0 ? depth_at_edge / width * pixel * half_p : 0;
    // A turn of the surface steeper than 45 degrees within one pixel.
    look.jump = pixel * half_p;
    return look;
}

void mesh_outline::size_targets(std::uint32_t width, std::uint32_t height) {
    // depth_target marks the targets as made, so it is cleared first and set last; if any step
    // throws, the next call remakes everything.
    if (depth_target && target_width == width && target_height == height) return;
    depth_target = {};
    const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    depth_texture = float_target_texture(w, h);
    depth_buffer = gl_renderbuffer::create();
    glBindRenderbuffer(GL_RENDERBUFFER, depth_buffer.id());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    // Two flood targets let each pass read one and write the other.
    for (std::size_t k = 0; k < 2; ++k) {
        flood_textures[k] = float_target_texture(w, h);
        flood_targets[k] = framebuffer_of(flood_textures[k].id(), 0);
    }
    depth_target = framebuffer_of(depth_texture.id(), depth_buffer.id());
    target_width = width;
    target_height = height;
}

void mesh_outline::draw(const shader_library& shaders, std::int32_t x, std::int32_t y, std::uint32_t width,
                        std::uint32_t height, const outline_look& look, const std::function<void()>& depth_pass,
                        GLuint empty_array) {
    if (width == 0 || height == 0) return;
    const saved_target caller;
    GLint target = 0;
    // The draw framebuffer bound on entry is where the outline ends up.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    size_targets(width, height);
    const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);

    // The meshes' depth alone; alpha 0 where they leave the canvas open.
    glBindFramebuffer(GL_FRAMEBUFFER, depth_target.id());
    glViewport(0, 0, w, h);
    // Open texels read 1 in red and 0 in alpha.
    const float open[4] = {1, 0, 0, 0};
    const float farthest = 1;
    glClearBufferfv(GL_COLOR, 0, open);
    // Depth is cleared to far, so the depth test keeps each pixel's nearest mesh.
    glClearBufferfv(GL_DEPTH, 0, &farthest);
    glEnable(GL_DEPTH_TEST);
    depth_pass();
    glDisable(GL_DEPTH_TEST);

    // One triangle over the canvas, reading `source`, with the program in use.
    const auto canvas_pass = [&](GLuint source) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, source);
        glBindVertexArray(empty_array);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindTexture(GL_TEXTURE_2D, 0);
        // Each pass leaves no program in use, so the next pass sets its own.
        glUseProgram(0);
    };
    glBindFramebuffer(GL_FRAMEBUFFER, flood_targets[0].id());
    glUseProgram(shaders.mesh_outline_seed.program.id());
    glUniform4f(shaders.mesh_outline_seed.pass_params, look.recession, look.jump, 0, 0);
    canvas_pass(depth_texture.id());

    // Steps halving down to one pixel, and one more of one pixel, which
    // mends most of what the larger steps missed.
    std::size_t current = 0;
    std::uint32_t step = 1;
    while (step * 2 <= look.width + 1) step *= 2;
    for (bool extra = false;;) {
        glBindFramebuffer(GL_FRAMEBUFFER, flood_targets[1 - current].id());
        glUseProgram(shaders.mesh_outline_flood.program.id());
        glUniform4f(shaders.mesh_outline_flood.pass_params, look.width, look.recession, static_cast<float>(step), 0);
        canvas_pass(flood_textures[current].id());
        // The texture just written becomes the one the next pass reads.
        current = 1 - current;
        if (step > 1) {
            step /= 2;
        } else if (!extra) {
            extra = true;
        } else {
            break;
        }
    }

    // This returns to the caller's draw framebuffer, with the outline placed at (x, y) in it.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(target));
    glViewport(x, y, w, h);
    // The final pass is depth tested against the caller's depth buffer.
    glEnable(GL_DEPTH_TEST);
    const program_entry& draw = shaders.mesh_outline_draw;
    glUseProgram(draw.program.id());
    glUniform4f(draw.pass_params, look.width, look.recession, static_cast<float>(x), static_cast<float>(y));
    glUniform2f(draw.edge_smoothing, look.edge_smoothing[0], look.edge_smoothing[1]);
    canvas_pass(flood_textures[current].id());
    // The last pass already reset the program, so only the vertex array binding is left to clear.
    glBindVertexArray(0);
}

}  // namespace kesp
