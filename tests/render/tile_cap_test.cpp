// The tile cap: tiles no finer than the picture shows, the atlas shrunk to
// match, and no cap without a view or where the cap exceeds the tiles.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "molecule/bonds.hpp"
#include "render/geometry.hpp"
#include "render/tile_cap.hpp"
#include "test_molecules.hpp"

namespace kesp {
namespace {

using testing::built_in_molecule;
using testing::make_molecule;

TEST(tile_cap, the_view_is_the_shorter_side_times_the_zoom) {
    EXPECT_EQ(view_of(1132, 770).pixels, 770.0f);
    EXPECT_EQ(view_of(400, 900, 2.5f).pixels, 1000.0f);
    EXPECT_EQ(view_of(0, 900).pixels, 1.0f);  // an empty canvas counts as one pixel
}

TEST(tile_cap, extent_is_the_largest_diameter_or_bond_on_screen) {
    const molecule m = built_in_molecule();
    const geometry_settings settings;
    float largest = 0;
    for (const auto& entry : m.atoms) largest = std::max(largest, 2 * atom_radius(entry.second, settings));
    // Two eye units span the shorter side.
    const float expected = largest * frame_of(m).scale_factor * 770 / 2;
    EXPECT_FLOAT_EQ(largest_extent_pixels(m, settings, {}, view_of(1132, 770)), expected);
    EXPECT_FLOAT_EQ(largest_extent_pixels(m, settings, {}, view_of(1132, 770, 3)), 3 * expected);

    // In sticks a bond longer than the sticks' width sets it; a half bond
    // (its atoms of two looks) counts half its length.
    const molecule two = make_molecule({{1, " C  ", 0, 0, 0}, {2, " C  ", 3, 0, 0}}, {{1, 2}});
    geometry_settings sticks;
    sticks.style = style::sticks;
    const float pixels_per_unit = frame_of(two).scale_factor * 100 / 2;
    const std::vector<drawn_bond> whole = drawn_bonds(two, two.bonds, sticks);
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_FLOAT_EQ(largest_extent_pixels(two, sticks, whole, {100}), 3 * pixels_per_unit);
    EXPECT_FLOAT_EQ(largest_extent_pixels(two, sticks, {}, {100}), 2 * stick_radius * pixels_per_unit);
    const std::vector<drawn_bond> half = {{1, 2, true, stick_radius}};
    EXPECT_FLOAT_EQ(largest_extent_pixels(two, sticks, half, {100}), 1.5f * pixels_per_unit);
}

TEST(tile_cap, the_cap_and_the_atlas_it_gives) {
    EXPECT_EQ(tile_edge_cap(0), min_tile_edge);
    EXPECT_EQ(tile_edge_cap(101, 0.5f), 51u);
    EXPECT_EQ(tile_edge_cap(1e12f), 1'000'000'000u);

    struct atlas_case {
        const char* name;
        tile_counts counts;
        std::uint32_t atlas, cap;
        std::uint32_t expected_atlas;  // 0: check the tiles only
    };
    const atlas_case cases[] = {
        {"seven atoms", {7, 0, 0}, 2048, 200, 600},
        {"cap beyond the tiles", {7, 0, 0}, 2048, 700, 2048},
        {"cap equal to the tiles", {7, 0, 0}, 2048, 682, 2048},
        {"5000 atoms", {5000, 0, 0}, 2048, 10, 710},
        {"one atom", {1, 0, 0}, 2048, 4, 4},
        {"joints and bonds", {0, 7, 6}, 2048, 100, 0},
        {"spheres beside joints and bonds", {50, 20, 30}, 2048, 40, 0},
        {"the narrowest cap", {0, 5684, 5800}, 2048, 4, 0},
        {"grown atlas", {300'000, 0, 0}, 2192, 4, 2192},
    };
    for (const atlas_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint32_t edge = capped_atlas_size(c.counts, c.atlas, c.cap);
        if (c.expected_atlas != 0) {
            EXPECT_EQ(edge, c.expected_atlas);
        }
        EXPECT_LE(edge, c.atlas);
        const tile_layout capped = make_tile_layout(c.counts, edge);
        const tile_layout full = make_tile_layout(c.counts, c.atlas);
        // As wide as asked, never wider than without the cap, and the
        // atlas no larger than it takes.
        EXPECT_LE(capped.tile_size, full.tile_size);
        if (edge < c.atlas) {
            EXPECT_GE(capped.tile_size, c.cap);
            EXPECT_LT(make_tile_layout(c.counts, edge - 1).tile_size, c.cap);
        }
    }
}

TEST(tile_cap, no_view_no_cap) {
    const molecule m = built_in_molecule();
    const geometry_settings settings;
    const tile_counts counts = tiles_needed(m, {}, settings);
    EXPECT_EQ(atlas_size_for_view(m, settings, {}, counts, 2048, {}), 2048u);
    // At 1132 x 770 the built-in molecule's largest atom is far narrower
    // than its 682-texel tile.
    const std::uint32_t edge = atlas_size_for_view(m, settings, {}, counts, 2048, view_of(1132, 770));
    EXPECT_LT(edge, 2048u);
    EXPECT_EQ(make_tile_layout(counts, edge).tile_size,
              tile_edge_cap(largest_extent_pixels(m, settings, {}, view_of(1132, 770))));
    // Zoomed in far enough, the tiles are today's again.
    EXPECT_EQ(atlas_size_for_view(m, settings, {}, counts, 2048, view_of(1132, 770, 100)), 2048u);
}

}  // namespace
}  // namespace kesp
