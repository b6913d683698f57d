/*
 * Bakes a per-vertex shadow term into an atlas of one 16-bit texel per vertex and hands it on.
 * start makes or keeps the atlas and its framebuffer and clears it to unlit. For each light
 * direction, draw_shadow puts triangles into the bound shadow map and draw_atlas lights the vertex
 * texels from that map. read_texels copies the atlas to the CPU and copy_light copies it on the
 * GPU. changed rises with start and with every draw_atlas that draws, so a holder of a copy can
 * tell when that copy is stale.
 */
#include "render/mesh_bake.hpp"

#include <cmath>

#include "shaders/shader_library.hpp"

namespace kesp {

float vertex_offset(std::uint32_t shadow_size, int depth_bits, double depth_span) {
    // The bake spans two eye units, so a texel is 2 / size; for 1024 texels that is about 0.00195.
    const double texel = 2.0 / std::max<std::uint32_t>(shadow_size, 1);
    // Bit counts outside 1..32 are taken as 16.
    const int bits = depth_bits > 0 && depth_bits <= 32 ? depth_bits : 16;
    // Two steps of the stored depth on top, for its rounding and the fetch's.
    return static_cast<float>(vertex_offset_texels * texel + 2 * depth_span * std::ldexp(1.0, -bits));
}

void mesh_bake::start(const mesh_buffers& meshes) {
    ++changed;
    if (meshes.empty()) {
        target = {};
        atlas = {};
        layout = {};
        return;
    }
    const texel_rows& wanted = meshes.atlas_layout();
    // The atlas is remade only when none exists or the layout changed; the framebuffer is dropped
    // too, because it names the old texture.
    if (!atlas.id() || wanted.width != layout.width || wanted.rows != layout.rows) {
        target = {};
        atlas = create_texture(static_cast<GLsizei>(wanted.width), static_cast<GLsizei>(wanted.rows), GL_R16, GL_RED,
                               GL_UNSIGNED_SHORT);
        glBindTexture(GL_TEXTURE_2D, atlas.id());
        // Nearest filtering keeps each texel as one vertex's own value, never blended with a
        // neighbour's.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        layout = wanted;
    }
    // The framebuffer is made after the atlas, so it attaches the current atlas texture.
    if (!target) {
        target = gl_framebuffer::create();
        glBindFramebuffer(GL_FRAMEBUFFER, target.id());
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas.id(), 0);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, target.id());
    // Every texel starts unlit: 1.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
}

void mesh_bake::draw_shadow(const mesh_buffers& meshes, std::uint32_t first, std::uint32_t end) const {
    // An empty or reversed range returns before any cull state is changed.
    if (end <= first) return;
    // Outside counter-clockwise turns clockwise on a canvas whose depth
    // grows away from the eye.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glBindVertexArray(meshes.vertex_array());
    meshes.draw_triangles(first, end - first);
    // This restores GL's default culling and front-face state for later passes.
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
}

void mesh_bake::draw_atlas(const mesh_buffers& meshes, const program_entry& entry, std::uint32_t first,
                           std::uint32_t end, float offset) {
    if (end <= first) return;
    // The count rises only when something is drawn, and before the draw itself.
    ++changed;
    glBindFramebuffer(GL_FRAMEBUFFER, target.id());
    // The viewport gives one pixel per atlas texel.
    glViewport(0, 0, static_cast<GLsizei>(layout.width), static_cast<GLsizei>(layout.rows));
    // This range tells the atlas program which vertex texels this call lights.
    glUniform2i(entry.vertex_range, static_cast<GLint>(first), static_cast<GLint>(end));
    glUniform4f(entry.pass_params, offset, 0, 0, 0);
    glActiveTexture(GL_TEXTURE4);
    // Unit 4 carries the vertices' positions and normals; unit 0 keeps the shadow map.
    glBindTexture(GL_TEXTURE_2D, meshes.vertex_data());
    glActiveTexture(GL_TEXTURE0);
    // The vertex array only because the core profile draws with one bound.
    glBindVertexArray(meshes.vertex_array());
    // Six vertices make two triangles that are drawn without any buffered vertices.
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

std::vector<std::uint16_t> mesh_bake::read_texels() const {
    // There is one value per texel; an empty layout returns an empty vector without touching GL.
    std::vector<std::uint16_t> texels(std::size_t{layout.width} * layout.rows);
    if (texels.empty()) return texels;
    GLint pack = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    // Alignment 2 packs rows of 16-bit values of any width with no padding; the caller's alignment
    // is restored afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas.id());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_SHORT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    return texels;
}

bool mesh_bake::copy_light(const mesh_buffers& meshes) const {
    const texel_rows& wanted = meshes.atlas_layout();
    // The light buffer is sized by the meshes' current layout, so an atlas of another layout is
    // refused.
    if (!target || meshes.empty() || wanted.width != layout.width || wanted.rows != layout.rows) return false;
    GLint read = 0, pack = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, target.id());
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, meshes.light_buffer());
    // With a pack buffer bound, the last argument is an offset into it, so the pixels go into the
    // buffer and never reach the CPU.
    glReadPixels(0, 0, static_cast<GLsizei>(layout.width), static_cast<GLsizei>(layout.rows), GL_RED,
                 GL_UNSIGNED_SHORT, nullptr);
    glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, pack);
    // This puts back the caller's read framebuffer.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    return true;
}

}  // namespace kesp
