// The bond cylinders on screen: per pixel against a ray traced cylinder
// (coverage, depth, lighting, the seam between the halves), the ambient
// term's place in the bond's half tile, the outline ring, and the end-on
// bond that draws nothing.

#include <gtest/gtest.h>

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
using point = std::array<float, 3>;

// 64x64 target over eye x, y in [-1, 1]; eye z 0..10 to depth 0..1
// (P = 0.2); the model sits 5 units deep, unrotated, at scale 1.
constexpr int size = 64;
constexpr float bond_radius = 0.25f;
constexpr float half_p = 0.1f;
const std::array<float, 4> background = {0.1f, 0.2f, 0.3f, 0};
const point first_color = {1, 0.5f, 0};      // 255, 127.5 -> 128, 0
const point second_color = {0, 0.25f, 1};    // 0, 63.75 -> 64, 255

float packed(const point& c) {
    const auto channel = [](float v) { return static_cast<float>(std::lround(v * 255)); };
    return channel(c[0]) * 65536 + channel(c[1]) * 256 + channel(c[2]);
}

struct look {
    std::array<float, 3> border_and_flatness = {0, 1, 0};
    std::array<float, 4> lighting = {0, 1, 0, 0};  // direct light only
    std::array<float, 4> uvquad = {0.5f / 8, 8.5f / 8, 0.5f / 8, 8.5f / 8};
};

class cylinder_screen_gl_test : public testing::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        library = std::make_unique<shader_library>([](const std::string& m) { ADD_FAILURE() << m; });
        target = std::make_unique<testing::float_target>(size);
        ASSERT_TRUE(target->complete());
    }
    void TearDown() override {
        target.reset();
        library.reset();
    }

    // Eye-space end points, before the translation by 5 along z. The atlas
    // is 8 x 8 texels, open everywhere unless given.
    void draw(const point& first, const point& second, const look& l = {}, std::vector<float> atlas_texels = {}) {
        if (atlas_texels.empty()) atlas_texels.assign(64, 0.0f);
        testing::test_texture atlas(GL_R32F, GL_RED, 8, atlas_texels);
        target->clear(background);
        impostor_vertex v{};
        v.color_radius[0] = packed(first_color);
        v.color_radius[1] = packed(second_color);
        v.color_radius[3] = bond_radius;
        for (int i = 0; i < 4; ++i) v.uvquad[i] = l.uvquad[static_cast<std::size_t>(i)];
        for (int i = 0; i < 3; ++i) v.dir[i] = second[i] - first[i];
        std::array<impostor_vertex, 4> corners = testing::quad_corners(v);
        for (impostor_vertex& c : corners) {
            const point& end = c.st[1] < 0 ? first : second;
            for (int i = 0; i < 3; ++i) c.position[i] = end[i];
        }
        testing::quad_mesh mesh(corners);

        program_entry& e = library->cylinder_draw_to_screen;
        glEnable(GL_DEPTH_TEST);
        glUseProgram(e.program.id());
        testing::set_matrix(e.model_view, testing::model_view_matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 5}));
        testing::set_matrix(e.projection, testing::ortho_matrix(-1, 1, -1, 1, 0, 10));
        glUniform1f(e.scale_factor, 1);
        glUniform3f(e.border_and_flatness, l.border_and_flatness[0], l.border_and_flatness[1],
                    l.border_and_flatness[2]);
        glUniform4f(e.lighting_params, l.lighting[0], l.lighting[1], l.lighting[2], l.lighting[3]);
        glUniform1f(e.texlen, 8);
        glBindTexture(GL_TEXTURE_2D, atlas.id());
        mesh.draw();
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        glDisable(GL_DEPTH_TEST);
    }

    bool drawn(int x, int y) const { return target->depth(x, y) < 1.0f; }

    std::unique_ptr<shader_library> library;
    std::unique_ptr<testing::float_target> target;
};

// The ray along +z through (x, y) against the finite cylinder, in double
// precision and straight from the geometry: the nearest point of its side
// wall, if that lies between the ends.
struct ray_hit {
    bool wall = false;  // the ray meets the infinite cylinder
    double s2 = 0;      // squared closest approach to the axis, in radii
    double axial = 0;   // along the axis from the first end, of the front point
    double length = 0;
    double z = 0;       // eye z of the front point
    std::array<double, 3> normal{};
};

ray_hit trace(double x, double y, const point& first, const point& second, double radius) {
    ray_hit h;
    const std::array<double, 3> p1 = {first[0], first[1], first[2] + 5.0}, p2 = {second[0], second[1], second[2] + 5.0};
    std::array<double, 3> d = {p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    h.length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (double& c : d) c /= h.length;
    const std::array<double, 3> q = {x - p1[0], y - p1[1], -p1[2]};
    const double qd = q[0] * d[0] + q[1] * d[1] + q[2] * d[2];
    const std::array<double, 3> q_perp = {q[0] - qd * d[0], q[1] - qd * d[1], q[2] - qd * d[2]};
    const std::array<double, 3> z_perp = {-d[2] * d[0], -d[2] * d[1], 1 - d[2] * d[2]};
    const double a = 1 - d[2] * d[2];
    const double b = 2 * (q_perp[0] * z_perp[0] + q_perp[1] * z_perp[1] + q_perp[2] * z_perp[2]);
    const double c = q_perp[0] * q_perp[0] + q_perp[1] * q_perp[1] + q_perp[2] * q_perp[2] - radius * radius;
    h.s2 = (c + radius * radius - b * b / (4 * a)) / (radius * radius);
    const double disc = b * b - 4 * a * c;
    if (disc < 0) return h;
    h.wall = true;
    h.z = (-b - std::sqrt(disc)) / (2 * a);
    const std::array<double, 3> p = {x - p1[0], y - p1[1], h.z - p1[2]};
    h.axial = p[0] * d[0] + p[1] * d[1] + p[2] * d[2];
    for (int i = 0; i < 3; ++i) h.normal[static_cast<std::size_t>(i)] = (p[i] - h.axial * d[i]) / radius;
    return h;
}

TEST_F(cylinder_screen_gl_test, every_pixel_agrees_with_a_ray_traced_cylinder) {
    struct bond {
        const char* title;
        point first, second;
    };
    const bond bonds[] = {
        {"in the view plane", {-0.5f, 0.02f, 0}, {0.5f, 0.02f, 0}},
        {"tilted 45 degrees, far end second", {-0.5f, 0, -0.5f}, {0.5f, 0, 0.5f}},
        {"tilted 45 degrees, far end first", {-0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}},
        {"steep and diagonal", {-0.1f, -0.15f, -0.8f}, {0.2f, 0.1f, 0.7f}},
        {"short and steep", {0.3f, 0.2f, -0.2f}, {0.25f, 0.3f, 0.3f}},
    };
    const double light[3] = {0, 0.6, -0.8};
    // Pixels closer than this to an edge of the wall (in radii squared, or
    // in eye units along the axis) may fall either way.
    constexpr double margin = 2e-3;
    for (const bond& b : bonds) {
        SCOPED_TRACE(b.title);
        draw(b.first, b.second);
        const std::vector<float> colours = target->colours();
        const std::vector<float> depths = target->depths();
        int compared = 0, shown = 0;
        for (int row = 0; row < size; ++row) {
            for (int column = 0; column < size; ++column) {
                const ray_hit h = trace(target->pixel_centre(column), target->pixel_centre(row), b.first, b.second,
                                        bond_radius);
                if (std::abs(h.s2 - 1) < margin) continue;
                const bool on_wall = h.wall && h.axial >= 0 && h.axial <= h.length;
                if (h.wall && (std::abs(h.axial) < margin || std::abs(h.axial - h.length) < margin)) continue;
                const std::size_t i = static_cast<std::size_t>(row * size + column);
                SCOPED_TRACE(::testing::Message() << "column " << column << " row " << row);
                ++compared;
                if (!on_wall) {
                    EXPECT_EQ(depths[i], 1.0f);
                    continue;
                }
                ++shown;
                // 32-bit float depth of z / 10.
                EXPECT_NEAR(depths[i], h.z * 2 * half_p * 0.5, 2e-6);
                // Direct light only: n . l times the half's colour, the seam
                // in the middle of the axis (a pixel or so either side left out).
                if (std::abs(h.axial - h.length / 2) < 0.05) continue;
                const double ndotl = std::max(0.0, h.normal[0] * light[0] + h.normal[1] * light[1] +
                                                       h.normal[2] * light[2]);
                const point& base = h.axial < h.length / 2 ? first_color : second_color;
                for (int k = 0; k < 3; ++k) {
                    const double expected = ndotl * std::round(base[static_cast<std::size_t>(k)] * 255) / 255;
                    EXPECT_NEAR(colours[4 * i + static_cast<std::size_t>(k)], expected, 2e-3) << "channel " << k;
                }
                EXPECT_EQ(colours[4 * i + 3], 1.0f);
            }
        }
        EXPECT_GT(compared, size * size * 9 / 10);
        EXPECT_GT(shown, 20);
    }
}

TEST_F(cylinder_screen_gl_test, ambient_term_comes_from_the_half_tile_around_and_along_the_axis) {
    // A bond along x in the view plane, through the centres of pixel row 32.
    // The tile is the whole 8 x 8 atlas; texel (i, j) holds i / 8 or j / 8,
    // so between texel centres the filtered value is the place's share of
    // the way around (u) or along (v), up to 7/8. With ambient occlusion
    // alone the colour is (1 - value) times the base colour.
    const float y0 = 1.0f / size;
    look ambient;
    ambient.lighting = {1, 0, 0, 0};
    struct layout {
        const char* title;
        bool along;
    };
    for (const layout& l : {layout{"along", true}, layout{"around", false}}) {
        SCOPED_TRACE(l.title);
        std::vector<float> texels(64);
        for (int j = 0; j < 8; ++j)
            for (int i = 0; i < 8; ++i) texels[static_cast<std::size_t>(j * 8 + i)] = (l.along ? j : i) / 8.0f;
        draw({-0.5f, y0, 0}, {0.5f, y0, 0}, ambient, texels);
        for (int column = 17; column < 47; column += 3) {
            for (int row = 27; row <= 37; row += 2) {
                SCOPED_TRACE(::testing::Message() << "column " << column << " row " << row);
                const double x = target->pixel_centre(column);
                const double s = (target->pixel_centre(row) - y0) / bond_radius;
                // Along: from the first atom (x = -0.5) to the second. Around:
                // the basis of this axis is (0, 0, 1) and (0, -1, 0), so the
                // normal (0, s, -h) has (-h, -s) in it; its point on the square
                // |x| + |y| = 1 lies 1 + h / (h + |s|) along it from (1, 0)
                // where s <= 0, else 3 - h / (h + |s|), of the square's 4.
                const double h = std::sqrt(1 - s * s);
                const double on_square = s <= 0 ? 1 + h / (h + std::abs(s)) : 3 - h / (h + std::abs(s));
                const double share = l.along ? x + 0.5 : on_square / 4;
                const double value = std::min(share, 7.0 / 8);
                const point& base = x < 0 ? first_color : second_color;
                if (std::abs(x) < 0.02) continue;  // the seam
                const std::array<float, 4> c = target->colour(column, row);
                // Filtering interpolates in 8-bit steps of the texel weights.
                EXPECT_NEAR(c[0], (1 - value) * std::round(base[0] * 255) / 255, 5e-3);
                EXPECT_NEAR(c[2], (1 - value) * std::round(base[2] * 255) / 255, 5e-3);
            }
        }
    }
}

TEST_F(cylinder_screen_gl_test, outline_ring_runs_along_both_sides_and_recedes) {
    // Width w = 0.1 in model units: the ring reaches to s^2 = 1 + w / r =
    // 1.4, s = 1.18. Pixel rows 32 + k lie k / 32 from the axis, at s = k / 8:
    // rows 41 and 23 (s = 1.125) fall in the ring, 42 and 22 (1.25) beyond.
    const float y0 = 1.0f / size;
    look outlined;
    outlined.border_and_flatness = {0.1f, 1, 0};
    draw({-0.5f, y0, 0}, {0.5f, y0, 0}, outlined);
    for (int column : {20, 32, 44}) {
        SCOPED_TRACE(column);
        for (int row : {41, 23}) {
            ASSERT_TRUE(drawn(column, row));
            const std::array<float, 4> c = target->colour(column, row);
            EXPECT_EQ(c[0], 0.0f);
            EXPECT_EQ(c[1], 0.0f);
            EXPECT_EQ(c[2], 0.0f);
            // Behind the axis at depth 0.5 by (s^2 - 1) 4 v / (10 w) P / 2.
            const double s2 = std::pow(9.0 / 8, 2);
            EXPECT_NEAR(target->depth(column, row), 0.5 + (s2 - 1) * 4 / (10 * 0.1) * half_p, 2e-6);
        }
        EXPECT_FALSE(drawn(column, 42));
        EXPECT_FALSE(drawn(column, 22));
        // Inside: the lit surface.
        EXPECT_GT(target->colour(column, 36)[2] + target->colour(column, 36)[0], 0.1f);
    }
    // Not beyond the bond's ends.
    EXPECT_FALSE(drawn(12, 41));
    EXPECT_FALSE(drawn(52, 41));
}

TEST_F(cylinder_screen_gl_test, bond_seen_end_on_or_of_zero_length_draws_nothing) {
    const std::array<point, 2> cases[] = {
        {{{0.1f, 0.1f, -0.5f}, {0.1f, 0.1f, 0.5f}}},
        {{{0.1f, 0.1f, 0.5f}, {0.1f, 0.1f, -0.5f}}},
        {{{0.1f, 0.1f, 0}, {0.1f, 0.1f, 0}}},
    };
    for (const auto& ends : cases) {
        draw(ends[0], ends[1]);
        const std::vector<float> colours = target->colours();
        const std::vector<float> depths = target->depths();
        int touched = 0;
        for (std::size_t i = 0; i < depths.size(); ++i) {
            const bool same = colours[4 * i] == background[0] && colours[4 * i + 1] == background[1] &&
                              colours[4 * i + 2] == background[2] && colours[4 * i + 3] == background[3];
            touched += !same || depths[i] != 1.0f;
        }
        EXPECT_EQ(touched, 0);
    }
}

TEST_F(cylinder_screen_gl_test, nearly_end_on_bond_keeps_finite_values_inside_its_outline) {
    // Projected length 1e-3 of a bond 0.8 long, and one a thousand times
    // steeper still: only slivers of the side wall show, on the circle of
    // the bond's radius around its axis.
    for (float offset : {1e-3f, 1e-6f}) {
        SCOPED_TRACE(offset);
        draw({0.1f, 0.1f, -0.4f}, {0.1f + offset, 0.1f, 0.4f});
        const std::vector<float> depths = target->depths();
        const std::vector<float> colours = target->colours();
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                const std::size_t i = static_cast<std::size_t>(y * size + x);
                ASSERT_TRUE(std::isfinite(depths[i])) << x << "," << y;
                for (int k = 0; k < 4; ++k) ASSERT_TRUE(std::isfinite(colours[4 * i + static_cast<std::size_t>(k)]));
                if (depths[i] == 1.0f) continue;
                const float dx = target->pixel_centre(x) - 0.1f, dy = target->pixel_centre(y) - 0.1f;
                // Radius 0.25 plus one pixel diagonal.
                EXPECT_LT(std::sqrt(dx * dx + dy * dy), 0.25f + 0.045f) << x << "," << y;
            }
        }
    }
}

}  // namespace
}  // namespace kesp
