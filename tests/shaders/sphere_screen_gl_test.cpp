#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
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
constexpr axes x_faces_viewer = {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}};   // 90 degrees about y
constexpr axes y_faces_viewer = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}};   // 90 degrees about x
constexpr axes z_faces_viewer = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};  // 180 degrees about y
constexpr axes quarter_turn_z = {{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};

// 64x64 target over eye x, y in [-1, 1]; eye z 0..10 to depth 0..1 (P = 0.2).
// The sphere (model radius 0.25, scale factor 2, so 0.5 eye units = 16
// pixels) has its centre on the centre of pixel (32, 32) at eye z 5, which
// rasterises at depth 0.5. A pixel k columns off the centre has st = k / 16.
constexpr int size = 64;
constexpr int centre = 32;
constexpr float radius = 0.25f;
constexpr float scale = 2;
constexpr float half_p = 0.1f;

struct sphere_params {
    axes rotation = identity_axes;
    std::array<float, 3> base = {0.8f, 0.4f, 0.2f};
    std::array<float, 3> border_and_flatness = {0, 1, 0};
    std::array<float, 4> lighting = {1, 0, 0, 0};
    std::array<float, 4> uvquad = {0, 1, 0, 1};
};

class sphere_screen_gl_test : public testing::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        library = std::make_unique<shader_library>([this](const std::string& m) { ADD_FAILURE() << m; });
        target = std::make_unique<testing::float_target>(size);
        ASSERT_TRUE(target->complete());
    }
    void TearDown() override {
        target.reset();
        library.reset();
    }

    // Draws the sphere over a background of (0.1, 0.2, 0.3, 0) at depth 1.
    void draw(const sphere_params& p, const testing::test_texture& atlas) {
        target->clear({0.1f, 0.2f, 0.3f, 0});
        impostor_vertex v{};
        const float model_position[3] = {0.1f, -0.05f, 0.2f};
        std::copy(model_position, model_position + 3, v.position);
        std::copy(p.base.begin(), p.base.end(), v.color_radius);
        v.color_radius[3] = radius;
        std::copy(p.uvquad.begin(), p.uvquad.end(), v.uvquad);
        testing::quad_mesh mesh(testing::quad_corners(v));

        // Translation that brings the rotated, scaled centre onto pixel (32, 32).
        std::array<float, 3> rotated{};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) rotated[r] += p.rotation[c][r] * model_position[c] * scale;
        const float pixel = 1.0f / size;
        const std::array<float, 3> translation = {pixel - rotated[0], pixel - rotated[1], 5 - rotated[2]};

        program_entry& e = library->sphere_draw_to_screen;
        glEnable(GL_DEPTH_TEST);
        glUseProgram(e.program.id());
        testing::set_matrix(e.model_view, testing::model_view_matrix(p.rotation[0], p.rotation[1], p.rotation[2], translation));
        testing::set_matrix(e.projection, testing::ortho_matrix(-1, 1, -1, 1, 0, 10));
        glUniform1f(e.scale_factor, scale);
        glUniform1f(e.texlen, static_cast<float>(atlas.size()));
        glUniform3f(e.border_and_flatness, p.border_and_flatness[0], p.border_and_flatness[1], p.border_and_flatness[2]);
        glUniform4f(e.lighting_params, p.lighting[0], p.lighting[1], p.lighting[2], p.lighting[3]);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas.id());
        mesh.draw();
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        glDisable(GL_DEPTH_TEST);
    }

    static testing::test_texture constant_atlas(float value) {
        return testing::test_texture(GL_R32F, GL_RED, 4, std::vector<float>(16, value));
    }

    // Texel (i, j) holds 0.5 u + 0.25 v of its centre, so a bilinear sample
    // anywhere between the outer texel centres is 0.5 u + 0.25 v exactly.
    static constexpr int gradient_size = 16;
    static testing::test_texture gradient_atlas() {
        std::vector<float> texels;
        for (int j = 0; j < gradient_size; ++j)
            for (int i = 0; i < gradient_size; ++i)
                texels.push_back(0.5f * (i + 0.5f) / gradient_size + 0.25f * (j + 0.5f) / gradient_size);
        return testing::test_texture(GL_R32F, GL_RED, gradient_size, texels);
    }
    static float gradient_sample(float u, float v) {
        const float lo = 0.5f / gradient_size, hi = 1 - lo;
        return 0.5f * std::clamp(u, lo, hi) + 0.25f * std::clamp(v, lo, hi);
    }

    std::unique_ptr<shader_library> library;
    std::unique_ptr<testing::float_target> target;
};

void expect_colour(const std::array<float, 4>& got, const std::array<float, 3>& want, float tolerance) {
    EXPECT_NEAR(got[0], want[0], tolerance);
    EXPECT_NEAR(got[1], want[1], tolerance);
    EXPECT_NEAR(got[2], want[2], tolerance);
    EXPECT_EQ(got[3], 1.0f);
}

TEST_F(sphere_screen_gl_test, lighting_terms_follow_the_worked_values) {
    // Atlas 0.25 everywhere: ao = 0.75. At st (0, 0.5), dz = sqrt(0.75) and
    // n . l = 0.6 * 0.5 + 0.8 * dz; at st (0, -0.9) n . l is negative.
    const float ao = 0.75f;
    const float up = 0.3f + 0.8f * std::sqrt(0.75f);
    const std::array<float, 3> base = {0.8f, 0.4f, 0.2f};
    auto times = [&](float k) { return std::array<float, 3>{k * base[0], k * base[1], k * base[2]}; };
    auto grey = [](float k) { return std::array<float, 3>{k, k, k}; };
    auto plus = [](std::array<float, 3> a, float k) { return std::array<float, 3>{a[0] + k, a[1] + k, a[2] + k}; };
    struct row {
        const char* title;
        std::array<float, 4> lighting;
        float flatness;
        int dy;  // pixel rows above the centre
        std::array<float, 3> want;
    };
    const row rows[] = {
        {"ambient only: ao x base", {1, 0, 0, 0}, 0, 0, times(ao)},
        {"direct only: 0.8 x base", {0, 1, 0, 0}, 0, 0, times(0.8f)},
        {"direct, upper half", {0, 1, 0, 0}, 0, 8, times(up)},
        {"direct, facing away from the light", {0, 1, 0, 0}, 0, -14, times(0)},
        {"flatness 1 lights the far side fully", {0, 1, 0, 0}, 1, -14, times(1)},
        {"flatness 0.5 blends", {0, 1, 0, 0}, 0.5f, 8, times(up * 0.5f + 0.5f)},
        {"specular, glossiness 0", {0, 0, 1, 0}, 0, 0, grey(0.8f)},
        {"specular, glossiness 1", {0, 0, 1, 1}, 0, 0, grey(std::pow(0.8f, 51.0f))},
        {"specular dimmed by occlusion", {1, 0, 1, 0}, 0, 0, plus(times(ao), 0.8f * (1 - 0.25f))},
        {"flatness 1 specular", {0.5f, 0, 0.5f, 0.3f}, 1, -14, plus(times(0.5f * ao), 0.5f * (1 - 0.25f * 0.5f))},
    };
    const testing::test_texture atlas = constant_atlas(0.25f);
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        sphere_params p;
        p.lighting = r.lighting;
        p.border_and_flatness = {0, 1, r.flatness};
        draw(p, atlas);
        // Float target and exact inputs: only float rounding separates the
        // result from the formula.
        expect_colour(target->colour(centre, centre + r.dy), r.want, 1e-4f);
    }
}

TEST_F(sphere_screen_gl_test, surface_depth_and_disc_bound_without_outline) {
    draw({}, constant_atlas(0));
    struct row {
        int dx;
        float want_depth;  // 1 = cleared, nothing drawn
    };
    // Depth = 0.5 - dz x 0.5 (eye radius) x 0.5 P.
    const row rows[] = {
        {0, 0.5f - 0.5f * half_p},
        {8, 0.5f - std::sqrt(0.75f) * 0.5f * half_p},
        {15, 0.5f - std::sqrt(1 - (15 / 16.0f) * (15 / 16.0f)) * 0.5f * half_p},
        {17, 1},  // outside the unit circle, no outline: discarded
        {-17, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.dx);
        // 32-bit float depth; the tolerance covers interpolation rounding.
        EXPECT_NEAR(target->depth(centre + r.dx, centre), r.want_depth, 1e-5f);
        if (r.want_depth == 1) {
            EXPECT_EQ(target->colour(centre + r.dx, centre)[2], 0.3f);
        }
    }
}

TEST_F(sphere_screen_gl_test, outline_ring_is_black_and_recedes_to_its_bound) {
    // w = 0.125 model units on radius 0.25: the quad grows by 1.5 (24 pixels)
    // but the ring ends where dist = st . st exceeds 1 + w / r = 1.5.
    sphere_params p;
    p.border_and_flatness = {0.125f, 2, 0};
    draw(p, constant_atlas(0));
    auto ring_depth = [](float st) { return 0.5f + (st * st - 1) * (4 * 2.0f) / (0.125f * 10) * half_p; };
    struct row {
        int dx, dy;
        bool ring;
        bool drawn;
    };
    const row rows[] = {
        {15, 0, false, true}, {17, 0, true, true}, {-19, 0, true, true}, {0, 19, true, true},
        {14, 14, true, true},  // st . st = 1.53 > 1.5 is outside; 14 x 14 gives 1.53
        {20, 0, false, false}, {0, -23, false, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(::testing::Message() << r.dx << "," << r.dy);
        const float st2 = (r.dx * r.dx + r.dy * r.dy) / 256.0f;
        const std::array<float, 4> c = target->colour(centre + r.dx, centre + r.dy);
        const float d = target->depth(centre + r.dx, centre + r.dy);
        if (!r.drawn || st2 > 1.5f) {
            EXPECT_EQ(d, 1.0f);
            EXPECT_EQ(c[2], 0.3f);
        } else if (r.ring) {
            EXPECT_EQ(c, (std::array<float, 4>{0, 0, 0, 1}));
            EXPECT_NEAR(d, ring_depth(std::sqrt(st2)), 1e-5f);
            EXPECT_GT(d, 0.5f);  // behind the centre
        } else {
            EXPECT_GT(c[0], 0.5f);
            EXPECT_LT(d, 0.5f);
        }
    }
}

TEST_F(sphere_screen_gl_test, atlas_lookup_uses_the_model_space_octahedral_map) {
    // Tile (0.25 .. 0.75, 0.5 .. 1) of a 16-texel atlas; the far edges are
    // pulled in by one texel. Expected o values are the map's worked points.
    struct row {
        const char* title;
        axes rotation;
        std::array<float, 2> o;
    };
    const row rows[] = {
        {"-z at the tile centre", identity_axes, {0.5f, 0.5f}},
        {"+x at the middle of the right edge", x_faces_viewer, {1, 0.5f}},
        {"+y at the middle of the top edge", y_faces_viewer, {0.5f, 1}},
        {"+z at the corner", z_faces_viewer, {1, 1}},
    };
    const testing::test_texture atlas = gradient_atlas();
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        sphere_params p;
        p.rotation = r.rotation;
        p.base = {1, 1, 1};
        p.uvquad = {0.25f, 0.75f, 0.5f, 1};
        draw(p, atlas);
        const float texel = 1.0f / gradient_size;
        const float u = 0.25f + (0.75f - texel - 0.25f) * r.o[0];
        const float v = 0.5f + (1 - texel - 0.5f) * r.o[1];
        // Bilinear weights carry 8 fractional bits on llvmpipe: about 1e-4
        // of error on this gradient.
        const float ao = 1 - gradient_sample(u, v);
        expect_colour(target->colour(centre, centre), {ao, ao, ao}, 1e-3f);
    }
}

TEST_F(sphere_screen_gl_test, ambient_pattern_turns_with_the_molecule) {
    // The model direction shown 10 pixels right of the centre moves 10
    // pixels up when the molecule turns a quarter about the view axis.
    const testing::test_texture atlas = gradient_atlas();
    sphere_params p;
    p.base = {1, 1, 1};
    draw(p, atlas);
    const float before = target->colour(centre + 10, centre)[0];
    const float other = target->colour(centre, centre + 10)[0];
    p.rotation = quarter_turn_z;
    draw(p, atlas);
    const float after = target->colour(centre, centre + 10)[0];
    EXPECT_NEAR(after, before, 1e-3f);  // bilinear weight rounding, as above
    EXPECT_GT(std::abs(other - before), 0.01f) << "the gradient must tell these directions apart";
}

}  // namespace
}  // namespace kesp
