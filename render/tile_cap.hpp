#pragma once
// How many atlas texels the screen can use: a tile finer than the atoms'
// size on screen only costs bake time. The cap follows the largest extent
// on screen of a tiled surface (an atom's diameter, a bond's length); the
// atlas shrinks with it, and the shadow maps keep their size. Plain
// arithmetic, no GL.

#include <cstdint>
#include <vector>

#include "molecule/molecule.hpp"
#include "render/geometry.hpp"

namespace kesp {

// Tile texels per pixel of that extent. Below this share the picture
// changes visibly from the uncapped one (the README's table: at most 0.5%
// of pixels off by more than 8 levels, at the start view and the largest
// zoom that still caps, in both lighting presets).
inline constexpr float tile_texels_per_pixel = 0.9f;

// The view an atlas serves: the shorter side of the picture in its own
// pixels (before any supersampling), times the zoom. 0: no view, no cap.
struct atlas_view {
    float pixels = 0;
    friend bool operator==(const atlas_view&, const atlas_view&) = default;
};

// The view of a picture width x height at `zoom`.
atlas_view view_of(std::uint32_t width, std::uint32_t height, float zoom = 1);

// The largest on-screen extent, in pixels of that view, of an atom's
// sphere or joint (its diameter) or of a bond's cylinder (its length, seen
// side on; a half bond's half), in the molecule's frame.
float largest_extent_pixels(const molecule& mol, const geometry_settings& settings,
                            const std::vector<drawn_bond>& cylinders, atlas_view view);

// The tile edge that extent needs: at least min_tile_edge.
std::uint32_t tile_edge_cap(float extent_pixels, float texels_per_pixel = tile_texels_per_pixel);

// The smallest atlas edge, at most `atlas_size`, whose widest tiles are
// `cap` texels or more for these tiles (or as wide as at `atlas_size`,
// when that is narrower).
std::uint32_t capped_atlas_size(const tile_counts& counts, std::uint32_t atlas_size, std::uint32_t cap);

// All of it: the atlas edge for this molecule seen in `view`
// (`atlas_size` itself without a view).
std::uint32_t atlas_size_for_view(const molecule& mol, const geometry_settings& settings,
                                  const std::vector<drawn_bond>& cylinders, const tile_counts& counts,
                                  std::uint32_t atlas_size, atlas_view view,
                                  float texels_per_pixel = tile_texels_per_pixel);

}  // namespace kesp
