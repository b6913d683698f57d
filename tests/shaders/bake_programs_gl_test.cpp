#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shaders/shader_library.hpp"
#include "tests/shaders/impostor_drawing.hpp"
#include "tests/support/gl_test_fixture.hpp"

namespace kesp {
namespace {

using testing::impostor_vertex;
using axes = std::array<std::array<float, 3>, 3>;  // eye-space images of model x, y, z

constexpr axes identity_axes = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr axes x_faces_light = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};
constexpr axes y_faces_light = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};
constexpr axes z_faces_light = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};

// The atlas tile is a 17x17 float target. The quad covers it fully with st
// running to +-17/16 at its corners, so texel (i, j) sits exactly at
// (s, t) = ((i - 8) / 8, (j - 8) / 8): centre, edge middles and corners of
// the octahedral layout all fall on texel centres.
constexpr int tile = 17;
constexpr float lit_value = 1 - 1.0f / 81;
constexpr float light_distance = 301;  // centre of the bake's depth range
// Model units are half eye units, so positions and radii must be scaled.
constexpr float scale = 2;

float st_of(int i) { return static_cast<float>(i - 8) / 8; }

class bake_programs_gl_test : public testing::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        library = std::make_unique<shader_library>([](const std::string& m) { ADD_FAILURE() << m; });
    }
    void TearDown() override { library.reset(); }

    static void set_view(program_entry& e, const axes& rotation) {
        testing::set_matrix(e.model_view,
                            testing::model_view_matrix(rotation[0], rotation[1], rotation[2], {0, 0, light_distance}));
        testing::set_matrix(e.projection, testing::ortho_matrix(-1, 1, -1, 1, 1, 601));
        glUniform1f(e.scale_factor, scale);
    }

    // Shadow pass: the discs of the given atoms into the depth of `target`.
    void shadow_pass(testing::float_target& target, const std::vector<std::array<float, 4>>& atoms,
                     const axes& rotation = identity_axes) {
        target.clear({0, 0, 0, 0});
        std::vector<impostor_vertex> vertices;
        for (const auto& atom : atoms) {
            impostor_vertex v{};
            for (int k = 0; k < 3; ++k) v.position[k] = atom[k];
            v.color_radius[3] = atom[3];
            for (const impostor_vertex& c : testing::quad_corners(v)) vertices.push_back(c);
        }
        testing::quad_mesh mesh(vertices);
        program_entry& e = library->sphere_draw_to_shadowmap;
        glEnable(GL_DEPTH_TEST);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glUseProgram(e.program.id());
        set_view(e, rotation);
        mesh.draw();
        glUseProgram(0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDisable(GL_DEPTH_TEST);
    }

    // Atlas pass of one atom onto a tile cleared to 1, subtracting what the
    // program writes, as the bake does. Returns the red channel per texel.
    std::vector<float> atlas_pass(const std::array<float, 4>& atom, GLuint shadowmap, const axes& rotation) {
        testing::float_target target(tile);
        target.clear({1, 1, 1, 1});
        impostor_vertex v{};
        for (int k = 0; k < 3; ++k) v.position[k] = atom[k];
        v.color_radius[3] = atom[3];
        std::array<impostor_vertex, 4> corners = testing::quad_corners(v);
        for (impostor_vertex& c : corners) {
            c.uv[0] = c.st[0] < 0 ? 0.0f : 1.0f;
            c.uv[1] = c.st[1] < 0 ? 0.0f : 1.0f;
            c.st[0] *= 17.0f / 16;
            c.st[1] *= 17.0f / 16;
        }
        testing::quad_mesh mesh(corners);
        program_entry& e = library->sphere_draw_to_ao_atlas;
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
        glUseProgram(e.program.id());
        set_view(e, rotation);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, shadowmap);
        mesh.draw();
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        glBlendEquation(GL_FUNC_ADD);
        glDisable(GL_BLEND);

        const std::vector<float> rgba = target.colours();
        std::vector<float> red;
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            EXPECT_EQ(rgba[i + 3], 1.0f) << "alpha is never subtracted";
            red.push_back(rgba[i]);
        }
        return red;
    }

    static testing::test_texture constant_shadowmap(float depth) {
        return testing::test_texture(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, 4, std::vector<float>(16, depth));
    }

    std::unique_ptr<shader_library> library;
};

// Checks every texel against `lit`; texels where `boundary` holds (the
// surface point lies exactly in the light's view plane) are left out.
void expect_lit_region(const std::vector<float>& red, const std::function<bool(float, float)>& lit,
                       const std::function<bool(float, float)>& boundary) {
    for (int j = 0; j < tile; ++j) {
        for (int i = 0; i < tile; ++i) {
            const float s = st_of(i), t = st_of(j);
            if (boundary(s, t)) continue;
            // 1 - 1/81 in 32-bit float blending: exact to float rounding.
            EXPECT_NEAR(red[static_cast<std::size_t>(j * tile + i)], lit(s, t) ? lit_value : 1.0f, 1e-6f)
                << "s " << s << " t " << t;
        }
    }
}

TEST_F(bake_programs_gl_test, octahedral_layout_lights_the_hemisphere_facing_the_light) {
    // Against an empty shadow map every texel facing the light is lit and
    // every other one is discarded. Which half that is shows where the
    // layout puts each model direction: -z at the centre, +x at the right
    // edge middle, +y at the top edge middle, +z at the corners.
    auto diamond = [](float s, float t) { return std::abs(s) + std::abs(t); };
    struct row {
        const char* title;
        axes rotation;
        std::function<bool(float, float)> lit, boundary;
    };
    const row rows[] = {
        {"-z faces the light", identity_axes, [&](float s, float t) { return diamond(s, t) < 1; },
         [&](float s, float t) { return diamond(s, t) == 1; }},
        {"+x faces the light", x_faces_light, [](float s, float) { return s > 0; },
         [](float s, float t) { return s == 0 || std::abs(t) == 1; }},
        {"+y faces the light", y_faces_light, [](float, float t) { return t > 0; },
         [](float s, float t) { return t == 0 || std::abs(s) == 1; }},
        {"+z faces the light", z_faces_light, [&](float s, float t) { return diamond(s, t) > 1; },
         [&](float s, float t) { return diamond(s, t) == 1; }},
    };
    const testing::test_texture empty = constant_shadowmap(1);
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        expect_lit_region(atlas_pass({0, 0, 0, 0.25f}, empty.id(), r.rotation), r.lit, r.boundary);
    }
}

TEST_F(bake_programs_gl_test, shadow_comparison_writes_one_81st_only_where_lit) {
    // Atom at eye depth 301: normalised depth 0, window depth 0.5.
    auto front = [](float s, float t) { return std::abs(s) + std::abs(t) < 1; };
    auto rim = [](float s, float t) { return std::abs(s) + std::abs(t) >= 1; };
    auto none = [](float, float) { return false; };
    struct row {
        const char* title;
        float stored_depth;
        std::function<bool(float, float)> lit;
    };
    const row rows[] = {
        {"nothing in the map", 1, front},
        {"own disc: the compared point lies in front of it", 0.5f, front},
        {"a disc nearer the light shadows every texel", 0.25f, none},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        const testing::test_texture map = constant_shadowmap(r.stored_depth);
        expect_lit_region(atlas_pass({0, 0, 0, 0.25f}, map.id(), identity_axes), r.lit, rim);
    }

    // The compared point lies halfway between centre and surface: for the
    // tile centre (eye radius 0.5) 0.25 units towards the light. A window
    // depth step of 1/600 is one eye unit here.
    struct halfway_row {
        float disc_in_front;
        float want;
    };
    for (const halfway_row& r : {halfway_row{0.2f, lit_value}, halfway_row{0.3f, 1.0f}}) {
        SCOPED_TRACE(::testing::Message() << "disc " << r.disc_in_front << " in front of the centre");
        const testing::test_texture map = constant_shadowmap(0.5f - r.disc_in_front / 600);
        EXPECT_NEAR(atlas_pass({0, 0, 0, 0.25f}, map.id(), identity_axes)[8 * tile + 8], r.want, 1e-6f);
    }

    // Shadowed on the left only: the lookup follows the surface point's x.
    std::vector<float> halves;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) halves.push_back(x < 4 ? 0.25f : 1.0f);
    const testing::test_texture map(GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, 8, halves);
    const std::vector<float> red = atlas_pass({0, 0, 0, 0.25f}, map.id(), identity_axes);
    EXPECT_NEAR(red[8 * tile + 4], 1.0f, 1e-6f);        // (s, t) = (-0.5, 0), point x = -0.35
    EXPECT_NEAR(red[8 * tile + 12], lit_value, 1e-6f);  // (0.5, 0), point x = 0.35
}

TEST_F(bake_programs_gl_test, shadow_pass_draws_flat_discs_of_the_radius) {
    testing::float_target map(32);
    shadow_pass(map, {{0, 0, 0, 0.25f}});
    // Pixel 16 + k is k / 16 + 1 / 32 from the centre; eye radius 0.5 = 8 pixels.
    struct row {
        int dx, dy;
        bool inside;
    };
    const row rows[] = {{0, 0, true}, {7, 0, true}, {-8, 0, true}, {0, 7, true}, {5, 5, true},
                        {8, 0, false}, {-9, 0, false}, {6, 6, false}, {-7, -7, false}};
    const std::vector<float> depths = map.depths();
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.dx << "," << r.dy);
        const float d = depths[static_cast<std::size_t>((16 + r.dy) * 32 + 16 + r.dx)];
        // The disc is flat at the centre's depth, (301 - 1) / 600.
        if (r.inside) {
            EXPECT_NEAR(d, 0.5f, 1e-6f);
        } else {
            EXPECT_EQ(d, 1.0f);
        }
    }
}

TEST_F(bake_programs_gl_test, atoms_behind_a_disc_gain_nothing_and_beside_it_everything) {
    // Seen from the light: a large atom in front, a small one straight behind
    // it and one behind but beside it, clear of the front disc.
    const std::array<float, 4> front = {0, 0, -0.5f, 0.25f};
    const std::array<float, 4> behind = {0, 0, 0.5f, 0.15f};
    const std::array<float, 4> beside = {0.425f, 0, 0.5f, 0.15f};
    testing::float_target map(64);
    shadow_pass(map, {front, behind, beside});
    glBindTexture(GL_TEXTURE_2D, map.depth_texture());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);

    auto faces_light = [](float s, float t) { return std::abs(s) + std::abs(t) < 1; };
    auto nothing = [](float, float) { return false; };
    auto rim = [](float s, float t) { return std::abs(s) + std::abs(t) >= 1; };
    {
        SCOPED_TRACE("front");
        expect_lit_region(atlas_pass(front, map.depth_texture(), identity_axes), faces_light, rim);
    }
    {
        SCOPED_TRACE("behind");
        expect_lit_region(atlas_pass(behind, map.depth_texture(), identity_axes), nothing, nothing);
    }
    {
        SCOPED_TRACE("beside");
        expect_lit_region(atlas_pass(beside, map.depth_texture(), identity_axes), faces_light, rim);
    }
}

}  // namespace
}  // namespace kesp
