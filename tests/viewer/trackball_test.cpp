// The trackball maths without a widget: cursor mapping, turn angles and the
// direction of a turn.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "viewer/view_camera.hpp"

namespace kesp {
namespace {

constexpr double degrees = 180.0 / std::numbers::pi;

// The renderer's projection for a viewport: the shorter side spans -1..1.
mat4 projection_for(int width, int height) {
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    if (w >= h) return ortho(-w / h, w / h, -1, 1, 1, 7);
    return ortho(-1, 1, -h / w, h / w, 1, 7);
}

// The angle a (not necessarily unit) quaternion turns by.
double turn_of(const quaternion& q) {
    const double v = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
    return 2.0 * std::atan2(v, double(q.w)) * degrees;
}

vec3 rotate(const quaternion& q, const vec3& p) {
    quaternion n = q;
    normalize(n);
    const vec4 r = transform(rotation_matrix(n), {p.x, p.y, p.z, 0});
    return {r.x, r.y, r.z};
}

TEST(cursor_to_eye, maps_pixels_onto_the_near_plane_with_the_shorter_side_spanning_one_unit) {
    struct row {
        double px, py;
        int width, height;
        vec3 expected;
    };
    const row rows[] = {
        {200, 100, 400, 200, {0, 0, 1}},     // centre
        {400, 100, 400, 200, {2, 0, 1}},     // right edge of a landscape window: x * w / h
        {200, 0, 400, 200, {0, 1, 1}},       // top edge
        {0, 200, 400, 200, {-2, -1, 1}},     // bottom left corner
        {0, 100, 200, 400, {-1, 1, 1}},      // portrait: y * h / w
        {150, 400, 200, 400, {0.5, -2, 1}},
    };
    for (const row& r : rows) {
        const auto eye = cursor_to_eye(r.px, r.py, r.width, r.height, projection_for(r.width, r.height));
        ASSERT_TRUE(eye.has_value());
        EXPECT_NEAR(eye->x, r.expected.x, 1e-5) << r.px << "," << r.py << " in " << r.width << "x" << r.height;
        EXPECT_NEAR(eye->y, r.expected.y, 1e-5) << r.px << "," << r.py << " in " << r.width << "x" << r.height;
        EXPECT_NEAR(eye->z, r.expected.z, 1e-5) << r.px << "," << r.py << " in " << r.width << "x" << r.height;
    }
}

TEST(cursor_to_eye, an_empty_widget_maps_nothing) {
    const mat4 p = projection_for(400, 200);
    EXPECT_FALSE(cursor_to_eye(0, 0, 0, 200, p).has_value());
    EXPECT_FALSE(cursor_to_eye(0, 0, 400, 0, p).has_value());
    EXPECT_FALSE(cursor_to_eye(0, 0, 0, 0, p).has_value());
}

TEST(drag_turn, the_press_point_itself_gives_exactly_the_identity) {
    for (const vec3 p : {vec3{0, 0, 1}, vec3{0.3f, -0.7f, 1}, vec3{-1.7f, 0.9f, 1}}) {
        const quaternion q = drag_turn(p, p);
        EXPECT_EQ(q.w, 1.0f);
        EXPECT_EQ(q.x, 0.0f);
        EXPECT_EQ(q.y, 0.0f);
        EXPECT_EQ(q.z, 0.0f);
    }
}

TEST(drag_turn, turns_by_the_slowed_angle_of_the_unnormalised_axis) {
    // theta is the angle between the two directions seen from the centre;
    // the turn is 2 atan2(sin(theta/2) sin(theta), cos(theta/2)).
    const double t60 = std::tan(60.0 / degrees) * 0.5;
    struct row {
        vec3 start, current;
        double turn;
    };
    const row rows[] = {
        {{0, 0, 1}, {static_cast<float>(t60), 0, 1}, 53.13},                                    // theta 60
        {{0.5f, 0, 1}, {-0.5f, 0, 1}, 90.0},                                                    // theta 90
        {{0, 0.5f, 1}, {0, -0.5f, 1}, 90.0},
        {{static_cast<float>(t60), 0, 1}, {static_cast<float>(-t60), 0, 1}, 112.62},          // theta 120
        {{0, 0, 1}, {0, 1, 1}, 2 * std::atan2(std::sin(std::atan(2.0) / 2) * std::sin(std::atan(2.0)),
                                              std::cos(std::atan(2.0) / 2)) * degrees},  // centre to top edge
    };
    for (const row& r : rows) EXPECT_NEAR(turn_of(drag_turn(r.start, r.current)), r.turn, 0.01);
}

TEST(drag_turn, the_front_of_the_molecule_follows_the_cursor) {
    // The point of the molecule nearest the viewer lies towards -z.
    const vec3 front{0, 0, -1};
    const vec3 right = rotate(drag_turn({0, 0, 1}, {0.3f, 0, 1}), front);
    EXPECT_GT(right.x, 0.2f);
    EXPECT_NEAR(right.y, 0.0f, 1e-6);
    const vec3 up = rotate(drag_turn({0, 0, 1}, {0, 0.3f, 1}), front);
    EXPECT_GT(up.y, 0.2f);
    EXPECT_NEAR(up.x, 0.0f, 1e-6);
}

TEST(drag_turn, stays_finite_where_rounding_puts_the_cosine_above_one) {
    // Neighbouring cursor points whose unit directions multiply to just
    // over 1 in single precision: without the clamp the arc cosine is NaN.
    const vec3 centre = trackball_centre;
    int above_one = 0;
    for (int i = 0; i < 200; ++i) {
        for (int j = 0; j < 4; ++j) {
            const vec3 start{-1.0f + 0.0101f * i, 0.37f - 0.013f * i, 1};
            const vec3 current{start.x + 1e-7f * j, start.y, 1};
            const vec3 a = normalized_difference(start, centre), b = normalized_difference(current, centre);
            float c = a.z * b.z + a.y * b.y;
            c += a.x * b.x;
            if (c > 1.0f) ++above_one;
            const quaternion q = drag_turn(start, current);
            ASSERT_TRUE(std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z))
                << "at " << start.x << ", " << start.y;
        }
    }
    EXPECT_GT(above_one, 0) << "no case reached the clamp; pick other points";
}

}  // namespace
}  // namespace kesp
