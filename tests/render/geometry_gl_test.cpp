// Buffer contents written by the geometry build, what the setters rebuild,
// and the molecules the renderer refuses or repairs.

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>

#include "molecule/tables.hpp"
#include "render_test_support.hpp"

namespace kesp::testing {
namespace {

using geometry_gl_test = renderer_test;

void expect_quad_indices(const std::vector<std::uint32_t>& idx, std::size_t quads) {
    ASSERT_EQ(idx.size(), quads * 6);
    for (std::uint32_t q = 0; q < quads; ++q) {
        const std::uint32_t expected[6] = {4 * q, 4 * q + 1, 4 * q + 2, 4 * q + 2, 4 * q + 1, 4 * q + 3};
        for (int i = 0; i < 6; ++i) EXPECT_EQ(idx[6 * q + i], expected[i]) << "quad " << q << " index " << i;
    }
}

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

TEST_F(geometry_gl_test, built_in_molecule_at_full_atlas_size) {
    const molecule mol = built_in_molecule();
    auto r = make(mol, 2048, 1.0f);
    EXPECT_EQ(r->get_tile_size(), 682u);
    EXPECT_NEAR(r->get_scale_factor(), 0.288675f, 1e-6f);
    EXPECT_EQ(r->get_view_translation().x, 0.0f);
    EXPECT_EQ(r->get_view_translation().y, 0.0f);
    EXPECT_NEAR(r->get_view_translation().z, 6.4641f, 1e-4f);

    const auto v = read_vertices(*r);
    ASSERT_EQ(v.size(), 7u * 4);
    expect_quad_indices(read_indices(*r), 7);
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

TEST_F(geometry_gl_test, bond_mode_quads) {
    const float scale = 1.5f;
    auto r = make(built_in_molecule(), 64, scale, 1);
    const auto v = read_vertices(*r);
    ASSERT_EQ(v.size(), 10u * 4);
    const auto idx = read_indices(*r);
    expect_quad_indices(idx, 10);
    // Bond indices start at byte 168 = 7 atom quads of 24 bytes.
    EXPECT_EQ(idx[168 / 4], 28u);

    const molecule& mol = r->get_molecule();
    for (std::size_t k = 0; k < 7; ++k) {
        const std::string& name = std::next(mol.atoms.begin(), static_cast<long>(k))->second.name;
        EXPECT_FLOAT_EQ(v[4 * k].color_radius[3], 0.3f * element_radius(name) * scale) << k;
    }
    const tile_layout layout = make_tile_layout(7, 3, true, 64);
    const color fe = element_color("FE  ");
    const color h = element_color(" H  ");
    for (std::size_t j = 0; j < 3; ++j) {
        SCOPED_TRACE(j);
        const impostor_vertex* quad = &v[4 * (7 + j)];
        expect_corners(quad, bond_half_tile(layout, 7, j));
        const atom& first = mol.atoms.at(7);
        const atom& second = mol.atoms.at(static_cast<std::uint32_t>(j + 1));
        for (int c = 0; c < 4; ++c) {
            const atom& end = c < 2 ? first : second;
            const color& rgb = c < 2 ? fe : h;
            EXPECT_EQ(quad[c].position[0], end.x);
            EXPECT_EQ(quad[c].position[1], end.y);
            EXPECT_EQ(quad[c].position[2], end.z);
            EXPECT_EQ(quad[c].color_radius[0], rgb.r);
            EXPECT_EQ(quad[c].color_radius[1], rgb.g);
            EXPECT_EQ(quad[c].color_radius[2], rgb.b);
            EXPECT_FLOAT_EQ(quad[c].color_radius[3], 0.272f * scale);
            EXPECT_EQ(quad[c].dir[0], second.x - first.x);
            EXPECT_EQ(quad[c].dir[1], second.y - first.y);
            EXPECT_EQ(quad[c].dir[2], second.z - first.z);
        }
    }
}

TEST_F(geometry_gl_test, bond_with_a_missing_atom_is_degenerate_and_keeps_its_slot) {
    molecule mol = built_in_molecule();
    mol.bonds = {{7, 1}, {7, 99}, {7, 3}};
    auto r = make(std::move(mol), 64, 1.0f, 2);
    const auto v = read_vertices(*r);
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
    EXPECT_EQ(next[3].position[1], -2.0f);
    EXPECT_EQ(next[0].dir[1], -2.0f);
    expect_corners(next, bond_half_tile(layout, 7, 2));
}

TEST_F(geometry_gl_test, centring_and_rebuilds) {
    // Off-centre box: (1, -2, 10) .. (5, 4, 12), centre (3, 1, 11).
    auto r = make(make_molecule({{1, " C  ", 1, -2, 10}, {2, " O  ", 5, 4, 12}, {3, " N  ", 2, 0, 11}}));
    EXPECT_EQ(r->get_geometry_builds(), 1u);
    EXPECT_EQ(r->get_atlas_bakes(), 1u);
    const atom& first = r->get_molecule().atoms.at(1);
    EXPECT_EQ(first.x, -2.0f);
    EXPECT_EQ(first.y, -3.0f);
    EXPECT_EQ(first.z, -1.0f);
    const float diagonal = std::sqrt(16.0f + 36 + 4);
    EXPECT_FLOAT_EQ(r->get_scale_factor(), 2 / diagonal);
    EXPECT_FLOAT_EQ(r->get_view_translation().z, diagonal / 2 + 3);

    const auto before = read_vertices(*r);
    const float scale = r->get_scale_factor();
    const vec3 translation = r->get_view_translation();

    r->set_radius_scale(1.0f);  // same value: still rebuilds and bakes
    EXPECT_EQ(r->get_geometry_builds(), 2u);
    EXPECT_EQ(r->get_atlas_bakes(), 2u);
    r->set_color_mode(0);  // same value: nothing
    EXPECT_EQ(r->get_geometry_builds(), 2u);
    r->set_color_mode(1);
    EXPECT_EQ(r->get_geometry_builds(), 3u);
    EXPECT_EQ(r->get_atlas_bakes(), 2u);

    const auto after = read_vertices(*r);
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        for (int c = 0; c < 3; ++c) EXPECT_EQ(after[i].position[c], before[i].position[c]) << i;
        for (int c = 0; c < 4; ++c) EXPECT_EQ(after[i].uvquad[c], before[i].uvquad[c]) << i;
        // Blank chain: white by chain colour.
        for (int c = 0; c < 3; ++c) EXPECT_EQ(after[i].color_radius[c], 1.0f) << i;
        EXPECT_EQ(after[i].color_radius[3], before[i].color_radius[3]) << i;
    }
    EXPECT_EQ(r->get_scale_factor(), scale);
    EXPECT_EQ(r->get_view_translation().z, translation.z);
    EXPECT_EQ(r->get_tile_size(), 32u);  // 3 tiles: 2 x 2 of 32 in a 64 atlas

    // The plain setters only store.
    r->set_border_width(3);
    r->set_border_variance(2);
    r->set_ambient_occlusion(0.5f);
    r->set_direct_lighting(0.25f);
    r->set_shininess(0.125f);
    r->set_glossiness(0.75f);
    r->set_flatness(0.5f);
    EXPECT_EQ(r->get_geometry_builds(), 3u);
    EXPECT_EQ(r->get_atlas_bakes(), 2u);
    EXPECT_EQ(r->get_border_width(), 3.0f);
    EXPECT_EQ(r->get_flatness(), 0.5f);
}

TEST_F(geometry_gl_test, atoms_at_one_point_fill_the_view) {
    for (const auto& [label, mol] : {std::pair{"single atom", make_molecule({{1, "FE  ", 4, 5, 6}})},
                                     std::pair{"two atoms at one point",
                                               make_molecule({{1, " H  ", 1, 1, 1}, {2, " O  ", 1, 1, 1}})}}) {
        SCOPED_TRACE(label);
        auto r = make(mol, 64, 2.0f);
        // Sized to the largest table sphere, whatever the radius scale.
        const float largest = std::max(element_radius(mol.atoms.begin()->second.name),
                                       element_radius(mol.atoms.rbegin()->second.name));
        EXPECT_FLOAT_EQ(r->get_scale_factor(), 1 / largest);
        EXPECT_FLOAT_EQ(r->get_view_translation().z, largest + 3);
        for (float m : r->get_projection().m) EXPECT_TRUE(std::isfinite(m));
        EXPECT_EQ(r->get_molecule().atoms.begin()->second.x, 0.0f);
        r->set_radius_scale(1.0f);
        EXPECT_FLOAT_EQ(r->get_scale_factor(), 1 / largest);
    }
}

TEST_F(geometry_gl_test, refused_molecules_throw_before_touching_the_molecule) {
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
            make(c.mol);
            ADD_FAILURE() << "accepted";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(c.message_part), std::string::npos) << e.what();
        }
    }
    // Five tiles do not fit a 2 x 2 atlas.
    EXPECT_THROW(make(built_in_molecule(), 2), std::length_error);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(geometry_gl_test, resize_keeps_a_finite_projection_for_empty_windows) {
    auto r = make(built_in_molecule(), 64);
    for (const auto& [w, h] : {std::pair{0u, 48u}, std::pair{48u, 0u}, std::pair{0u, 0u}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        r->resize(2, 3, w, h);
        for (float m : r->get_projection().m) EXPECT_TRUE(std::isfinite(m));
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[0], 2);
        EXPECT_EQ(vp[1], 3);
        EXPECT_EQ(vp[2], static_cast<GLint>(w));
        EXPECT_EQ(vp[3], static_cast<GLint>(h));
    }
    // 0 x 48 is drawn like a 1 x 48 window.
    r->resize(0, 0, 0, 48);
    EXPECT_FLOAT_EQ(r->get_projection()[0], 1.0f);
    EXPECT_FLOAT_EQ(r->get_projection()[5], 1.0f / 48);
}

TEST_F(geometry_gl_test, mapping_guard_throws_on_null_and_unmaps_on_exceptions) {
    gl_buffer buffer = make_buffer(GL_ARRAY_BUFFER, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, buffer.id);
    glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
    GLint mapped = 0;
    try {
        buffer_mapping m(buffer, 64, GL_MAP_WRITE_BIT);
        glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED, &mapped);
        EXPECT_EQ(mapped, GL_TRUE);
        // Mapping a mapped buffer fails: the driver returns null.
        EXPECT_THROW(buffer_mapping(buffer, 64, GL_MAP_WRITE_BIT), std::runtime_error);
        glGetError();
        throw std::runtime_error("leave the scope");
    } catch (const std::runtime_error&) {
    }
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_MAPPED, &mapped);
    EXPECT_EQ(mapped, GL_FALSE);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

TEST_F(geometry_gl_test, holders_move_their_names) {
    gl_buffer a = make_buffer(GL_ARRAY_BUFFER, GL_STATIC_DRAW);
    const GLuint name = a.id;
    gl_buffer b = std::move(a);
    EXPECT_EQ(a.id, 0u);
    EXPECT_EQ(b.id, name);
    // Assignment releases the target's own buffer and empties the source.
    gl_buffer c = make_buffer(GL_ARRAY_BUFFER, GL_STATIC_DRAW);
    const GLuint replaced = c.id;
    glBindBuffer(GL_ARRAY_BUFFER, replaced);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ASSERT_TRUE(glIsBuffer(replaced));
    c = std::move(b);
    EXPECT_FALSE(glIsBuffer(replaced));
    EXPECT_EQ(c.id, name);
    EXPECT_EQ(b.id, 0u);
    texture t = create_texture(4, 4, GL_R16, GL_RED, GL_UNSIGNED_SHORT);
    const GLuint tex = t.id;
    texture u = create_texture(2, 2, GL_R16, GL_RED, GL_UNSIGNED_SHORT);
    const GLuint replaced_texture = u.id;
    u = std::move(t);
    EXPECT_FALSE(glIsTexture(replaced_texture));
    EXPECT_EQ(t.id, 0u);
    EXPECT_EQ(u.id, tex);
    EXPECT_EQ(u.width, 4);
    release_texture(u);
    EXPECT_EQ(u.id, 0u);
    EXPECT_FALSE(glIsTexture(tex));
}

}  // namespace
}  // namespace kesp::testing
