#pragma once
// What each light direction of the ambient-occlusion bake has to draw. The
// shadow map holds, per texel, the nearest of the atoms' discs and the
// bonds' flat bands; one lying behind nearer ones over its whole footprint
// cannot change it, and an atom or bond whose every light-facing point lies
// in such shadow takes nothing off its tile. Both are left out, as are all
// but the largest of discs sharing one centre. The margins make every skip
// hold whatever the rasteriser rounds, so the atlas comes out bit for bit as
// if everything had been drawn. Plain arithmetic, no GL.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/math.hpp"
#include "render/ao_directions.hpp"
#include "render/occlusion.hpp"

namespace kesp {

// The table's directions in bake order: opposite pairs, each pair as far as
// possible from every direction before it, so that any prefix of the bake
// samples the whole sphere evenly.
const std::array<std::uint8_t, ao_direction_count>& ao_direction_order();

// The shortcuts a plan takes; with all off it draws every atom and bond in
// both passes, as the bake is defined.
struct bake_shortcuts {
    bool distinct_discs = true;  // of discs with one centre, only those not inside a larger one
    bool hidden_discs = true;    // discs and bands behind nearer ones stay out of the shadow pass
    bool shadowed_tiles = true;  // tiles without a lit texel stay out of the atlas pass
};

// The molecule as the bake's programs see it.
struct bake_scene {
    std::vector<sphere> spheres;  // the atom quads in order: centred positions and radii, model units
    std::vector<cylinder> cylinders;  // the bond quads after them, likewise
    float scale_factor = 1;
    vec3 view_translation;
    std::uint32_t shadow_size = 0;  // edge of the shadow map in texels
    int depth_bits = 0;             // of the shadow map's texels; 0 when unknown, which skips no tile
};

// Quads are numbered as drawn: the atoms from 0, then the bonds.
struct direction_plan {
    std::vector<std::uint32_t> shadow_quads;  // atoms whose discs enter the shadow map, then bonds
    std::vector<std::uint32_t> atlas_quads;   // atoms and bonds whose tiles the atlas pass draws, ascending
};

class bake_planner {
public:
    bake_planner(bake_scene scene, bake_shortcuts shortcuts);

    // The plan of light direction d; `out` keeps its buffers between calls.
    // With `needed`, only the quads it marks (1) may enter the atlas list.
    void plan(const vec3& d, direction_plan& out, const std::vector<std::uint8_t>* needed = nullptr);

    std::size_t atom_count() const { return scene.spheres.size(); }
    // Shadow-map texels a quad's disc or band covers at most: its share of
    // the shadow pass's work.
    std::uint64_t shadow_texels(std::uint32_t quad) const { return shadow_cost[quad]; }
    const bake_shortcuts& get_shortcuts() const { return shortcuts; }

private:
    // Per cell of the shadow map: an upper bound of the depth (eye z) that
    // every texel of the cell holds, +inf until a disc covers the cell
    // whole. Blocks of cells keep their largest bound, so a large footprint
    // is settled a block at a time.
    struct cover_grid {
        std::uint32_t texels = 0;  // shadow-map edge
        std::uint32_t cell = 1;    // texels per cell edge
        std::uint32_t cells = 0;   // cells per grid edge
        std::uint32_t blocks = 0;  // blocks per grid edge
        std::vector<float> depth;
        std::vector<float> block_depth;
        std::vector<std::uint32_t> cells_in_block;
        std::vector<std::uint32_t> open_cells;  // per block: cells still without a bound
    };
    struct cell_range {
        std::uint32_t x0, x1, y0, y1;  // inclusive
    };
    // Eye-space centre and radius of one disc for the current direction.
    struct disc {
        double x, y, z, r;
    };
    // Eye-space axis and radius of one bond: its band in the shadow map
    // runs from end to end, `r` to either side of the axis.
    struct band {
        double x1, y1, z1, x2, y2, z2, r;
    };

    disc disc_of(std::uint32_t atom, const mat4& model_view) const;
    band band_of(std::uint32_t bond, const mat4& model_view) const;
    // The cells of a row (its strip from y_lo to y_hi) that may come within
    // `reach` of the band's axis; false when none does.
    bool band_row(const band& b, double reach, double y_lo, double y_hi, std::uint32_t& x0, std::uint32_t& x1) const;
    // Every cell of the grid whose box comes within `reach` of the band's
    // axis holds a bound of at most `limit`.
    bool all_at_most(const band& b, double reach, double limit) const;
    // Lowers the bound of every cell whose texels all lie on the band,
    // `inset` inside its outline, to the band's deepest point there.
    void cover(const band& b, double inset);
    // A cell's bound drops to `depth` (no higher than it was).
    void lower_cell(std::uint32_t x, std::uint32_t y, float depth);
    // Block bounds after cells dropped.
    void settle_blocks();
    bool cell_range_of(double cx, double cy, double reach, cell_range& out) const;
    // Every cell within `reach` of the centre holds a bound of at most
    // limit(squared distance of the cell's nearest point); `loosest` is a
    // value no limit falls below.
    template <class limit_for>
    bool all_at_most(const disc& d, double reach, double loosest, limit_for limit) const;
    // Lowers the bound of every cell whose texels all lie within `reach`.
    void cover(const disc& d, double reach);

    bake_scene scene;
    bake_shortcuts shortcuts;
    // Where the first directions' shortcuts leave out almost nothing (thin
    // sticks hide little), planning costs more than it spares: the later
    // directions then draw everything, as the plain bake does.
    std::uint64_t kept = 0, offered = 0;
    unsigned directions_planned = 0;
    bool planning_pays = true;
    std::vector<std::uint32_t> distinct;  // atoms whose discs the shadow pass may need
    std::vector<std::uint64_t> shadow_cost;
    cover_grid grid;
    float near_plane = 0, far_plane = 0;
    double texel = 0;      // one shadow-map texel in eye units
    double depth_eps = 0;  // most the GPU's eye z of a centre can differ from ours
    double tile_eps = 0;   // the same for the atlas program's comparison, with quantisation
    std::vector<disc> discs;
    std::vector<band> bands;
    std::vector<std::uint32_t> order;  // quads, nearest first
    std::vector<std::uint32_t> shadow_bonds;
    std::vector<std::uint32_t> bucket_start;
    std::vector<std::size_t> dirty_blocks;
};

}  // namespace kesp
