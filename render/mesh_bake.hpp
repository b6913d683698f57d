#pragma once
// The meshes' share of the ambient-occlusion bake: their triangles go into
// every light direction's shadow map beside the atoms' discs, and an atlas
// of one texel per vertex is lit by that shadow map as the atoms' atlas is,
// so both hold the same thing: 1 - L / 81 for the L directions that light
// the point, clamped at 0. Every member that touches GL needs the owner's
// context current.

#include <cstdint>
#include <vector>

#include "glload/gl_object.hpp"
#include "render/gl_holders.hpp"
#include "render/mesh_buffers.hpp"

namespace kesp {

struct program_entry;

// How far the tested point of a vertex stands off its surface along the
// normal, in shadow-map texels: a plane's own depth moves by less than a
// texel's slope where the rasteriser samples it and the fetch filters it,
// and the point stands out by at least this much towards the light.
inline constexpr double vertex_offset_texels = 1.5;

// The offset in eye units for a shadow map `shadow_size` texels wide over
// the bake's two eye units, with `depth_bits` of precision over the depth
// range `depth_span` (0 bits: unknown, taken as 16).
float vertex_offset(std::uint32_t shadow_size, int depth_bits, double depth_span);

class mesh_bake {
public:
    // The atlas for `meshes` (made anew when its layout changes), cleared to
    // unlit, with the framebuffer that draws into it; with no meshes both go.
    void start(const mesh_buffers& meshes);
    // Triangles [first, end) of `meshes` into the shadow map bound, with
    // `entry` (the mesh shadow program) in use, its matrices set. Only the
    // sides facing the light: the meshes are closed, so their nearest
    // surface is always one of those.
    void draw_shadow(const mesh_buffers& meshes, std::uint32_t first, std::uint32_t end) const;
    // Vertices [first, end) into the atlas, lit by the shadow map on texture
    // unit 0, with `entry` (the mesh atlas program) in use, its matrices
    // set. Leaves the atlas's framebuffer bound.
    void draw_atlas(const mesh_buffers& meshes, const program_entry& entry, std::uint32_t first, std::uint32_t end,
                    float offset);

    GLuint atlas_texture() const { return atlas.id(); }
    // The atlas's texels (layout's width times rows, rows from 0 up).
    std::vector<std::uint16_t> read_texels() const;
    // Counts the atlas's changes: a copy of it is current while this stays.
    unsigned changes() const { return changed; }
    // Copies the atlas into the meshes' light buffer (the GPU alone does
    // it), when it is the atlas of their layout; false otherwise.
    bool copy_light(const mesh_buffers& meshes) const;

private:
    texture atlas;
    gl_framebuffer target;
    texel_rows layout;
    unsigned changed = 0;
};

}  // namespace kesp
