// Pure parts of the renderer: atlas tile layout, bake directions, bake cameras
// and depth range. No GL context needed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "render/ao_directions.hpp"
#include "render/geometry.hpp"

namespace kesp {
namespace {

constexpr float texel = 1.0f / 2048.0f;

struct layout_case {
    const char* name;
    std::uint64_t atoms, bonds;
    bool with_bonds;
    std::uint64_t tiles;
    std::uint32_t columns, tile_size, per_row;
    std::uint64_t rows;
};

TEST(tile_layout, worked_values) {
    const layout_case cases[] = {
        {"built-in molecule", 7, 3, false, 7, 3, 682, 3, 3},
        {"one tile", 1, 0, false, 1, 1, 2048, 1, 1},
        {"five tiles", 5, 0, false, 5, 3, 682, 3, 2},
        {"5000 tiles", 5000, 0, false, 5000, 71, 28, 73, 69},
        // Tiles cut to 0.6 of 682: an odd edge, so bonds' halves meet between texels.
        {"bond mode, 7 atoms 3 bonds", 7, 3, true, 9, 3, 409, 5, 2},
        {"bond mode, cut no narrower than 4", 200'000, 2, true, 200'001, 448, 4, 512, 391},
        {"bonds ignored outside bond modes", 7, 3, false, 7, 3, 682, 3, 3},
        {"perfect square", 4, 0, false, 4, 2, 1024, 2, 2},
        {"every texel a tile", 2048ull * 2048, 0, false, 2048ull * 2048, 2048, 1, 2048, 2048},
    };
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.name);
        const tile_layout l = make_tile_layout(c.atoms, c.bonds, c.with_bonds, 2048);
        EXPECT_EQ(l.tiles, c.tiles);
        EXPECT_EQ(l.columns, c.columns);
        EXPECT_EQ(l.tile_size, c.tile_size);
        EXPECT_EQ(l.per_row, c.per_row);
        EXPECT_EQ(l.rows(), c.rows);
        EXPECT_LE(l.rows() * l.tile_size, 2048u);
        EXPECT_LE(std::uint64_t{l.per_row} * l.tile_size, 2048u);
    }
}

TEST(tile_layout, built_in_molecule_atom_4_sits_in_the_middle) {
    const tile_layout l = make_tile_layout(7, 0, false, 2048);
    const tile_range t = tile_of(l, 4);
    EXPECT_FLOAT_EQ(t.u_lo, 682.5f / 2048);
    EXPECT_FLOAT_EQ(t.v_lo, 682.5f / 2048);
    EXPECT_FLOAT_EQ(t.u_hi, 1364.5f / 2048);
    EXPECT_FLOAT_EQ(t.v_hi, 1364.5f / 2048);
    // Row 0 is the v = 0 edge, column 0 the u = 0 edge.
    const tile_range t0 = tile_of(l, 0);
    EXPECT_FLOAT_EQ(t0.u_lo, 0.5f / 2048);
    EXPECT_FLOAT_EQ(t0.v_lo, 0.5f / 2048);
    const tile_range t5 = tile_of(l, 5);  // row 1, column 2
    EXPECT_FLOAT_EQ(t5.u_lo, 1364.5f / 2048);
    EXPECT_FLOAT_EQ(t5.v_lo, 682.5f / 2048);
}

TEST(tile_layout, single_tile_spans_the_atlas) {
    const tile_range t = tile_of(make_tile_layout(1, 0, false, 2048), 0);
    EXPECT_FLOAT_EQ(t.u_lo, 0.5f * texel);
    EXPECT_FLOAT_EQ(t.u_hi, 2048.5f * texel);
    EXPECT_FLOAT_EQ(t.v_lo, 0.5f * texel);
    EXPECT_FLOAT_EQ(t.v_hi, 2048.5f * texel);
}

TEST(tile_layout, five_tiles_leave_the_last_two_columns_free) {
    const tile_layout l = make_tile_layout(5, 0, false, 2048);
    EXPECT_FLOAT_EQ(tile_of(l, 2).u_hi, 2046.5f * texel);
    EXPECT_FLOAT_EQ(tile_of(l, 3).u_lo, 0.5f * texel);
    EXPECT_FLOAT_EQ(tile_of(l, 3).v_lo, 682.5f * texel);
}

TEST(tile_layout, 5000_tiles_use_69_rows_of_73) {
    const tile_layout l = make_tile_layout(5000, 0, false, 2048);
    const tile_range last = tile_of(l, 4999);  // row 68, column 35
    EXPECT_FLOAT_EQ(last.v_lo, (68 * 28 + 0.5f) * texel);
    EXPECT_FLOAT_EQ(last.u_lo, (35 * 28 + 0.5f) * texel);
    EXPECT_FLOAT_EQ(tile_of(l, 72).u_hi, (73 * 28 + 0.5f) * texel);
}

TEST(tile_layout, bonds_share_tiles_by_halves) {
    const tile_layout l = make_tile_layout(7, 3, true, 2048);
    ASSERT_EQ(l.tile_size, 409u);
    const tile_range b0 = bond_half_tile(l, 7, 0);
    const tile_range b1 = bond_half_tile(l, 7, 1);
    const tile_range b2 = bond_half_tile(l, 7, 2);
    // Tile 7: row 1, column 2, half-columns 4 and 5; their seam falls on a
    // texel edge, so each texel belongs to one half.
    EXPECT_FLOAT_EQ(b0.u_lo, 818.5f * texel);
    EXPECT_FLOAT_EQ(b0.u_hi, 1023.0f * texel);
    EXPECT_FLOAT_EQ(b1.u_lo, 1023.0f * texel);
    EXPECT_FLOAT_EQ(b1.u_hi, 1227.5f * texel);
    for (const tile_range& b : {b0, b1}) {
        EXPECT_FLOAT_EQ(b.v_lo, 409.5f * texel);
        EXPECT_FLOAT_EQ(b.v_hi, 818.5f * texel);
    }
    // Tile 8, left half (half-column 6).
    EXPECT_FLOAT_EQ(b2.u_lo, 1227.5f * texel);
    EXPECT_FLOAT_EQ(b2.u_hi, 1432.0f * texel);
    EXPECT_FLOAT_EQ(b2.v_lo, 409.5f * texel);
}

TEST(tile_layout, refuses_more_tiles_than_texels) {
    struct refused {
        std::uint64_t atoms, bonds;
        bool with_bonds;
        std::uint32_t atlas;
    };
    for (const refused& r : {refused{2048ull * 2048 + 1, 0, false, 2048}, refused{2048ull * 2048, 2, true, 2048},
                             refused{65, 0, false, 8}, refused{1ull << 40, 0, false, 2048}}) {
        try {
            make_tile_layout(r.atoms, r.bonds, r.with_bonds, r.atlas);
            ADD_FAILURE() << "accepted " << r.atoms << " atoms in a " << r.atlas << " atlas";
        } catch (const std::length_error& e) {
            const std::string s = std::to_string(r.atlas);
            EXPECT_NE(std::string(e.what()).find(" x " + s + " atlas holds at most"), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(make_tile_layout(0, 0, false, 2048), std::invalid_argument);
    EXPECT_THROW(make_tile_layout(1, 0, false, 0), std::invalid_argument);
}

TEST(tile_layout, the_atlas_grows_only_for_tiles_below_four_texels) {
    struct row {
        std::uint64_t tiles;
        std::uint32_t requested, largest, expected;
    };
    const row rows[] = {
        {7, 2048, 16384, 2048},
        {99'999, 2048, 16384, 2048},  // every PDB file keeps its picture (tiles of 6 texels)
        {262'144, 2048, 16384, 2048},  // 512 tiles of 4 texels fill 2048 exactly
        {300'000, 2048, 16384, 2192},  // 548 columns of 4
        {1'000'000, 2048, 16384, 4000},
        {100'000'000, 2048, 16384, 16384},  // no further than the GL allows
        {300'000, 4096, 16384, 4096},  // a larger request stands
        {7, 512, 16384, 512},  // so does a smaller one where the tiles fit
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.tiles);
        EXPECT_EQ(grown_atlas_size(r.tiles, r.requested, r.largest), r.expected);
    }
    // Grown, the tiles are at least 4 texels wide.
    EXPECT_GE(make_tile_layout(300'000, 0, false, 2192).tile_size, min_tile_edge);
}

TEST(ao_directions, table_facts) {
    const auto& d = ao_directions();
    ASSERT_EQ(d.size(), 162u);
    // The tabled base vertices are unit length to five decimals; midpoints are normalised.
    for (const vec3& v : d) EXPECT_NEAR(std::sqrt(dot(v, v)), 1.0f, 2e-5f);

    const float base[13][3] = {
        {0, -1, 0},
        {0.723600f, -0.447215f, 0.525720f},
        {-0.276385f, -0.447215f, 0.850640f},
        {-0.894425f, -0.447215f, 0},
        {-0.276385f, -0.447215f, -0.850640f},
        {0.723600f, -0.447215f, -0.525720f},
        {0.276385f, 0.447215f, 0.850640f},
        {-0.723600f, 0.447215f, 0.525720f},
        {-0.723600f, 0.447215f, -0.525720f},
        {0.276385f, 0.447215f, -0.850640f},
        {0.894425f, 0.447215f, 0},
        {0, 1, 0},
        {-0.162456f, -0.850654f, 0.499995f},  // entry 12: midpoint of 0 and 2
    };
    for (int i = 0; i < 13; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(d[i].x, base[i][0], 5e-7f);
        EXPECT_NEAR(d[i].y, base[i][1], 5e-7f);
        EXPECT_NEAR(d[i].z, base[i][2], 5e-7f);
    }

    // Symmetric about the origin: each vector's opposite is in the table,
    // and no vector appears twice.
    int pairs = 0;
    for (std::size_t i = 0; i < d.size(); ++i) {
        int opposite = 0;
        for (std::size_t j = 0; j < d.size(); ++j) {
            if (i != j) {
                EXPECT_FALSE(d[i].x == d[j].x && d[i].y == d[j].y && d[i].z == d[j].z) << i << " " << j;
            }
            if (d[i].x == -d[j].x && d[i].y == -d[j].y && d[i].z == -d[j].z) ++opposite;
        }
        EXPECT_EQ(opposite, 1) << "entry " << i;
        pairs += opposite;
    }
    EXPECT_EQ(pairs, 162);

    const auto has = [&](float x) {
        for (const vec3& v : d)
            if (v.x == x && v.y == 0 && v.z == 0) return true;
        return false;
    };
    EXPECT_TRUE(has(1));
    EXPECT_TRUE(has(-1));

    // The two levels of midpoints sit where they belong: first-level
    // entries are nearer the base vertices than second-level ones.
    const auto nearest_base = [&](const vec3& v) {
        float best = 0;
        for (int i = 0; i < 12; ++i) best = std::max(best, dot(v, d[i]));
        return best;
    };
    for (int i = 12; i < 42; ++i) EXPECT_NEAR(nearest_base(d[i]), 0.850651f, 1e-4f) << i;  // cos of half an edge
    for (int i = 42; i < 162; ++i) EXPECT_LT(nearest_base(d[i]), 0.99f) << i;
}

void expect_vec(const vec3& v, float x, float y, float z) {
    EXPECT_NEAR(v.x, x, 1e-6f);
    EXPECT_NEAR(v.y, y, 1e-6f);
    EXPECT_NEAR(v.z, z, 1e-6f);
}

TEST(bake_camera, worked_cameras) {
    {
        SCOPED_TRACE("d = (0, -1, 0)");
        const bake_camera c = bake_camera_for({0, -1, 0});
        expect_vec(c.side, 0, 0, 1);
        expect_vec(c.up, -1, 0, 0);
        // A scaled position p lands at view (p.z, -p.x, -p.y - 1) before the translation.
        const mat4 v = bake_view({0, -1, 0});
        const vec4 q = transform(v, {0.1f, 0.2f, 0.3f, 1});
        EXPECT_NEAR(q.x, 0.3f, 1e-6f);
        EXPECT_NEAR(q.y, -0.1f, 1e-6f);
        EXPECT_NEAR(q.z, -0.2f - 1, 1e-6f);
    }
    for (float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(sign);
        // The first choice vanishes on the x axis; the fallback takes over.
        const bake_camera c = bake_camera_for({sign, 0, 0});
        expect_vec(c.side, 0, 0, sign);
        expect_vec(c.up, 0, -1, 0);
    }
}

TEST(bake_camera, neighbours_of_the_x_axis_keep_the_first_choice) {
    int neighbours = 0;
    for (const vec3& d : ao_directions()) {
        if (std::fabs(std::fabs(d.x) - 0.947213f) > 1e-5f) continue;
        ++neighbours;
        const vec3 first = cross(d, {1, 0, 0});
        EXPECT_NEAR(dot(first, first), 0.102788f, 1e-5f);
        const bake_camera c = bake_camera_for(d);
        const float len = std::sqrt(dot(first, first));
        expect_vec(c.side, first.x / len, first.y / len, first.z / len);
    }
    EXPECT_GT(neighbours, 0);
    // Every camera is an orthonormal frame around its direction.
    for (const vec3& d : ao_directions()) {
        const bake_camera c = bake_camera_for(d);
        EXPECT_NEAR(dot(c.side, c.side), 1, 1e-5f);
        EXPECT_NEAR(dot(c.up, c.up), 1, 1e-5f);
        EXPECT_NEAR(dot(c.side, c.up), 0, 1e-5f);
        EXPECT_NEAR(dot(c.side, d), 0, 1e-5f);
        EXPECT_NEAR(dot(c.up, d), 0, 1e-5f);
    }
}

TEST(bake_depth_range, standard_range_unless_atoms_fall_outside) {
    // view_z = 0.5 D + 3; atoms lie within view_z - 2 .. view_z.
    for (float diagonal : {0.0f, 6.9282f, 100.0f, 1194.0f}) {
        const depth_range r = bake_depth_range(0.5f * diagonal + 3);
        EXPECT_EQ(r.near_plane, 1.0f) << diagonal;
        EXPECT_EQ(r.far_plane, 601.0f) << diagonal;
    }
    for (float diagonal : {1196.0f, 1.0e4f, 3.0e8f, 1.0e20f, 3.0e38f}) {
        SCOPED_TRACE(diagonal);
        const float view_z = 0.5f * diagonal + 3;
        const depth_range r = bake_depth_range(view_z);
        EXPECT_LT(r.near_plane, view_z - 2);
        EXPECT_GT(r.far_plane, view_z);
        EXPECT_GT(r.near_plane, 0.0f);
        EXPECT_TRUE(std::isfinite(r.far_plane));
        EXPECT_GE(r.far_plane - r.near_plane, 600.0f);
        const mat4 p = bake_projection(view_z);
        for (float v : p.m) EXPECT_TRUE(std::isfinite(v));
    }
}

}  // namespace
}  // namespace kesp
