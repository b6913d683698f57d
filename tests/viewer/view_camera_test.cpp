// The camera without a window: zoom and pan within their limits, the wheel
// about the cursor, the pan that follows the cursor, the trackball at any
// magnification, and the glide to a double-clicked atom.

#include "viewer/view_camera.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace kesp {
namespace {

// A landscape canvas of 400 x 200 logical pixels at twice the density.
view_camera camera_on_canvas() {
    view_camera camera;
    camera.set_canvas(400, 200, 800, 400);
    camera.set_scale_factor(0.5f);
    return camera;
}

// Where a point of the molecule (relative to its centre, file units) lands
// on the canvas, in logical pixels.
std::array<double, 2> on_canvas(const view_camera& camera, const vec3& p) {
    screen_projection s = camera.projection();
    s.scale_factor = 0.5f;
    const mat4 mv = s.model_view(rotation_matrix(camera.pose().rotation));
    const vec4 eye = transform(mv, {p.x * 0.5f, p.y * 0.5f, p.z * 0.5f, 1});
    const vec4 ndc = transform(s.projection(), eye);
    return {(ndc.x + 1) / 2 * 400, (1 - ndc.y) / 2 * 200};
}

TEST(view_camera, the_wheel_keeps_the_point_under_the_cursor_and_zoom_stays_within_its_limits) {
    struct row {
        float notches;
        float zoom;  // after one turn of that many notches from zoom 1
    };
    const row rows[] = {
        {1, zoom_per_notch},
        {-2, 1 / (zoom_per_notch * zoom_per_notch)},
        {50, maximum_zoom},   // far beyond the limits: clamped
        {-50, minimum_zoom},
    };
    for (const row& r : rows) {
        view_camera camera = camera_on_canvas();
        const canvas_point cursor{300, 60};
        const vec3 under{0.2f, 0.3f, 0};  // near the cursor at zoom 1
        const auto before = on_canvas(camera, under);
        camera.zoom_at(cursor, r.notches);
        EXPECT_NEAR(camera.pose().zoom, r.zoom, 1e-5) << r.notches;
        // The point under the cursor stays put: every point moves away
        // from the cursor in proportion to the zoom.
        const auto after = on_canvas(camera, under);
        if (std::abs(r.notches) < 10) {
            EXPECT_NEAR(after[0] - cursor.x, (before[0] - cursor.x) * r.zoom, 1e-2) << r.notches;
            EXPECT_NEAR(after[1] - cursor.y, (before[1] - cursor.y) * r.zoom, 1e-2) << r.notches;
        }
    }
}

TEST(view_camera, a_pan_drag_follows_the_cursor_and_the_molecule_never_leaves_the_canvas) {
    view_camera camera = camera_on_canvas();
    camera.begin_pan({100, 100});
    camera.pan_to({135, 75});
    const auto moved = on_canvas(camera, {});
    EXPECT_NEAR(moved[0], 200 + 35, 1e-3);
    EXPECT_NEAR(moved[1], 100 - 25, 1e-3);

    // However far the drag goes, the molecule's centre stays within one
    // eye unit beyond the canvas's edge.
    camera.pan_to({100000, -100000});
    const std::array<float, 2> half = canvas_half_extent(800, 400);
    EXPECT_NEAR(camera.drawn_pan()[0], -(half[0] / camera.pose().zoom + 1), 1e-5);
    EXPECT_NEAR(camera.drawn_pan()[1], -(half[1] / camera.pose().zoom + 1), 1e-5);
}

TEST(view_camera, a_drag_turns_the_same_at_any_zoom_and_pan_and_keys_turn_by_five_degrees) {
    view_camera plain = camera_on_canvas();
    view_camera zoomed = camera_on_canvas();
    zoomed.zoom_at({50, 50}, 3);
    zoomed.begin_pan({0, 0});
    zoomed.pan_to({20, 10});
    for (view_camera* c : {&plain, &zoomed}) {
        ASSERT_TRUE(c->begin_turn({200, 100}));
        c->turn_to({260, 80});
    }
    const quaternion a = plain.pose().rotation, b = zoomed.pose().rotation;
    EXPECT_NEAR(a.w, b.w, 1e-5);
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_NEAR(a.y, b.y, 1e-5);
    EXPECT_NEAR(a.z, b.z, 1e-5);

    view_camera keys = camera_on_canvas();
    const quaternion start = keys.pose().rotation;
    keys.turn_about(0, 1, arrow_turn_degrees);
    const quaternion& now = keys.pose().rotation;
    const double cosine = std::abs(double(now.w) * start.w + double(now.x) * start.x + double(now.y) * start.y +
                                   double(now.z) * start.z);
    EXPECT_NEAR(2 * std::acos(std::min(cosine, 1.0)) * 180 / 3.14159265, 5.0, 1e-2);

    // An empty canvas turns nothing.
    view_camera empty;
    EXPECT_FALSE(empty.begin_turn({1, 1}));
}

TEST(view_camera, the_focus_glide_ends_on_its_target_and_the_start_view_returns) {
    view_camera camera = camera_on_canvas();
    const vec3 target{0.5f, -0.25f, 0.1f};
    camera.start_focus(target, 4, 1000);
    EXPECT_TRUE(camera.is_focusing());
    EXPECT_NEAR(camera.pose().zoom, 1, 1e-6);  // at its start
    camera.focus_tick(1000 + focus_move_ms / 2);
    EXPECT_GT(camera.pose().zoom, 1);
    EXPECT_LT(camera.pose().zoom, 4);
    camera.focus_tick(1000 + focus_move_ms);
    EXPECT_FALSE(camera.is_focusing());
    EXPECT_NEAR(camera.pose().zoom, 4, 1e-5);
    // The target sits at the canvas's centre and the molecule turns about it.
    const auto at = on_canvas(camera, target);
    EXPECT_NEAR(at[0], 200, 1e-2);
    EXPECT_NEAR(at[1], 100, 1e-2);
    EXPECT_NEAR(camera.pose().centre.x, target.x, 1e-6);

    camera.to_start();
    EXPECT_EQ(camera.pose().zoom, 1);
    EXPECT_EQ(camera.pose().centre.x, 0);
    EXPECT_EQ(camera.pose().rotation.w, initial_rotation().w);

    // A residue spans about two fifths of the shorter side, never less
    // than the start zoom, never beyond the limit.
    EXPECT_FLOAT_EQ(view_camera::focus_zoom(2, 0.05f), 4);
    EXPECT_FLOAT_EQ(view_camera::focus_zoom(100, 0.05f), 1);
    EXPECT_FLOAT_EQ(view_camera::focus_zoom(0.0001, 0.05f), maximum_zoom);
}

}  // namespace
}  // namespace kesp
