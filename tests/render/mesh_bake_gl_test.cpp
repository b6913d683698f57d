// Meshes in the ambient-occlusion bake: a plate's light per vertex against
// a model of the spheres' shadows worked out on the processor, shadows of
// the mesh on atoms, the atoms' atlas bit for bit as before when no mesh is
// shown, the shortcuts and steps exact with meshes, partial pictures that
// only darken (after every direction), a bake with meshes whole even when
// asked for a set of texels, and meshes beyond 65,535 vertices.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "glload/offscreen_framebuffer.hpp"
#include "render/ao_directions.hpp"
#include "render/mesh_bake.hpp"
#include "render/sampled_texels.hpp"
#include "render_test_support.hpp"
#include "test_meshes.hpp"

namespace kesp::testing {
namespace {

constexpr bake_shortcuts no_shortcuts{false, false, false};

class mesh_bake_gl_test : public renderer_test {
protected:
    std::unique_ptr<molecule_renderer> stepped(molecule mol, std::uint32_t atlas) {
        return std::make_unique<molecule_renderer>(library().get(), std::move(mol), 0, 0, 64, 64, atlas, 1.0f,
                                                   style::space_filling, color_mode::element, bake_timing::in_steps);
    }
};

// A carbon 2 A above a plate 8 x 8 A and half an angstrom thick, hydrogens
// at the frame's corners far below it (so the frame, and with it the
// shadow maps, take the whole plate in) and optionally one hydrogen just
// under the plate.
molecule over_a_plate(bool with_atom_below) {
    molecule m = make_molecule({{1, " C  ", 0.3f, 2.0f, -0.2f},
                                {2, " H  ", -4, -3.5f, -4},
                                {3, " H  ", 4, -3.5f, -4},
                                {4, " H  ", -4, -3.5f, 4},
                                {5, " H  ", 4, -3.5f, 4}});
    if (with_atom_below) m.atoms[6] = atom{" H  ", " ", 0, -2.0f, 0};
    return m;
}
triangle_mesh plate(int n = 16) { return box_mesh({-4, -0.5f, -4}, {4, 0, 4}, 0, n); }

// Directions a texel was lit from, as the blending leaves it: each one
// takes 1/81 off the 16-bit value. Past 81 it stays at 0.
int lit_directions(std::uint16_t texel) {
    return static_cast<int>(std::lround((65535.0 - texel) / (65535.0 / 81.0)));
}

TEST_F(mesh_bake_gl_test, a_plates_vertices_are_lit_as_the_spheres_shadows_allow) {
    constexpr std::uint32_t atlas = 256;
    auto r = make(over_a_plate(false), atlas);
    const triangle_mesh m = plate();
    r->set_meshes({m});
    const std::vector<std::uint16_t> texels = r->read_mesh_atlas_texels();
    ASSERT_EQ(texels.size(), std::size_t{r->get_mesh_atlas_layout().width} * r->get_mesh_atlas_layout().rows);

    // The model: direction d lights a point whose normal n has n . d <= 0
    // (the light comes from -d) unless an atom's disc, through its centre
    // and square to d, lies on the way. The point tested stands off the
    // surface along its normal as the bake's does. Margins: the shadow
    // map's texels (3 of them, for rasterising and the linear fetch) about
    // a disc's rim, and directions nearly along the plate.
    const double sf = r->get_scale_factor();
    const double texel = 2.0 / atlas / sf;  // model units
    const double offset = vertex_offset(atlas, 24, 600) / sf;
    const std::vector<sphere>& spheres = r->get_spheres();
    const vec3 c = r->get_centre();
    int tested = 0, shaded = 0;
    for (std::size_t v = 0; v < m.vertex_count(); ++v) {
        const vec3 p = m.positions[v];
        if (!(m.normals[v].y == 1 && p.y == 0)) continue;  // the top face
        const double q[3] = {p.x - c.x, p.y - c.y + offset, p.z - c.z};
        int surely = 0, maybe = 0;
        for (const vec3& d : ao_directions()) {
            if (d.y > 1e-4) continue;
            bool blocked = false, unsure = std::abs(d.y) <= 1e-4;
            for (const sphere& s : spheres) {
                const double w[3] = {q[0] - s.x, q[1] - s.y, q[2] - s.z};
                const double t = w[0] * d.x + w[1] * d.y + w[2] * d.z;
                const double lx = w[0] - t * d.x, ly = w[1] - t * d.y, lz = w[2] - t * d.z;
                const double lateral = std::sqrt(lx * lx + ly * ly + lz * lz);
                if (t > 1e-3 && lateral < s.radius - 3 * texel) blocked = true;
                if (std::abs(t) <= 1e-3 || std::abs(lateral - s.radius) <= 3 * texel) unsure = true;
            }
            if (!blocked) {
                ++maybe;
                if (!unsure) ++surely;
            }
        }
        const int lit = lit_directions(texels[v]);
        ++tested;
        if (texels[v] == 0) {
            EXPECT_GE(maybe, 81) << "vertex " << v;
        } else {
            ++shaded;
            EXPECT_GE(lit, std::min(surely, 81)) << "vertex " << v << " at " << p.x << ", " << p.z;
            EXPECT_LE(lit, maybe) << "vertex " << v << " at " << p.x << ", " << p.z;
        }
    }
    EXPECT_EQ(tested, 17 * 17);
    // The carbon shades a good share of the plate; the rest is open.
    EXPECT_GT(shaded, 20);
    EXPECT_LT(shaded, tested - 100);
}

TEST_F(mesh_bake_gl_test, a_mesh_shades_the_atoms_under_it) {
    constexpr std::uint32_t atlas = 64;
    auto bare = make(over_a_plate(true), atlas);
    auto covered = make(over_a_plate(true), atlas);
    covered->set_meshes({plate(4)});
    const std::vector<float> open = read_atlas(*bare, atlas), under = read_atlas(*covered, atlas);
    // The hydrogen below the plate (atom 5): its tile's mean, 1 - lit / 81.
    const impostor_vertex v = read_vertices(*covered)[4 * 5];
    const auto tile_mean = [&](const std::vector<float>& texels) {
        const int u0 = int(v.uvquad[0] * atlas), u1 = int(v.uvquad[1] * atlas);
        const int v0 = int(v.uvquad[2] * atlas), v1 = int(v.uvquad[3] * atlas);
        double sum = 0;
        for (int y = v0; y < v1; ++y)
            for (int x = u0; x < u1; ++x) sum += texels[static_cast<std::size_t>(y * atlas + x)];
        return sum / ((u1 - u0) * (v1 - v0));
    };
    // Alone only the carbon 4 A above it shades it; under the plate its
    // upper half is dark, which is about a quarter of its surface beyond
    // what the lower half loses.
    EXPECT_LT(tile_mean(open), 0.1);
    EXPECT_GT(tile_mean(under), tile_mean(open) + 0.25);
}

TEST_F(mesh_bake_gl_test, the_atoms_atlas_is_bit_for_bit_the_same_without_meshes) {
    constexpr std::uint32_t atlas = 64;
    auto alone = make(over_a_plate(true), atlas);
    const std::vector<std::uint16_t> expected = alone->read_atlas_texels();
    EXPECT_TRUE(alone->atlas_keepable());

    auto shown = make(over_a_plate(true), atlas);
    shown->set_meshes({plate(4)});
    EXPECT_FALSE(shown->atlas_keepable());
    EXPECT_THROW(shown->read_atlas_texels(), std::logic_error);
    EXPECT_THROW(shown->install_atlas_texels(expected), std::logic_error);
    EXPECT_NE(read_atlas(*shown, atlas), read_atlas(*alone, atlas));
    shown->set_meshes({});
    EXPECT_EQ(shown->read_atlas_texels(), expected);
    EXPECT_EQ(shown->get_mesh_atlas_texture(), 0u);
}

TEST_F(mesh_bake_gl_test, shortcuts_and_steps_stay_exact_with_meshes) {
    constexpr std::uint32_t atlas = 64;
    const std::vector<triangle_mesh> meshes{plate(4), sphere_mesh({2, 1, 2}, 1.2f, 0, 2)};
    auto plain = stepped(over_a_plate(true), atlas);
    plain->set_bake_shortcuts(no_shortcuts);
    plain->set_meshes(meshes);
    plain->finish_bake();
    const std::vector<float> atoms = read_atlas(*plain, atlas);
    const std::vector<std::uint16_t> vertices = plain->read_mesh_atlas_texels();

    auto at_once = make(over_a_plate(true), atlas);
    at_once->set_meshes(meshes);
    EXPECT_EQ(read_atlas(*at_once, atlas), atoms);
    EXPECT_EQ(at_once->read_mesh_atlas_texels(), vertices);

    // Small steps split the meshes' passes; between whole pairs of
    // directions the vertices' ambient term falls, and never below its end,
    // but for points square to a pair's axis, which both of its directions
    // light. The plate's faces are square to many: such a point may
    // brighten by a step of 1/81, and where those extra directions make up
    // for shadowed ones in the end (the sum stops at 81), show a step
    // darker than its end for a while.
    auto r = stepped(over_a_plate(true), atlas);
    r->set_meshes(meshes);
    const std::size_t n = vertices.size();
    std::vector<double> shown(n, 1.0);
    bool split = false;
    unsigned last_pair = 0;
    std::size_t steps = 0;
    // Between whole pairs a vertex's offset does not hang on its normal.
    const auto ambient = [](std::uint16_t texel, float offset) {
        return std::min(1.0, (1 - texel / 65535.0) + offset);
    };
    while (r->is_baking()) {
        r->bake_step(400);
        ++steps;
        const ao_weighting w = r->current_ao_weighting();
        split |= w.mesh_split > 0;
        const unsigned done = r->get_directions_baked();
        if (done % 2 == 1 || done == last_pair || w.mesh_split > 0 || !r->is_baking()) continue;
        last_pair = done;
        glFinish();
        std::vector<std::uint16_t> now(n);
        glBindTexture(GL_TEXTURE_2D, r->get_mesh_atlas_texture());
        glPixelStorei(GL_PACK_ALIGNMENT, 2);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_SHORT, now.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        for (std::size_t v = 0; v < n; ++v) {
            const double a = ambient(now[v], w.behind.away);
            EXPECT_LE(a, shown[v] + 1.1 / 81) << "vertex " << v << " after " << done;
            EXPECT_GE(a, ambient(vertices[v], 0) - 1.1 / 81) << "vertex " << v << " after " << done;
            shown[v] = a;
        }
    }
    EXPECT_TRUE(split);
    EXPECT_GT(steps, 2 * ao_direction_count);
    EXPECT_EQ(read_atlas(*r, atlas), atoms);
    EXPECT_EQ(r->read_mesh_atlas_texels(), vertices);
}

// The mesh turned about its centre, normals with it: no normal then lies
// square to a light direction, which would light it from both of a pair.
triangle_mesh turned(triangle_mesh m, const vec3& centre) {
    const mat4 t = rotation_matrix(quaternion{0.91f, 0.23f, -0.31f, 0.17f});
    const auto apply = [&](const vec3& v) {
        return vec3{t[0] * v.x + t[4] * v.y + t[8] * v.z, t[1] * v.x + t[5] * v.y + t[9] * v.z,
                    t[2] * v.x + t[6] * v.y + t[10] * v.z};
    };
    for (vec3& p : m.positions) p = centre + apply({p.x - centre.x, p.y - centre.y, p.z - centre.z});
    for (vec3& n : m.normals) n = apply(n);
    return m;
}

TEST_F(mesh_bake_gl_test, partial_pictures_of_meshes_only_darken_after_every_direction) {
    // Two spheres as meshes, nearly touching, each about an oxygen it hides;
    // hydrogens set the frame. A vertex is tested against one direction of
    // each opposite pair, as a texel is; while a pair is half done its
    // normal tells whether it has been, so the ambient term of every mesh
    // pixel falls or stays after every direction, odd counts included, never
    // below the finished picture's, and ends as it. Taking either offset
    // for every vertex would brighten some by a step of 1/81 (the red of the
    // oxygens' colour: about three levels).
    const vec3 a{0, 0, 0}, b{0, -4.2f, 0.3f};
    const molecule mol = make_molecule(
        {{1, " O  ", a.x, a.y, a.z}, {2, " O  ", b.x, b.y, b.z}, {3, " H  ", -6, -8, -6}, {4, " H  ", 6, 4, 6}});
    const std::vector<triangle_mesh> meshes{turned(sphere_mesh(a, 2, 0, 3), a), turned(sphere_mesh(b, 2, 1, 3), b)};
    const auto ambient_only = [](molecule_renderer& r) {
        r.set_ambient_occlusion(1);
        r.set_direct_lighting(0);
        r.set_shininess(0);
        r.set_border_width(0);
    };
    constexpr int size = 96;
    offscreen_framebuffer target(size, size);
    const auto frame_of = [&](molecule_renderer& r) {
        target.bind();
        r.resize(0, 0, size, size);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        r.draw(quaternion{});
        std::vector<std::uint8_t> rgba = target.read_rgba();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return rgba;
    };
    auto done = make(mol, 64, 1, style::space_filling, color_mode::element, size, size);
    done->set_meshes(meshes);
    ambient_only(*done);
    const std::vector<std::uint8_t> finished = frame_of(*done);
    // The meshes' pixels: red (the hydrogens are white).
    std::vector<std::size_t> red;
    for (std::size_t i = 0; i < finished.size(); i += 4)
        if (finished[i + 3] != 0 && finished[i] > 2 * finished[i + 1] + 40) red.push_back(i);
    ASSERT_GT(red.size(), std::size_t{size * size / 20});

    auto r = stepped(mol, 64);
    r->resize(0, 0, size, size);
    r->set_meshes(meshes);
    ambient_only(*r);
    std::vector<std::uint8_t> last = frame_of(*r);
    // Levels a pixel may be off with the rounding of two pictures.
    constexpr int rounding = 2;
    std::size_t odd_counts = 0, shaded = 0;
    while (r->is_baking()) {
        const unsigned k = r->get_directions_baked();
        while (r->is_baking() && r->get_directions_baked() == k) r->bake_step(2000);
        SCOPED_TRACE(r->get_directions_baked());
        odd_counts += r->get_directions_baked() % 2;
        const std::vector<std::uint8_t> partial = frame_of(*r);
        std::size_t brighter = 0, darker_than_finished = 0;
        for (const std::size_t i : red) {
            brighter += partial[i] > last[i] + rounding ? 1 : 0;
            darker_than_finished += partial[i] + rounding < finished[i] ? 1 : 0;
            shaded += partial[i] + rounding < last[i] ? 1 : 0;
        }
        EXPECT_EQ(brighter, 0u);
        EXPECT_EQ(darker_than_finished, 0u);
        last = partial;
    }
    EXPECT_GT(odd_counts, 0u);
    EXPECT_GT(shaded, red.size() / 4);  // the spheres shade each other
    EXPECT_EQ(last, finished);
}

TEST_F(mesh_bake_gl_test, a_bake_with_meshes_stays_whole_when_asked_for_a_set_of_texels) {
    // A set of the atoms' texels says nothing of the vertices: with meshes
    // the bake goes on whole, in one part, and ends as the plain bake.
    constexpr std::uint32_t atlas = 64;
    const std::vector<triangle_mesh> meshes{plate(4), sphere_mesh({2, 1, 2}, 1.2f, 0, 2)};
    auto whole = make(over_a_plate(true), atlas);
    whole->set_meshes(meshes);
    const std::vector<float> atoms = read_atlas(*whole, atlas);
    const std::vector<std::uint16_t> vertices = whole->read_mesh_atlas_texels();

    for (const bool then_rest : {false, true}) {
        SCOPED_TRACE(then_rest);
        auto r = stepped(over_a_plate(true), atlas);
        r->set_meshes(meshes);
        r->bake_step(5000);
        const double progress = r->bake_progress();
        auto set = std::make_shared<texel_mask>(r->get_atlas_size());
        std::fill(set->texels.begin(), set->texels.begin() + set->texels.size() / 3, std::uint8_t{1});
        restrict_bake(*r, set, then_rest);
        EXPECT_EQ(r->bake_progress(), progress);  // not started over
        EXPECT_EQ(r->current_ao_weighting().running_part, -1);
        r->finish_bake();
        EXPECT_TRUE(r->atlas_complete());
        EXPECT_EQ(read_atlas(*r, atlas), atoms);
        EXPECT_EQ(r->read_mesh_atlas_texels(), vertices);
    }
}

TEST_F(mesh_bake_gl_test, indices_and_the_vertex_atlas_reach_beyond_65535_vertices) {
    // Seventy thousand vertices no triangle uses, then a box: its indices
    // all lie above 16 bits and its texels beyond the atlas's first rows.
    triangle_mesh m;
    for (int k = 0; k < 70000; ++k) add_vertex(m, {0, -3.0f, 0}, {0, 1, 0}, 0);
    const triangle_mesh box = box_mesh({-1, -1, -1}, {1, 1, 1}, 1, 2);
    const auto base = static_cast<std::uint32_t>(m.vertex_count());
    for (std::size_t v = 0; v < box.vertex_count(); ++v) add_vertex(m, box.positions[v], box.normals[v], 1);
    for (const std::uint32_t i : box.indices) m.indices.push_back(base + i);

    auto r = make(make_molecule({{1, " C  ", -6, -6, -6}, {2, " O  ", 6, 6, 6}}), 64);
    r->set_meshes({m});
    EXPECT_EQ(r->get_mesh_atlas_layout().width, texel_row_width);
    EXPECT_EQ(r->get_mesh_atlas_layout().rows, (m.vertex_count() + texel_row_width - 1) / texel_row_width);
    // The box's vertices face open space, bar the two small spheres far off:
    // lit from nearly all of the directions they face.
    const std::vector<std::uint16_t> texels = r->read_mesh_atlas_texels();
    for (std::size_t v = base; v < m.vertex_count(); ++v) EXPECT_GE(lit_directions(texels[v]), 72) << "vertex " << v;

    // Drawn: the box covers the centre of the frame, in the oxygen's colour.
    r->set_ambient_occlusion(1);
    r->set_direct_lighting(0);
    const offscreen_framebuffer target(64, 64);
    target.bind();
    r->resize(0, 0, 64, 64);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r->draw({1, 0, 0, 0});
    const std::vector<std::uint8_t> rgba = target.read_rgba();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // The ambient term alone: the oxygen's colour times 72 / 81 to 1.
    const std::uint8_t* centre = &rgba[4 * (32 * 64 + 32)];
    const color o = element_color(" O  ");
    const double k = centre[0] / (o.r * 255.0);
    EXPECT_GE(k, 72.0 / 81 - 0.01);
    EXPECT_LE(k, 1.01);
    EXPECT_NEAR(centre[1], o.g * 255 * k, 1.5);
    EXPECT_NEAR(centre[2], o.b * 255 * k, 1.5);
}

}  // namespace
}  // namespace kesp::testing
