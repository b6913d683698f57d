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

// 64x64 target over eye x, y in [-1, 1]; eye z 0..10 to depth 0..1
// (P = 0.2). Bonds of radius 0.25 run along x through eye y = 1/64, the
// centre of pixel row 32, so row 32 + k has s = -k / 8.
constexpr int size = 64;
constexpr int axis_row = 32;
constexpr float bond_radius = 0.25f;
constexpr float half_p = 0.1f;
const std::array<float, 4> background = {0.1f, 0.2f, 0.3f, 0};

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

    // Eye-space end points, before the translation by 5 along z.
    void draw(const std::array<float, 3>& first, const std::array<float, 3>& second) {
        target->clear(background);
        impostor_vertex v{};
        v.color_radius[3] = bond_radius;
        for (int i = 0; i < 3; ++i) v.dir[i] = second[i] - first[i];
        std::array<impostor_vertex, 4> corners = testing::quad_corners(v);
        for (impostor_vertex& c : corners) {
            const std::array<float, 3>& end = c.st[1] < 0 ? first : second;
            for (int i = 0; i < 3; ++i) c.position[i] = end[i];
        }
        testing::quad_mesh mesh(corners);

        program_entry& e = library->cylinder_draw_to_screen;
        glEnable(GL_DEPTH_TEST);
        glUseProgram(e.program.id());
        testing::set_matrix(e.model_view, testing::model_view_matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 5}));
        testing::set_matrix(e.projection, testing::ortho_matrix(-1, 1, -1, 1, 0, 10));
        glUniform1f(e.scale_factor, 1);
        mesh.draw();
        glUseProgram(0);
        glDisable(GL_DEPTH_TEST);
    }

    bool drawn(int x, int y) const { return target->depth(x, y) < 1.0f; }

    std::unique_ptr<shader_library> library;
    std::unique_ptr<testing::float_target> target;
};

TEST_F(cylinder_screen_gl_test, bond_in_view_plane_has_gradient_depth_and_straight_ends) {
    constexpr float y0 = 1.0f / size;
    draw({-0.5f, y0, 0}, {0.5f, y0, 0});
    // Rows 24 and 40 lie exactly on the long edges; leave them out.
    for (int row = axis_row - 7; row <= axis_row + 7; ++row) {
        const float s = -(row - axis_row) / 8.0f;
        for (int column = 0; column < size; ++column) {
            const float x = target->pixel_centre(column);
            SCOPED_TRACE(::testing::Message() << "column " << column << " row " << row);
            if (std::abs(x) > 0.5f) {
                EXPECT_FALSE(drawn(column, row));
                continue;
            }
            // t = 2x never comes within 0.0125 of a green step here.
            const float t = 2 * x;
            const float g = std::trunc(t * 10) / 10;
            const std::array<float, 4> c = target->colour(column, row);
            // Exact float inputs; tolerances cover interpolation rounding.
            EXPECT_NEAR(c[0], s * 0.5f + 0.5f, 1e-4f);
            EXPECT_NEAR(c[1], g * 0.5f + 0.5f, 1e-6f);
            EXPECT_EQ(c[2], 0.0f);
            EXPECT_EQ(c[3], 1.0f);
            EXPECT_NEAR(target->depth(column, row), 0.5f - bond_radius * std::sqrt(1 - s * s) * half_p, 1e-5f);
        }
    }
    // The middle band (g = 0) spans t in (-0.1, 0.1), twice the others.
    EXPECT_NEAR(target->colour(31, axis_row)[1], 0.5f, 1e-6f);
    EXPECT_NEAR(target->colour(32, axis_row)[1], 0.5f, 1e-6f);
}

TEST_F(cylinder_screen_gl_test, tilted_bond_has_elliptical_ends_on_the_far_side) {
    // The second end lies 1 unit farther away: dz = 1 on a projected length
    // of 1, so the far end's outline reaches 0.25 / sqrt(2) = 0.177 beyond
    // x = 0.5 on the axis and curves back to 0.5 at the long edges; the near
    // end is cut inwards by the same curve.
    constexpr float y0 = 1.0f / size;
    struct row {
        const char* title;
        float z_first, z_second;
        int far_column, near_column;  // pixel columns x = 0.64 and -0.42, or mirrored
    };
    const row rows[] = {
        {"second end farther", -0.5f, 0.5f, 52, 18},
        {"first end farther", 0.5f, -0.5f, 11, 45},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        draw({-0.5f, y0, r.z_first}, {0.5f, y0, r.z_second});
        const int edge_row = axis_row - 7;  // s = 0.875
        EXPECT_TRUE(drawn(r.far_column, axis_row)) << "far end bulges out on the axis";
        EXPECT_FALSE(drawn(r.far_column, edge_row)) << "but not near the long edge";
        EXPECT_FALSE(drawn(r.near_column, axis_row)) << "near end is cut in on the axis";
        EXPECT_TRUE(drawn(r.near_column, edge_row)) << "but not near the long edge";
    }
}

TEST_F(cylinder_screen_gl_test, axis_stands_out_by_radius_over_cos_tilt_at_most_twice_the_radius) {
    // Depth across the bond is z0 - dofs x sqrt(1 - s^2) x 0.5 P, with z0 the
    // same along a column; compare the axis with s = 0.5 (row 36).
    constexpr float y0 = 1.0f / size;
    struct row {
        const char* title;
        float dz;
        float dofs;
    };
    const row rows[] = {
        {"in the view plane", 0, bond_radius},
        {"tilted 45 degrees", 1, bond_radius * std::sqrt(2.0f)},
        {"steep: clamped", 3, 2 * bond_radius},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.title);
        draw({-0.5f, y0, -r.dz / 2}, {0.5f, y0, r.dz / 2});
        const int column = 31;  // the bond's middle, clear of both ends
        ASSERT_TRUE(drawn(column, axis_row + 4));
        const float difference = target->depth(column, axis_row + 4) - target->depth(column, axis_row);
        // 32-bit float depths near 0.5: about 1e-7 each.
        EXPECT_NEAR(difference, r.dofs * (1 - std::sqrt(0.75f)) * half_p, 2e-6f);
    }
}

TEST_F(cylinder_screen_gl_test, bond_seen_end_on_or_of_zero_length_draws_nothing) {
    const std::array<std::array<float, 3>, 2> cases[] = {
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

TEST_F(cylinder_screen_gl_test, nearly_end_on_bond_keeps_finite_depth_inside_its_outline) {
    // Projected length 1e-3 of a bond 0.8 long: only a sliver of the side
    // wall shows, on the circle of the bond's radius around its axis.
    draw({0.1f, 0.1f, -0.4f}, {0.1f + 1e-3f, 0.1f, 0.4f});
    const std::vector<float> depths = target->depths();
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float d = depths[static_cast<std::size_t>(y * size + x)];
            ASSERT_TRUE(std::isfinite(d)) << x << "," << y;
            if (d == 1.0f) continue;
            const float dx = target->pixel_centre(x) - 0.1f, dy = target->pixel_centre(y) - 0.1f;
            // Radius 0.25 plus one pixel diagonal.
            EXPECT_LT(std::sqrt(dx * dx + dy * dy), 0.25f + 0.045f) << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace kesp
