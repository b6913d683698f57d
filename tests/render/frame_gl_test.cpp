// Frames drawn into an offscreen framebuffer: sphere colours for the lighting
// presets, the outline ring, the background and the orthographic extent.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "glload/headless_gl.hpp"
#include "molecule/tables.hpp"
#include "render_test_support.hpp"

namespace kesp::testing {
namespace {

using frame_gl_test = renderer_test;

constexpr std::uint8_t background[3] = {102, 128, 153};  // (0.4, 0.5, 0.6)

struct frame {
    int width, height;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* at(int x, int y) const { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
    bool is_background(int x, int y) const {
        const std::uint8_t* p = at(x, y);
        return p[0] == background[0] && p[1] == background[1] && p[2] == background[2];
    }
};

frame draw_frame(molecule_renderer& r, offscreen_framebuffer& fb) {
    fb.bind();
    glViewport(0, 0, fb.width(), fb.height());
    glClearColor(0.4f, 0.5f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r.draw(quaternion{});
    return {fb.width(), fb.height(), fb.read_rgba()};
}

// Three oxygens on the x axis, 5 units apart: the middle one sits head-on
// at the centre of the view, nothing hides any of them.
molecule three_in_a_row() {
    return make_molecule({{1, " O  ", -5, 0, 0}, {2, " O  ", 0, 0, 0}, {3, " O  ", 5, 0, 0}});
}

void expect_colour(const std::uint8_t* p, float r, float g, float b) {
    // One 8-bit step for the framebuffer's rounding, one for the atlas's
    // 16-bit value and its filtering.
    EXPECT_NEAR(p[0], r * 255, 2.0);
    EXPECT_NEAR(p[1], g * 255, 2.0);
    EXPECT_NEAR(p[2], b * 255, 2.0);
}

TEST_F(frame_gl_test, head_on_sphere_centre_for_ambient_and_direct_presets) {
    // Odd edge: the centre pixel's centre is the sphere's centre.
    offscreen_framebuffer fb(65, 65);
    auto r = make(three_in_a_row(), 64, 1.0f, style::space_filling, color_mode::element, 65, 65);
    const color o = element_color(" O  ");

    // Ambient only: an open point has ao = 1, so the base colour.
    const frame ambient = draw_frame(*r, fb);
    expect_colour(ambient.at(32, 32), o.r, o.g, o.b);

    // Direct only: n . l = 0.8 at the centre.
    r->set_ambient_occlusion(0);
    r->set_direct_lighting(1);
    const frame direct = draw_frame(*r, fb);
    expect_colour(direct.at(32, 32), 0.8f * o.r, 0.8f * o.g, 0.8f * o.b);

    // Flat shading lights the whole sphere alike.
    r->set_flatness(1);
    const frame flat = draw_frame(*r, fb);
    expect_colour(flat.at(32, 32), o.r, o.g, o.b);
    expect_colour(flat.at(32, 36), o.r, o.g, o.b);
}

TEST_F(frame_gl_test, outline_ring_and_untouched_background) {
    offscreen_framebuffer fb(64, 64);
    auto r = make(three_in_a_row(), 64, 1.0f, style::space_filling, color_mode::element, 64, 64);
    // Scaled radius 1.348 * 2/10 = 0.27 eye units = 8.6 pixels.
    const float radius_px = element_radius(" O  ") * r->get_scale_factor() * 32;
    const int ring_x = 32 + static_cast<int>(std::lround(radius_px + 1.5f));

    const frame plain = draw_frame(*r, fb);
    EXPECT_TRUE(plain.is_background(ring_x, 32));
    EXPECT_FALSE(plain.is_background(32, 32));
    // Corners and the gaps between spheres keep the clear colour.
    for (const auto& [x, y] : {std::pair{0, 63}, std::pair{63, 63}, std::pair{0, 0}, std::pair{63, 0},
                               std::pair{16, 32}, std::pair{48, 32}, std::pair{32, 50}}) {
        EXPECT_TRUE(plain.is_background(x, y)) << x << ", " << y;
    }

    // Width 20: the ring reaches sqrt(1 + w / radius) radii, w = 0.2 / scale.
    r->set_border_width(20);
    const frame ringed = draw_frame(*r, fb);
    const std::uint8_t* ring = ringed.at(ring_x, 32);
    EXPECT_EQ(ring[0], 0);
    EXPECT_EQ(ring[1], 0);
    EXPECT_EQ(ring[2], 0);
    const float w = 20 * 0.01f / r->get_scale_factor();
    const float outer_px = radius_px * std::sqrt(1 + w / element_radius(" O  "));
    EXPECT_TRUE(ringed.is_background(32 + static_cast<int>(outer_px) + 2, 32));
    EXPECT_TRUE(ringed.is_background(0, 63));
}

TEST_F(frame_gl_test, shorter_side_spans_the_unit_extent) {
    // A lone sphere in the middle; neighbours far enough to stay outside the
    // centre row and column checks.
    const molecule mol = make_molecule({{1, " O  ", 0, 0, 0}, {2, " H  ", -5, -5, 0}, {3, " H  ", 5, 5, 0}});
    struct window {
        int width, height;
    };
    for (const window& win : {window{96, 48}, window{48, 96}}) {
        SCOPED_TRACE(std::to_string(win.width) + " x " + std::to_string(win.height));
        offscreen_framebuffer fb(win.width, win.height);
        auto r = make(mol, 64, 1.0f, style::space_filling, color_mode::element, static_cast<std::uint32_t>(win.width),
                      static_cast<std::uint32_t>(win.height));
        const frame f = draw_frame(*r, fb);
        // The shorter side (48 px) spans -1..1 eye units: 24 px per unit.
        const float diameter = 2 * element_radius(" O  ") * r->get_scale_factor() * 24;
        const int cx = win.width / 2, cy = win.height / 2;
        int across = 0, down = 0;
        for (int i = -12; i <= 12; ++i) {
            across += f.is_background(cx + i, cy) ? 0 : 1;
            down += f.is_background(cx, cy + i) ? 0 : 1;
        }
        // Pixel-centre coverage of a disc: within one pixel of its diameter.
        EXPECT_NEAR(across, diameter, 1.0);
        EXPECT_NEAR(down, diameter, 1.0);
        // The hydrogen at (5, 5) has eye position (0.707, 0.707).
        const int hx = cx + static_cast<int>(std::lround(0.70711f * 24));
        const int hy = cy + static_cast<int>(std::lround(0.70711f * 24));
        EXPECT_FALSE(f.is_background(hx, hy));
        EXPECT_TRUE(f.is_background(hx + 8, hy));
    }
}

TEST_F(frame_gl_test, balls_and_sticks_draw_cylinders_and_space_filling_does_not) {
    offscreen_framebuffer fb(64, 64);
    // Two atoms along x; with balls and sticks atoms shrink to 0.3 and the bond
    // fills the gap between them.
    const molecule mol = make_molecule({{1, " C  ", -3, 0, 0}, {2, " C  ", 3, 0, 0}}, {{1, 2}});
    auto atoms_only = make(mol, 64, 1.0f, style::space_filling);
    EXPECT_TRUE(draw_frame(*atoms_only, fb).is_background(32, 32));
    auto bonded = make(mol, 64, 1.0f, style::balls_and_sticks);
    const frame f = draw_frame(*bonded, fb);
    EXPECT_FALSE(f.is_background(32, 32));
    EXPECT_TRUE(f.is_background(32, 50));
}

// Whether the ray along the view through eye (x, y) meets one of the balls
// or (solid) bond cylinders of a frame, all grown by `grow` eye units.
struct shapes {
    std::vector<std::array<double, 4>> balls;      // eye x, y, z, radius
    std::vector<std::array<double, 7>> cylinders;  // eye ends, radius

    bool hit(double x, double y, double grow) const {
        for (const auto& b : balls)
            if ((x - b[0]) * (x - b[0]) + (y - b[1]) * (y - b[1]) <= (b[3] + grow) * (b[3] + grow)) return true;
        for (const auto& c : cylinders) {
            std::array<double, 3> d = {c[3] - c[0], c[4] - c[1], c[5] - c[2]};
            const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            for (double& v : d) v /= length;
            const double radius = c[6] + grow;
            const std::array<double, 3> q = {x - c[0], y - c[1], -c[2]};
            const double qd = q[0] * d[0] + q[1] * d[1] + q[2] * d[2];
            const std::array<double, 3> q_perp = {q[0] - qd * d[0], q[1] - qd * d[1], q[2] - qd * d[2]};
            const double a = 1 - d[2] * d[2];
            const double cc = q_perp[0] * q_perp[0] + q_perp[1] * q_perp[1] + q_perp[2] * q_perp[2] - radius * radius;
            if (a < 1e-12) {
                if (cc <= 0) return true;  // along the view: the whole axis is in range
                continue;
            }
            const double b = 2 * (q_perp[0] * -d[2] * d[0] + q_perp[1] * -d[2] * d[1] + q_perp[2] * (1 - d[2] * d[2]));
            const double disc = b * b - 4 * a * cc;
            if (disc < 0) continue;
            const double t0 = (-b - std::sqrt(disc)) / (2 * a), t1 = (-b + std::sqrt(disc)) / (2 * a);
            const double s0 = qd + t0 * d[2], s1 = qd + t1 * d[2];
            if (std::max(s0, s1) >= -grow && std::min(s0, s1) <= length + grow) return true;
        }
        return false;
    }
};

shapes eye_shapes(const molecule_renderer& r, const quaternion& rotation) {
    const std::vector<impostor_vertex> v = read_vertices(r);
    const mat4 m = rotation_matrix(rotation);
    const float sf = r.get_scale_factor();
    const vec3 t = r.get_view_translation();
    const auto eye = [&](const float* p) {
        const vec4 e = transform(m, {p[0] * sf, p[1] * sf, p[2] * sf, 1});
        return std::array<double, 3>{e.x + t.x, e.y + t.y, e.z + t.z};
    };
    shapes out;
    const std::size_t atoms = r.get_molecule().atoms.size();
    for (std::size_t k = 0; k < atoms; ++k) {
        const auto e = eye(v[4 * k].position);
        out.balls.push_back({e[0], e[1], e[2], double(v[4 * k].color_radius[3]) * sf});
    }
    for (std::size_t j = 0; j < r.get_bond_count(); ++j) {
        const impostor_vertex* q = &v[4 * (atoms + j)];
        const auto a = eye(q[0].position), b = eye(q[2].position);
        out.cylinders.push_back({a[0], a[1], a[2], b[0], b[1], b[2], double(q[0].color_radius[3]) * sf});
    }
    return out;
}

TEST_F(frame_gl_test, sticks_join_their_balls_without_gaps_from_every_side) {
    // Every pixel whose centre lies on a ball or a solid cylinder, by more
    // than a pixel and a half, is drawn; every one farther than that from
    // them all shows the background. A gap where a bond enters its ball, or
    // an end cap the ball does not cover, would show as background.
    constexpr int size = 64;
    constexpr double margin = 1.5 * 2.0 / size;
    offscreen_framebuffer fb(size, size);
    const molecule pair = make_molecule({{1, " C  ", 0, 0, 0}, {2, " O  ", 1.2f, 0.5f, -0.6f}});
    const molecule chain = make_molecule(
        {{1, " C  ", 0, 0, 0}, {2, " C  ", 1.5f, 0, 0}, {3, " N  ", 1.9f, 1.4f, 0.3f}, {4, " H  ", 2.9f, 1.6f, 0.4f}});
    // Random turns, and the bond of the pair seen end-on from both sides.
    std::vector<quaternion> turns;
    std::uint64_t seed = 12345;
    const auto random = [&] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(seed >> 40) / static_cast<float>(1 << 24) * 2 - 1;
    };
    for (int i = 0; i < 24; ++i) {
        quaternion q{random(), random(), random(), random()};
        normalize(q);
        turns.push_back(q);
    }
    const vec3 axis = {1.2f, 0.5f, -0.6f};
    for (float sign : {1.0f, -1.0f}) {
        // The turn that takes the axis onto the view direction (+z) or its opposite.
        const float length = std::sqrt(dot(axis, axis));
        const vec3 a = {axis.x / length, axis.y / length, axis.z / length};
        const vec3 half = {a.x, a.y, a.z + sign};
        const float half_length = std::sqrt(dot(half, half));
        const vec3 h = {half.x / half_length, half.y / half_length, half.z / half_length};
        const vec3 target = {0, 0, sign};
        const vec3 c = cross(h, target);
        turns.push_back(quaternion{dot(h, target), c.x, c.y, c.z});
    }
    for (const style look : {style::balls_and_sticks, style::sticks}) {
        for (const molecule* mol : {&pair, &chain}) {
            auto r = make(*mol, 64, 1.0f, look, color_mode::element, size, size);
            ASSERT_GT(r->get_bond_count(), 0u);
            for (std::size_t i = 0; i < turns.size(); ++i) {
                SCOPED_TRACE(::testing::Message() << "style " << static_cast<int>(look) << ", atoms "
                                                  << mol->atoms.size() << ", turn " << i);
                fb.bind();
                glViewport(0, 0, size, size);
                glClearColor(0.4f, 0.5f, 0.6f, 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                r->draw(turns[i]);
                const frame f{size, size, fb.read_rgba()};
                const shapes eye = eye_shapes(*r, turns[i]);
                int wrong = 0;
                for (int y = 0; y < size; ++y) {
                    for (int x = 0; x < size; ++x) {
                        const double ex = (x + 0.5) * 2.0 / size - 1, ey = (y + 0.5) * 2.0 / size - 1;
                        const bool background_here = f.is_background(x, y);
                        if (eye.hit(ex, ey, -margin) && background_here) ++wrong;
                        if (!eye.hit(ex, ey, margin) && !background_here) ++wrong;
                    }
                }
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

TEST_F(frame_gl_test, a_bond_is_darker_on_the_side_that_faces_a_neighbour) {
    // A bond along x (CONECT only, 6 apart) and, just above its middle, a
    // sulphur it is not bonded to. With ambient occlusion alone the bond's
    // upper side, which faces the sulphur's ball, reads darker than its
    // lower side: the bake's half tile and the screen's lookup agree on
    // which way round the axis is which.
    constexpr int size = 96;
    offscreen_framebuffer fb(size, size);
    const molecule mol =
        make_molecule({{1, " C  ", -3, 0, 0}, {2, " C  ", 3, 0, 0}, {3, " S  ", 0, 2.3f, 0}}, {{1, 2}});
    auto r = make(mol, 256, 3.0f, style::balls_and_sticks, color_mode::element, size, size);
    ASSERT_EQ(r->get_bond_count(), 1u);
    const frame f = draw_frame(*r, fb);
    const shapes eye = eye_shapes(*r, quaternion{});
    const auto& bond = eye.cylinders.at(0);
    const double pixels_per_unit = size / 2.0;
    const int column = static_cast<int>((0.5 * (bond[0] + bond[3]) + 1) * pixels_per_unit);
    const double axis_row = (0.5 * (bond[1] + bond[4]) + 1) * pixels_per_unit;
    const double offset = 0.7 * bond[6] * pixels_per_unit;
    const std::uint8_t* upper = f.at(column, static_cast<int>(axis_row + offset));
    const std::uint8_t* lower = f.at(column, static_cast<int>(axis_row - offset));
    ASSERT_FALSE(f.is_background(column, static_cast<int>(axis_row + offset)));
    ASSERT_FALSE(f.is_background(column, static_cast<int>(axis_row - offset)));
    // Carbon grey: every channel alike. The sulphur takes away about a
    // third of the upper side's light; 8-bit steps and texel noise are a
    // few levels.
    EXPECT_GT(int(lower[0]) - int(upper[0]), 20) << int(lower[0]) << " below, " << int(upper[0]) << " above";
}

}  // namespace
}  // namespace kesp::testing
