#pragma once
// A set of atlas texels: those a picture samples, those a bake draws, those
// a kept atlas holds finished. Plain arithmetic, no GL.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/geometry.hpp"

namespace kesp {

struct texel_mask {
    std::uint32_t edge = 0;
    std::vector<std::uint8_t> texels;  // edge * edge, rows from v = 0; 1: in the set

    texel_mask() = default;
    explicit texel_mask(std::uint32_t atlas_edge)
        : edge(atlas_edge), texels(std::size_t{atlas_edge} * atlas_edge, 0) {}

    std::size_t count() const;
    // Every texel of `other` is in this set too.
    bool holds(const texel_mask& other) const;
    // This set and `other`'s, or this one without `other`'s; same edge.
    void add(const texel_mask& other);
    void remove(const texel_mask& other);
    // The texels a bilinear lookup at (x, y), in texels (a texel's centre
    // at + 0.5), blends, and `margin` texels around them.
    void add_lookup(float x, float y, int margin);

    friend bool operator==(const texel_mask&, const texel_mask&) = default;
};

// Per quad (atoms, then bonds), whether its tile (`tiles`, in texture
// coordinates of the mask's atlas) holds a texel of the set (inside) or
// one outside it, a texel beyond its edges counted in (its neighbours'
// texels only make a quad drawn in vain). A quad without such a texel
// draws nothing that a stencil of the set lets through.
std::vector<std::uint8_t> quads_touching(const std::vector<tile_range>& tiles, const texel_mask& mask,
                                         bool inside = true);

// Where the surface points of an atom's texels face: every texel of the set
// that its quad may draw unfolds (as the atlas program unfolds its tile) to
// a direction within an angle of `axis`, a unit vector in the molecule's
// frame; the angle's cosine and sine. A cosine of -1: any direction.
struct texel_cone {
    double axis[3] = {0, 0, -1};
    double cos_angle = -1, sin_angle = 0;
    bool any() const { return cos_angle <= -1; }
};

// Per atom quad (the first `spheres` of `tiles`), the cone of its texels
// in the set.
std::vector<texel_cone> sphere_texel_cones(const std::vector<tile_range>& tiles, std::size_t spheres,
                                           const texel_mask& mask);

}  // namespace kesp
