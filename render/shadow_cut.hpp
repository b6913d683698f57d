#pragma once
// The shadow pass of a bake restricted to some tiles: in each direction the
// atlas pass reads the shadow map only under the tiles it draws (a tile's
// lookups lie within its atom's disc, or its bond's band, and a texel
// beside them), so the discs and bands that cover none of that need not be
// drawn, and the map need be drawn only within a box around it. The texels
// read come out as in the whole shadow pass. Plain arithmetic, no GL.

#include <cstdint>
#include <vector>

#include "math/math.hpp"
#include "render/occlusion.hpp"
#include "render/texel_mask.hpp"

namespace kesp {

// A rectangle of shadow-map texels: [x0, x1) x [y0, y1).
struct texel_box {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
};

class shadow_cut {
public:
    // The quads as the bake draws them: atom spheres, then bond cylinders;
    // the molecule's frame; the shadow map's edge in texels.
    shadow_cut(std::vector<sphere> spheres, std::vector<cylinder> cylinders, float scale_factor,
               vec3 view_translation, std::uint32_t shadow_size);

    // For light direction d: leaves out of `shadow_quads` what lies beyond
    // every lookup of the `atlas_quads` (the tiles the atlas pass draws),
    // and gives the box of shadow-map texels those lookups read. With the
    // `cones` of the atoms' texels drawn, an atom's lookups lie under the
    // part of its disc those texels' surface points face, and an atom whose
    // every such point faces away from the light (the program discards
    // them) leaves `atlas_quads` too.
    texel_box cut(const vec3& d, std::vector<std::uint32_t>& atlas_quads, std::vector<std::uint32_t>& shadow_quads,
                  const std::vector<texel_cone>* cones = nullptr);

private:
    struct bounds {
        double x0, y0, x1, y1;  // eye units, the map spanning -1..1
    };
    // A point of the molecule in the direction's eye units (x and y).
    void place(float x, float y, float z, const mat4& mv, double& ex, double& ey) const;
    bounds quad_bounds(std::uint32_t quad, const mat4& mv, double extra) const;
    // Where the atlas pass's lookups of `quad` may land; false: nowhere.
    bool read_bounds(std::uint32_t quad, const mat4& mv, double extra, const std::vector<texel_cone>* cones,
                     bounds& out) const;
    std::vector<sphere> spheres;
    std::vector<cylinder> cylinders;
    float scale_factor;
    vec3 view_translation;
    std::uint32_t shadow_size;
    // Cells of the map any lookup reads, as running sums for box queries.
    std::uint32_t cells = 0;
    std::vector<std::uint32_t> read;
    std::vector<std::uint32_t> sums;
};

}  // namespace kesp
