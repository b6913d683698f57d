// The geometry built from a molecule: quads, tiles, colours and radii, the
// frame it is centred and scaled in, and the molecules it refuses. No GL.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>

#include "molecule/tables.hpp"
#include "render/geometry.hpp"
#include "test_molecules.hpp"

namespace kesp::testing {
namespace {

// Returns braced settings in the order radius scale, colour mode, style, atlas. By default that is
// a 64 atlas, scale 1, space filling and element colours.
geometry_settings settings(std::uint32_t atlas = 64, float radius_scale = 1, style look = style::space_filling,
                           color_mode colors = color_mode::element) {
    return {radius_scale, colors, look, atlas};
}

// Quad q uses vertices 4q to 4q+3 as two triangles that share the diagonal 1-2. For q = 1 that
// gives 4, 5, 6, 6, 5, 7.
void expect_quad_indices(const std::vector<std::uint32_t>& idx, std::size_t quads) {
    ASSERT_EQ(idx.size(), quads * 6);
    for (std::uint32_t q = 0; q < quads; ++q) {
        const std::uint32_t expected[6] = {4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 2, 4 * q + 1, 4 * q + 3};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(idx[6 * q + i], expected[i]) << "quad " << q << " index " << i;
    }
}

// Corner c has st (-1, -1), (1, -1), (-1, 1), (1, 1). Its uv is the matching corner of the tile,
// with -1 going to the low edge. Every corner carries the whole tile range in uvquad as u_lo,
// u_hi, v_lo, v_hi.
void expect_corners(const impostor_vertex* quad, const tile_range& tile) {
    const float st[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    const float uv[4][2] = {{tile.u_lo, tile.v_lo}, {tile.u_hi, tile.v_lo}, {tile.u_lo, tile.v_hi}, {tile.u_hi, tile.v_hi}};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(quad[c].st[0], st[c][0]);
        EXPECT_EQ(quad[c].st[1], st[c][1]);
        EXPECT_FLOAT_EQ(quad[c].uv[0], uv[c][0]);
        EXPECT_FLOAT_EQ(quad[c].uv[1], uv[c][1]);
        EXPECT_FLOAT_EQ(quad[c].uvquad[0], tile.u_lo);
        EXPECT_FLOAT_EQ(quad[c].uvquad[1], tile.u_hi);
        EXPECT_FLOAT_EQ(quad[c].uvquad[2], tile.v_lo);
        EXPECT_FLOAT_EQ(quad[c].uvquad[3], tile.v_hi);
    }
}

// The built-in molecule has an iron at the origin and hydrogens 2 away along each axis. Its box is
// 4 on a side with diagonal sqrt(48) = 6.928, giving a scale of 2 / 6.928 = 0.288675 and a view
// depth of 6.928 / 2 + 3 = 6.4641.
TEST(geometry, built_in_molecule_at_full_atlas_size) {
    const molecule mol = built_in_molecule();
    const impostor_geometry g = build_geometry(mol, settings(2048));
    // Seven tiles need ceil(sqrt 7) = 3 per row, and 2048 / 3 = 682.67 rounds down to 682.
    EXPECT_EQ(g.layout.tile_size, 682u);
    EXPECT_NEAR(g.frame.scale_factor, 0.288675f, 1e-6f);
    EXPECT_EQ(g.frame.view_translation.x, 0.0f);
    EXPECT_EQ(g.frame.view_translation.y, 0.0f);
    EXPECT_NEAR(g.frame.view_translation.z, 6.4641f, 1e-4f);

    const auto& v = g.vertices;
    // Space filling with no bonds passed gives one quad per atom: 7 quads and 28 vertices.
    ASSERT_EQ(v.size(), 7u * 4);
    expect_quad_indices(g.indices, 7);
    // The four-argument layout (7 atom tiles, 0 bonds, false, 2048) is rebuilt here so each atom's
    // tile can be checked in map order.
    const tile_layout layout = make_tile_layout(7, 0, false, 2048);
    std::size_t k = 0;
    for (const auto& [serial, a] : mol.atoms) {
        SCOPED_TRACE(serial);
        const impostor_vertex* quad = &v[4 * k];
        expect_corners(quad, tile_of(layout, k));
        const color c = element_color(a.name);
        for (int i = 0; i < 4; ++i) {
            // Symmetric box: centring moves nothing.
            EXPECT_EQ(quad[i].position[0], a.x);
            EXPECT_EQ(quad[i].position[1], a.y);
            EXPECT_EQ(quad[i].position[2], a.z);
            EXPECT_EQ(quad[i].color_radius[0], c.r);
            EXPECT_EQ(quad[i].color_radius[1], c.g);
            EXPECT_EQ(quad[i].color_radius[2], c.b);
            EXPECT_EQ(quad[i].color_radius[3], element_radius(a.name));
            EXPECT_EQ(quad[i].dir[0], 0.0f);
            EXPECT_EQ(quad[i].dir[1], 0.0f);
            EXPECT_EQ(quad[i].dir[2], 0.0f);
        }
        ++k;
    }
    // Atom 4 (serial 5) in the middle of the 3 x 3 tiles.
    EXPECT_FLOAT_EQ(v[16].uvquad[0], 682.5f / 2048);
    EXPECT_FLOAT_EQ(v[16].uvquad[1], 1364.5f / 2048);
}

// Scale 1.5 with the built-in molecule's three bonds gives 7 atom quads plus 3 bond quads.
TEST(geometry, balls_and_sticks_quads) {
    const float scale = 1.5f;
    const molecule mol = built_in_molecule();
    const impostor_geometry g = build_geometry(mol, settings(64, scale, style::balls_and_sticks), mol.bonds);
    const auto& v = g.vertices;
    ASSERT_EQ(v.size(), 10u * 4);
    const auto& idx = g.indices;
    expect_quad_indices(idx, 10);
    // Bond indices start at byte 168 = 7 atom quads of 24 bytes.
    EXPECT_EQ(idx[168 / 4], 28u);

    for (std::size_t k = 0; k < 7; ++k) {
        // std::next walks the map in serial order, the same order in which the atom quads were
        // laid out.
        const auto& name = std::next(mol.atoms.begin(), static_cast<long>(k))->second.name;
        // Balls are 0.3 of the element radius times the scale; for a hydrogen of radius 1.1 that
        // is 0.3 x 1.1 x 1.5 = 0.495.
        EXPECT_FLOAT_EQ(v[4 * k].color_radius[3], 0.3f * element_radius(name) * scale) << k;
    }
    const tile_layout layout = make_tile_layout(7, 3, true, 64);
    // Both atoms' colours on every corner, 8 bits a channel.
    const float fe = 224 * 65536 + 102 * 256 + 51;
    const float h = 255 * 65536 + 255 * 256 + 255;
    for (std::size_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        // Bond j joins iron 7 to hydrogen j+1 and uses quad 7+j. Corners 0 and 1 sit on the iron,
        // corners 2 and 3 on the hydrogen.
        const impostor_vertex* quad = &v[4 * (7 + j)];
        expect_corners(quad, bond_half_tile(layout, 7, j));
        const atom& first = mol.atoms.at(7);
        const atom& second = mol.atoms.at(static_cast<std::uint32_t>(j + 1));
        for (int c = 0; c < 4; ++c) {
            const atom& end = c < 2 ? first : second;
            EXPECT_EQ(quad[c].position[0], end.x);
            EXPECT_EQ(quad[c].position[1], end.y);
            EXPECT_EQ(quad[c].position[2], end.z);
            EXPECT_EQ(quad[c].color_radius[0], fe);
            EXPECT_EQ(quad[c].color_radius[1], h);
            EXPECT_EQ(quad[c].color_radius[2], 0.0f);
            // The bond radius is 0.2 times the scale: 0.3 here.
            EXPECT_FLOAT_EQ(quad[c].color_radius[3], 0.2f * scale);
            EXPECT_EQ(quad[c].dir[0], second.x - first.x);
            EXPECT_EQ(quad[c].dir[1], second.y - first.y);
            EXPECT_EQ(quad[c].dir[2], second.z - first.z);
        }
    }
}

// The second bond names serial 99, which the molecule lacks. It still takes quad 8 and bond tile
// 1, with every position, colour and direction zero.
TEST(geometry, bond_with_a_missing_atom_is_degenerate_and_keeps_its_slot) {
    const molecule mol = built_in_molecule();
    const impostor_geometry g = build_geometry(mol, settings(64, 1.0f, style::sticks), {{7, 1}, {7, 99}, {7, 3}});
    const auto& v = g.vertices;
    ASSERT_EQ(v.size(), 10u * 4);
    const tile_layout layout = make_tile_layout(7, 3, true, 64);
    const impostor_vertex* missing = &v[4 * 8];
    expect_corners(missing, bond_half_tile(layout, 7, 1));
    for (int c = 0; c < 4; ++c) {
        for (float f : missing[c].position) EXPECT_EQ(f, 0.0f);
        for (float f : missing[c].color_radius) EXPECT_EQ(f, 0.0f);
        for (float f : missing[c].dir) EXPECT_EQ(f, 0.0f);
    }
    // The bond after it still joins atoms 7 and 3 in slot 9.
    const impostor_vertex* next = &v[4 * 9];
    // Hydrogen 3 sits at y = -2 and the iron at the origin, so both its corner and the direction
    // read -2.
    EXPECT_EQ(next[3].position[1], -2.0f);
    EXPECT_EQ(next[0].dir[1], -2.0f);
    expect_corners(next, bond_half_tile(layout, 7, 2));
}

TEST(geometry, sticks_give_atoms_and_bonds_one_radius_and_space_filling_no_bonds) {
    const molecule mol = built_in_molecule();
    const impostor_geometry sticks = build_geometry(mol, settings(64, 2.0f, style::sticks), mol.bonds);
    ASSERT_EQ(sticks.vertices.size(), 10u * 4);
    // In sticks every quad, atom or bond, has radius 0.25 times the scale: 0.25 x 2 = 0.5.
    for (std::size_t q = 0; q < 10; ++q) EXPECT_FLOAT_EQ(sticks.vertices[4 * q].color_radius[3], 0.5f) << q;
    // Bonds handed to a style without them draw nothing and take no tiles.
    const impostor_geometry atoms = build_geometry(mol, settings(64, 2.0f), mol.bonds);
    EXPECT_EQ(atoms.bond_count, 0u);
    EXPECT_EQ(atoms.vertices.size(), 7u * 4);
    EXPECT_EQ(atoms.layout.tiles, 7u);
}

// The built-in molecule (an iron with six hydrogens bonded to it) with the
// representations given per serial, the others following the style.
molecule with_looks(std::initializer_list<std::pair<std::uint32_t, std::uint8_t>> looks) {
    molecule mol = built_in_molecule();
    // OR-ing chosen into the flags makes the given representation the atom's own, in place of the
    // style's.
    for (const auto& [serial, shown] : looks) mol.atoms.at(serial).look.representations = atom_look::chosen | shown;
    return mol;
}

// Each row lists which bonds drawn_bonds keeps for the iron-hydrogen bonds 7-1 and 7-2, and in
// which order. A half lists its own atom first. Stick radius is 0.25 times the scale and ball
// radius 0.2 times the scale.
TEST(geometry, each_atom_draws_its_own_representation_and_bonds_their_halves) {
    constexpr std::uint8_t spheres = atom_look::spheres, sticks = atom_look::sticks, balls = atom_look::balls,
                           cartoon = atom_look::cartoon;
    const float scale = 2.0f;
    struct row {
        const char* label;
        molecule mol;
        style look;
        std::vector<drawn_bond> bonds;  // of {7, 1}, {7, 2}
    };
    const std::vector<row> rows = {
        {"both ends in sticks: the whole bond", with_looks({}), style::sticks,
         {{7, 1, false, 0.25f * scale}, {7, 2, false, 0.25f * scale}}},
        {"a stick into a sphere: the stick's half", with_looks({{1, sticks}, {2, sticks}}), style::space_filling,
         {{1, 7, true, 0.25f * scale}, {2, 7, true, 0.25f * scale}}},
        {"balls against sticks: each half at its own radius", with_looks({{7, balls}}), style::sticks,
         {{7, 1, true, 0.2f * scale}, {1, 7, true, 0.25f * scale}, {7, 2, true, 0.2f * scale},
          {2, 7, true, 0.25f * scale}}},
        {"a cartoon and spheres: no bond", with_looks({{7, cartoon}}), style::space_filling, {}},
        {"spheres with sticks keep their bonds", with_looks({{7, spheres | sticks}, {1, sticks}}), style::space_filling,
         {{7, 1, false, 0.25f * scale}, {7, 2, true, 0.25f * scale}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        // Only bonds 7-1 and 7-2 are passed, so row five's expected list shows 7-2 shrinking to
        // the iron's half while 7-1 stays whole.
        const std::vector<drawn_bond> got = drawn_bonds(r.mol, {{7, 1}, {7, 2}}, settings(64, scale, r.look));
        ASSERT_EQ(got.size(), r.bonds.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].first, r.bonds[i].first);
            EXPECT_EQ(got[i].second, r.bonds[i].second);
            EXPECT_EQ(got[i].half, r.bonds[i].half);
            EXPECT_FLOAT_EQ(got[i].radius, r.bonds[i].radius);
        }
    }

    // A half ends at the bond's middle, in its atom's colour, and names its
    // atom twice; a cartoon alone has no impostor and no tile.
    const molecule mol = with_looks({{1, sticks}, {2, cartoon}});
    // Hydrogen 1 in sticks against the iron's spheres keeps only its own half. Hydrogen 2 as a
    // cartoon alone draws no bond, so one of the two bonds survives.
    const impostor_geometry g = build_geometry(mol, settings(64, scale), {{1, 7}, {2, 7}});
    ASSERT_EQ(g.bond_count, 1u);
    EXPECT_EQ(g.bonds[0].first, 1u);
    EXPECT_EQ(g.bonds[0].second, 1u);
    // The half takes the slot after the seven atom slots, since atom 2 keeps its empty slot.
    const impostor_vertex* half = &g.vertices[4 * 7];
    const atom& h = mol.atoms.at(1);
    const atom& fe = mol.atoms.at(7);
    // The direction is half of the hydrogen-to-iron vector, so the half ends at the bond's middle.
    EXPECT_FLOAT_EQ(half[0].dir[0], 0.5f * (fe.x - h.x));
    EXPECT_FLOAT_EQ(half[0].dir[1], 0.5f * (fe.y - h.y));
    // Both packed channels hold atom 1's colour, because only its end is drawn.
    EXPECT_EQ(half[0].color_radius[0], half[0].color_radius[1]);
    EXPECT_EQ(g.kinds[0], impostor_kind::joint);
    EXPECT_EQ(g.kinds[1], impostor_kind::none);
    EXPECT_EQ(g.kinds[6], impostor_kind::sphere);
    // Atom 2's quad has radius 0 and a zero tile range, so it draws nothing and uses no atlas
    // space.
    EXPECT_EQ(g.vertices[4 * 1].color_radius[3], 0.0f);
    for (int c = 0; c < 4; ++c) EXPECT_EQ(g.vertices[4 * 1 + c].uvquad[1], 0.0f);
}

TEST(geometry, a_ligand_in_sticks_leaves_the_spheres_their_tiles) {
    // Spheres alone, and the same spheres with a few atoms in sticks: the
    // spheres' tiles keep their edge S / c; the sticks' and the bonds' are
    // cut and laid out below them, within the atlas, none overlapping.
    struct row {
        tile_counts counts;
        std::uint32_t atlas;
    };
    // Counts are spheres, joints and bonds. The cases run from spheres alone in a small atlas to
    // thousands of spheres and to more sticks than spheres.
    for (const row& r : std::initializer_list<row>{{{100, 8, 7}, 2048}, {{7, 0, 0}, 64}, {{5000, 300, 320}, 2048},
                                                   {{3, 3, 3}, 16}, {{1, 40, 60}, 64}}) {
        const tile_layout l = make_tile_layout(r.counts, r.atlas);
        // full is the sphere tile edge the atlas would give if all the tiles were packed in one
        // square grid of ceil(sqrt(tiles)) per row. With 7 tiles in 64 that is 64 / 3, or 21.
        const auto full = static_cast<std::uint32_t>(static_cast<float>(r.atlas) /
                                                     std::ceil(std::sqrt(static_cast<float>(r.counts.tiles()))));
        EXPECT_LE(full - l.tile_size, 2u) << r.counts.spheres;  // a texel or two narrower where rows round badly
        EXPECT_LE(l.small_tile_size, l.tile_size);
        std::vector<tile_range> tiles;
        for (std::uint64_t n = 0; n < r.counts.spheres; ++n) tiles.push_back(tile_of(l, n));
        // Joints each take one small tile, and bonds take one small tile per two, rounded up: 320
        // bonds take 160.
        for (std::uint64_t n = 0; n < r.counts.joints + (r.counts.bonds + 1) / 2; ++n)
            tiles.push_back(small_tile_of(l, n));
        // A range runs to half a texel past its last texel's edge.
        const float end = (static_cast<float>(r.atlas) + 0.5f) / static_cast<float>(r.atlas);
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            EXPECT_LE(tiles[i].u_hi, end);
            EXPECT_LE(tiles[i].v_hi, end);
            for (std::size_t j = i + 1; j < tiles.size(); ++j) {
                // Two tiles are apart when they are separated along u or along v. Shared edges
                // count as apart.
                const bool apart = tiles[i].u_hi <= tiles[j].u_lo || tiles[j].u_hi <= tiles[i].u_lo ||
                                   tiles[i].v_hi <= tiles[j].v_lo || tiles[j].v_hi <= tiles[i].v_lo;
                ASSERT_TRUE(apart) << "tiles " << i << " and " << j << " of " << r.counts.spheres;
            }
        }
    }
    // One kind alone gives the layouts of old.
    const tile_layout sticks = make_tile_layout({0, 7, 3}, 64);
    const tile_layout old = make_tile_layout(7, 3, true, 64);
    EXPECT_EQ(sticks.tile_size, old.tile_size);
    EXPECT_EQ(sticks.per_row, old.per_row);
}

TEST(geometry, positions_are_relative_to_the_box_centre) {
    // Off-centre box: (1, -2, 10) .. (5, 4, 12), centre (3, 1, 11).
    const molecule mol = make_molecule({{1, " C  ", 1, -2, 10}, {2, " O  ", 5, 4, 12}, {3, " N  ", 2, 0, 11}});
    const impostor_geometry g = build_geometry(mol, settings());
    EXPECT_EQ(g.frame.centre.x, 3.0f);
    EXPECT_EQ(g.frame.centre.y, 1.0f);
    EXPECT_EQ(g.frame.centre.z, 11.0f);
    for (int c = 0; c < 4; ++c) {
        // Atom 1 at (1, -2, 10) minus the centre (3, 1, 11) gives (-2, -3, -1).
        EXPECT_EQ(g.vertices[c].position[0], -2.0f);
        EXPECT_EQ(g.vertices[c].position[1], -3.0f);
        EXPECT_EQ(g.vertices[c].position[2], -1.0f);
    }
    // The box is 4 by 6 by 2, so the diagonal is sqrt(56) = 7.483. The scale is 2 / 7.483 = 0.267
    // and the depth is 3.742 + 3 = 6.742.
    const float diagonal = std::sqrt(16.0f + 36 + 4);
    EXPECT_FLOAT_EQ(g.frame.scale_factor, 2 / diagonal);
    EXPECT_FLOAT_EQ(g.frame.view_translation.z, diagonal / 2 + 3);
    EXPECT_EQ(g.layout.tile_size, 32u);  // 3 tiles: 2 x 2 of 32 in a 64 atlas

    // The molecule itself keeps its file coordinates, so a rebuild with other
    // colours gives the same positions, tiles and frame.
    EXPECT_EQ(mol.atoms.at(1).x, 1.0f);
    const impostor_geometry by_chain = build_geometry(mol, settings(64, 1, style::space_filling, color_mode::chain));
    ASSERT_EQ(by_chain.vertices.size(), g.vertices.size());
    for (std::size_t i = 0; i < g.vertices.size(); ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(by_chain.vertices[i].position[c], g.vertices[i].position[c]) << i;
        for (int c = 0; c < 4; ++c) EXPECT_EQ(by_chain.vertices[i].uvquad[c], g.vertices[i].uvquad[c]) << i;
        // Blank chain: white by chain colour.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(by_chain.vertices[i].color_radius[c], 1.0f) << i;
        // Radii must match the element build, since chain colours change colours only.
        EXPECT_EQ(by_chain.vertices[i].color_radius[3], g.vertices[i].color_radius[3]) << i;
    }
    EXPECT_EQ(by_chain.frame.scale_factor, g.frame.scale_factor);
}

// The ramp runs from blue at the lowest B-factor through white halfway to red at the highest. With
// a range of 10 to 40, the value 17.5 lies at (17.5 - 10) / 30 = 0.25, halfway from blue to white:
// (0.5, 0.5, 1).
TEST(geometry, bfactor_mode_ramps_from_the_lowest_to_the_highest_b_factor) {
    molecule mol = make_molecule({{1, " CA ", 0, 0, 0}, {2, " O  ", 3, 0, 0}, {3, "FE  ", 0, 3, 0}, {4, " N  ", 0, 0, 3}});
    const float b[] = {40, 10, 25, 17.5f};  // highest, lowest, halfway, a quarter
    for (auto& [serial, a] : mol.atoms) {
        a.b_factor = b[serial - 1];
        // Only atom 3 has an element column; the others are told by name.
        a.element = serial == 3 ? "FE" : "";
    }
    const impostor_geometry by_b = build_geometry(mol, settings(64, 1, style::space_filling, color_mode::bfactor));
    const color expected[] = {{1, 0, 0}, {0, 0, 1}, {1, 1, 1}, {0.5f, 0.5f, 1}};
    for (std::size_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const float* c = by_b.vertices[4 * k].color_radius;
        EXPECT_FLOAT_EQ(c[0], expected[k].r);
        EXPECT_FLOAT_EQ(c[1], expected[k].g);
        EXPECT_FLOAT_EQ(c[2], expected[k].b);
    }
    // Radii by element: the alpha carbon is a carbon.
    EXPECT_EQ(by_b.vertices[0].color_radius[3], element_radius(" C  "));

    // All B-factors equal (or all missing): white.
    for (auto& [serial, a] : mol.atoms) a.b_factor = 12;
    const impostor_geometry flat = build_geometry(mol, settings(64, 1, style::space_filling, color_mode::bfactor));
    for (const impostor_vertex& v : flat.vertices)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(v.color_radius[c], 1.0f);
}

// By secondary structure: every atom of a residue takes its residue's
// colour, from what the molecule states (a helix over residue 1, a strand
// over residue 3), the rest and a ligand green; sticks' bonds alike.
TEST(geometry, secondary_structure_mode_colours_whole_residues) {
    // Atoms 1-5 belong to residue 1 (helix), 6-9 to residue 2 (no secondary structure stated),
    // 10-13 to residue 3 (strand), and the hetero zinc to residue 101. Bonds 2-5 and 7-8 are drawn
    // as sticks after the 14 atom quads.
    molecule mol = make_molecule({{1, " N  ", 0, 0, 0, "A"}, {2, " CA ", 1.5f, 0, 0, "A"}, {3, " C  ", 2, 1.4f, 0, "A"},
                                  {4, " O  ", 1.2f, 2.3f, 0, "A"}, {5, " CB ", 2, -1, 1, "A"},
                                  {6, " N  ", 3.3f, 1.6f, 0, "A"}, {7, " CA ", 3.9f, 2.9f, 0, "A"},
                                  {8, " C  ", 5.4f, 2.8f, 0, "A"}, {9, " O  ", 6, 1.7f, 0, "A"},
                                  {10, " N  ", 6.1f, 3.9f, 0, "A"}, {11, " CA ", 7.5f, 3.9f, 0, "A"},
                                  {12, " C  ", 8, 5.3f, 0, "A"}, {13, " O  ", 7.3f, 6.3f, 0, "A"},
                                  {14, "ZN  ", 4, 6, 3, "A"}},
                                 {{2, 5}, {7, 8}});
    const std::int32_t residue[] = {1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 101};
    for (auto& [serial, a] : mol.atoms) {
        a.residue_number = residue[serial - 1];
        a.residue = serial == 14 ? "ZN" : "ALA";
        a.hetero = serial == 14;
    }
    // Each entry gives a code, then a start and an end of chain, residue number and insertion
    // code. Here each covers a single residue.
    mol.secondary_structure = {{ss_code::alpha_helix, {"A", 1, ' '}, {"A", 1, ' '}},
                               {ss_code::strand, {"A", 3, ' '}, {"A", 3, ' '}}};
    const impostor_geometry g =
        build_geometry(mol, settings(64, 1, style::sticks, color_mode::secondary_structure), mol.bonds);
    const color red{1.0f, 0.25f, 0.25f}, yellow{1.0f, 0.9f, 0.2f}, green{0.3f, 0.85f, 0.3f};
    const color expected[] = {red,    red,    red,    red,    red,    green,  green,
                              green,  green,  yellow, yellow, yellow, yellow, green};
    ASSERT_EQ(g.atom_colors.size(), 14u);
    for (std::size_t k = 0; k < 14; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(g.atom_colors[k].r, expected[k].r);
        EXPECT_EQ(g.atom_colors[k].g, expected[k].g);
        EXPECT_EQ(g.atom_colors[k].b, expected[k].b);
        // Atom quads carry the plain red channel. Bond quads carry packed colours instead, as the
        // check after the loop shows.
        EXPECT_EQ(g.vertices[4 * k].color_radius[0], expected[k].r);
    }
    // The bond CA-CB of residue 1 is red at both ends.
    EXPECT_EQ(g.vertices[4 * 14].color_radius[0], pack_color(red));
}

// What a protein's atoms look like by element: their element's colour and
// radius, from the element columns or told from the name; by atom name only
// the bare element names find theirs.
TEST(geometry, colours_and_radii_by_element_and_by_atom_name) {
    // Leading spaces in a name matter: " CA " with no element column is a carbon, while "CA  " in
    // a hetero CA is calcium.
    struct row {
        const char* name;
        const char* residue;
        const char* element;  // columns 77-78, or none
        bool hetero;
        std::uint8_t r, g, b;  // by element
        float radius;
    };
    const row rows[] = {
        {" OD1", "ASP", "", false, 255, 13, 13, 1.348f},
        {" OE2", "GLU", "O", false, 255, 13, 13, 1.348f},
        {" ND2", "ASN", "", false, 48, 80, 248, 1.4f},
        {" NH2", "ARG", "N", false, 48, 80, 248, 1.4f},
        {" CA ", "ALA", "", false, 144, 144, 144, 1.548f},   // alpha carbon
        {" CA ", "GLY", "C", false, 144, 144, 144, 1.548f},
        {"CA  ", "CA", "", true, 61, 255, 0, 1.948f},        // calcium ion
        {"CA  ", "CA", "CA", true, 61, 255, 0, 1.948f},
        {" CB ", "SER", "", false, 144, 144, 144, 1.548f},
        {" SG ", "CYS", "", false, 255, 255, 48, 1.808f},
        {"1HB ", "ALA", "", false, 255, 255, 255, 1.1f},
        {"FE  ", "HEM", "", true, 224, 102, 51, 1.948f},
        {" H  ", "HOH", "", true, 255, 255, 255, 1.1f},
        {"ZN  ", "ZN", "ZN", true, 125, 128, 176, 1.148f},
        {"NA  ", "NA", "NA", true, 171, 92, 242, 1.0f},     // a colour but no radius row
        {" X1 ", "UNL", "", true, 255, 255, 255, 1.0f},     // no element: white and 1.0
    };
    molecule mol;
    std::uint32_t serial = 1;
    for (const row& r : rows) {
        // The atoms are spaced 3 apart along x, so no two share a point.
        atom a{r.name, "A", 3.0f * serial, 0, 0, r.residue, r.element};
        a.hetero = r.hetero;
        mol.atoms[serial++] = a;
    }
    const auto build = [&](color_mode mode) { return build_geometry(mol, settings(64, 1, style::space_filling, mode)); };
    const impostor_geometry by_element = build(color_mode::element);
    const impostor_geometry by_chain = build(color_mode::chain);
    const impostor_geometry by_b = build(color_mode::bfactor);
    const impostor_geometry by_name = build(color_mode::name);
    for (std::size_t k = 0; k < std::size(rows); ++k) {
        const row& r = rows[k];
        SCOPED_TRACE(std::string("[") + r.name + "] in " + r.residue);
        const float* c = by_element.vertices[4 * k].color_radius;
        // Element colours are stored as 8-bit values divided by 255.
        EXPECT_EQ(c[0], r.r / 255.0f);
        EXPECT_EQ(c[1], r.g / 255.0f);
        EXPECT_EQ(c[2], r.b / 255.0f);
        EXPECT_EQ(c[3], r.radius);
        // Chains and B-factors change colours only.
        EXPECT_EQ(by_chain.vertices[4 * k].color_radius[3], r.radius);
        EXPECT_EQ(by_b.vertices[4 * k].color_radius[3], r.radius);
        // By atom name the raw name is the key.
        const color named = element_color(r.name);
        const float* n = by_name.vertices[4 * k].color_radius;
        EXPECT_EQ(n[0], named.r);
        EXPECT_EQ(n[1], named.g);
        EXPECT_EQ(n[2], named.b);
        EXPECT_EQ(n[3], element_radius(r.name));
    }
    // Side-chain names are white by atom name.
    EXPECT_EQ(by_name.vertices[0].color_radius[1], 1.0f);
    EXPECT_EQ(by_name.vertices[0].color_radius[3], 1.0f);
}

// Only a switch into or out of atom-name colours changes radii and needs a bake. In sticks every
// atom has one radius, so even that switch costs only a geometry build; an unchanged mode only
// redraws.
TEST(geometry, a_change_of_colour_mode_bakes_only_to_or_from_atom_names) {
    struct row {
        color_mode from, to;
        style look;
        change_cost cost;
    };
    const row rows[] = {
        {color_mode::element, color_mode::chain, style::space_filling, change_cost::geometry},
        {color_mode::chain, color_mode::bfactor, style::space_filling, change_cost::geometry},
        {color_mode::bfactor, color_mode::element, style::balls_and_sticks, change_cost::geometry},
        {color_mode::element, color_mode::name, style::space_filling, change_cost::geometry_and_bake},
        {color_mode::name, color_mode::chain, style::balls_and_sticks, change_cost::geometry_and_bake},
        {color_mode::name, color_mode::bfactor, style::sticks, change_cost::geometry},  // one radius for all
        {color_mode::element, color_mode::element, style::space_filling, change_cost::redraw},
    };
    for (const row& r : rows) {
        render_parameters from, to;
        from.color_mode = r.from;
        to.color_mode = r.to;
        from.style = to.style = r.look;
        EXPECT_EQ(cost_of_change(from, to), r.cost) << static_cast<int>(r.from) << " to " << static_cast<int>(r.to);
    }
}

// A box of zero extent uses a diagonal of twice the largest table radius. For iron, 1.948 gives a
// scale of 1 / 1.948 = 0.513 and a depth of 4.948, whatever the radius scale of 2.
TEST(geometry, atoms_at_one_point_fill_the_view) {
    for (const auto& [label, mol] : {std::pair{"single atom", make_molecule({{1, "FE  ", 4, 5, 6}})},
                                     std::pair{"two atoms at one point",
                                               make_molecule({{1, " H  ", 1, 1, 1}, {2, " O  ", 1, 1, 1}})}}) {
        SCOPED_TRACE(label);
        const impostor_geometry g = build_geometry(mol, settings(64, 2.0f));
        // Sized to the largest table sphere, whatever the radius scale.
        const float largest = std::max(element_radius(mol.atoms.begin()->second.name),
                                       element_radius(mol.atoms.rbegin()->second.name));
        EXPECT_FLOAT_EQ(g.frame.scale_factor, 1 / largest);
        EXPECT_FLOAT_EQ(g.frame.view_translation.z, largest + 3);
        // The centre is the shared point, so the first atom sits at the origin.
        EXPECT_EQ(g.vertices[0].position[0], 0.0f);
    }
}

TEST(geometry, refused_molecules_throw_before_building_anything) {
    const float huge = 3.0e38f;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct refused {
        const char* label;
        molecule mol;
        const char* message_part;
    };
    const refused cases[] = {
        {"span overflows", make_molecule({{1, " C  ", -huge, 0, 0}, {2, " C  ", huge, 0, 0}}), "too large"},
        {"diagonal overflows", make_molecule({{1, " C  ", 0, 0, 0}, {2, " C  ", 1e20f, 1e20f, 0}}), "too large"},
        {"NaN coordinate", make_molecule({{1, " C  ", 0, 0, 0}, {2, " C  ", 1, nan, 0}}), "not a finite number"},
        {"NaN first", make_molecule({{1, " C  ", nan, 0, 0}, {2, " C  ", 1, 1, 0}}), "not a finite number"},
        {"infinite coordinate", make_molecule({{1, " C  ", 0, 0, inf}}), "not a finite number"},
        {"empty", molecule{}, "no atoms"},
    };
    for (const refused& c : cases) {
        SCOPED_TRACE(c.label);
        try {
            build_geometry(c.mol, settings());
            // Reached only if nothing was thrown. Any std::exception passes if its message
            // contains the expected part.
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
    // Five tiles do not fit a 2 x 2 atlas.
    EXPECT_THROW(build_geometry(built_in_molecule(), settings(2)), std::length_error);
}

}  // namespace
}  // namespace kesp::testing
