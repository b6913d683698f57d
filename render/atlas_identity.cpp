/*
 * Turns everything a baked ambient-occlusion atlas depends on into one byte string, built by a
 * small writer that appends little-endian fixed-width fields and length-prefixed text.
 * atlas_identity writes a fixed tag, the format number, the program version, the GL strings, the
 * eight bake shader stages and the light directions. It then writes the renderer's style, sizes,
 * scale, translation, spheres, impostor kinds and cylinders. The order of the writes fixes the
 * layout, and each list is led by its count.
 */
#include "render/atlas_identity.hpp"

#include <bit>
#include <initializer_list>
#include <utility>

#include "render/ao_directions.hpp"

#ifndef KESP_VERSION
#error "KESP_VERSION comes from the project's version in CMake"
#endif

namespace kesp {

namespace {

// Fixed-width little-endian fields; every field of variable length is led
// by its length, so no two identities run into each other.
class identity_writer {
public:
    void u32(std::uint32_t v) {
        // Low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    // The raw bit pattern, so 0.0 and -0.0 give different bytes.
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }
    void text(std::string_view t) {
        // A 64-bit length and then the bytes, with no terminator.
        u64(t.size());
        bytes.insert(bytes.end(), t.begin(), t.end());
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace

std::vector<std::uint8_t> atlas_identity(const molecule_renderer& r, const shader_sources& sources,
                                         std::string_view gl_renderer, std::string_view gl_version) {
    identity_writer w;
    const std::vector<sphere>& spheres = r.get_spheres();
    const std::vector<cylinder>& cylinders = r.get_cylinders();
    // Four floats per sphere and seven per cylinder; the 512 is only a starting guess for the
    // header and shader text.
    w.bytes.reserve(512 + 16 * spheres.size() + 28 * cylinders.size());
    w.text("kesp ambient-occlusion atlas");
    w.u32(atlas_bake_format);
    w.text(KESP_VERSION);
    w.text(gl_renderer);
    w.text(gl_version);
    for (std::string_view stage : {sources.sphere_draw_to_shadowmap_vs, sources.sphere_draw_to_shadowmap_fs,
                                   sources.sphere_draw_to_ao_atlas_vs, sources.sphere_draw_to_ao_atlas_fs,
                                   sources.cylinder_draw_to_shadowmap_vs, sources.cylinder_draw_to_shadowmap_fs,
                                   sources.cylinder_draw_to_ao_atlas_vs, sources.cylinder_draw_to_ao_atlas_fs})
        w.text(stage);
    // Each direction adds 12 bytes, so any change to the generated table changes the identity.
    w.u64(ao_directions().size());
    for (const vec3& d : ao_directions()) {
        w.f32(d.x);
        w.f32(d.y);
        w.f32(d.z);
    }

    w.u32(static_cast<std::uint32_t>(r.parameters().style));
    w.u32(r.get_atlas_size());
    w.u32(r.get_shadow_size());
    w.u32(r.get_tile_size());
    w.f32(r.get_scale_factor());
    const vec3 t = r.get_view_translation();
    w.f32(t.x);
    w.f32(t.y);
    w.f32(t.z);
    // Their order is the tiles' order.
    w.u64(spheres.size());
    for (const sphere& s : spheres)
        for (float v : {s.x, s.y, s.z, s.radius}) w.f32(v);
    // Which tile kind each atom has.
    w.u64(r.get_impostor_kinds().size());
    for (const impostor_kind k : r.get_impostor_kinds()) w.u32(static_cast<std::uint32_t>(k));
    w.u64(cylinders.size());
    for (const cylinder& c : cylinders)
        for (float v : {c.x1, c.y1, c.z1, c.x2, c.y2, c.z2, c.radius}) w.f32(v);
    return std::move(w.bytes);
}

}  // namespace kesp
