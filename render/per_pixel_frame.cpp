/*
 * Draws a sphere frame in two passes and keeps the data both passes need. upload fills a buffer
 * texture with three RGBA32F texels per atom and sums the radii for expected_overdraw's estimate.
 * draw first renders atom indices with depth testing into an offscreen integer target that
 * size_target rebuilds only when the size changes, then shades one full-viewport triangle into the
 * caller's framebuffer, reading the atlas on unit 0, the index texture on unit 1 and the table on
 * unit 2.
 */
#include "render/per_pixel_frame.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "glload/saved_target.hpp"
#include "render/geometry.hpp"

namespace kesp {

void per_pixel_frame::upload(const impostor_geometry& g) {
    // Cleared first and set only at the end, so holds() stays false when the table is skipped for
    // size.
    table_atoms = 0;
    radius_squares = radius_sum = 0;
    for (std::uint32_t k = 0; k < g.atom_count; ++k) {
        // Each atom owns four quad vertices; the first of each four carries its data.
        const double r = g.vertices[4 * std::size_t{k}].color_radius[3];
        radius_squares += r * r;
        radius_sum += r;
    }
    // Queried once and cached for later uploads.
    if (texture_buffer_limit == 0) glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &texture_buffer_limit);
    constexpr std::size_t texels_per_atom = 3;
    // The radius sums above are kept even here, so expected_overdraw still works without a table.
    if (g.atom_count * texels_per_atom > static_cast<std::size_t>(texture_buffer_limit)) return;
    std::vector<float> data;
    data.reserve(std::size_t{g.atom_count} * texels_per_atom * 4);
    for (std::uint32_t k = 0; k < g.atom_count; ++k) {
        const impostor_vertex& v = g.vertices[4 * std::size_t{k}];
        // Texel 0 is centre and radius, texel 1 is colour with an unused fourth channel, texel 2
        // is the atlas quad.
        data.insert(data.end(), {v.position[0], v.position[1], v.position[2], v.color_radius[3], v.color_radius[0],
                                 v.color_radius[1], v.color_radius[2], 0, v.uvquad[0], v.uvquad[1], v.uvquad[2],
                                 v.uvquad[3]});
    }
    if (!table_buffer) table_buffer = gl_buffer::create();
    if (!table_texture) table_texture = gl_texture::create();
    glBindBuffer(GL_TEXTURE_BUFFER, table_buffer.id());
    glBufferData(GL_TEXTURE_BUFFER, static_cast<GLsizeiptr>(data.size() * sizeof(float)), data.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_TEXTURE_BUFFER, 0);
    // Unit 2 is where draw binds the table again; unit 0 is restored for the code that follows.
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_BUFFER, table_texture.id());
    glTexBuffer(GL_TEXTURE_BUFFER, GL_RGBA32F, table_buffer.id());
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(GL_TEXTURE0);
    table_atoms = g.atom_count;
}

double per_pixel_frame::expected_overdraw(std::uint32_t atom_count, std::uint32_t drawn, float border_width,
                                          float scale_factor, float zoom, std::uint32_t width,
                                          std::uint32_t height) const {
    if (atom_count == 0 || width == 0 || height == 0) return 0;
    // Each atom's quad spans 2 (r + w) model units on a side, and the
    // rasteriser shades whole blocks of 4 x 4 pixels, which adds about 4
    // pixels to each side of a small quad. The shorter side of the
    // viewport spans 2 / zoom eye units. Atoms left out of the last frame
    // count in proportion.
    const double w = border_width, n = atom_count;
    // Expands the sum of (r + w)^2 over all atoms, so one set of radius sums serves any outline
    // width.
    const double squares = radius_squares + 2 * w * radius_sum + w * w * n;
    const double sides = radius_sum + w * n;
    const double k = scale_factor * zoom * std::min(width, height) / 2.0;
    // The sum over atoms of (2k(r + w) + 4)^2 pixels. For example, one atom with r = 1, w = 0,
    // scale and zoom 1 in a 100 x 100 viewport gives k = 50 and 10000 + 800 + 16 = 10816 pixels,
    // which is an overdraw of about 1.08.
    const double blocks = 4 * k * k * squares + 16 * k * sides + 16 * n;
    // With drawn at 0 every atom counts.
    const double share = drawn > 0 ? drawn / n : 1.0;
    return blocks * share / (static_cast<double>(width) * height);
}

void per_pixel_frame::size_target(std::uint32_t width, std::uint32_t height) {
    if (seen_target && seen_width == width && seen_height == height) return;
    // Cleared before building, so a throw below leaves no target and the next call tries again.
    seen_target = {};
    const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    gl_texture atoms = gl_texture::create();
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, atoms.id());
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R32UI, w, h, 0, GL_RED_INTEGER, GL_UNSIGNED_INT, nullptr);
    // Integer textures need nearest filtering and a single level to be complete.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    gl_renderbuffer depth = gl_renderbuffer::create();
    glBindRenderbuffer(GL_RENDERBUFFER, depth.id());
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    gl_framebuffer target = gl_framebuffer::create();
    glBindFramebuffer(GL_FRAMEBUFFER, target.id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atoms.id(), 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth.id());
    // The new objects stay local until this check passes, so a failure destroys them and keeps no
    // half-built target.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("the framebuffer of the visibility pass is incomplete");
    seen_target = std::move(target);
    seen_atoms = std::move(atoms);
    seen_depth = std::move(depth);
    seen_width = width;
    seen_height = height;
}

void per_pixel_frame::draw(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
                           const std::function<void()>& visibility, const std::function<void()>& shading,
                           GLuint atlas, GLuint empty_array) {
    // The caller's framebuffer and viewport: where the picture goes, and
    // what is bound again however this ends.
    const saved_target caller;
    GLint target = 0;
    // Read before size_target, which leaves its own framebuffer bound.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &target);
    const auto w = static_cast<GLsizei>(width), h = static_cast<GLsizei>(height);
    size_target(width, height);

    // Which atom each pixel shows, and nothing else.
    glBindFramebuffer(GL_FRAMEBUFFER, seen_target.id());
    glViewport(0, 0, w, h);
    const GLuint background_atom[4] = {0, 0, 0, 0};
    // Every pixel starts at atom value 0 before the visibility pass writes.
    glClearBufferuiv(GL_COLOR, 0, background_atom);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    visibility();

    // One shading per pixel, every pixel written.
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(target));
    glViewport(x, y, w, h);
    // The single covering triangle must reach every pixel, so the depth test is off.
    glDisable(GL_DEPTH_TEST);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, seen_atoms.id());
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_BUFFER, table_texture.id());
    shading();
    glBindVertexArray(empty_array);
    // Three vertices with no attributes make the one triangle.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glUseProgram(0);
    glBindVertexArray(0);
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Depth testing is left on, as the visibility pass set it.
    glEnable(GL_DEPTH_TEST);
}

}  // namespace kesp
