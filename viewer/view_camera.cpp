/*
 * Keeps the viewer's camera pose and moves it for gestures: trackball turns, pans, zooms,
 * arrow-key turns and a timed glide towards a focus point. Each change ends in keep_within_limits,
 * which clamps the zoom and the drawn pan against the canvas's device size and the molecule's
 * scale factor. A drag must be begun (begin_turn or begin_pan) before it is followed, and keyboard
 * moves stop a glide under way.
 */
#include "viewer/view_camera.hpp"

#include <algorithm>
#include <cmath>

namespace kesp {

std::optional<vec3> cursor_to_eye(double px, double py, int width, int height, const mat4& projection) {
    if (width <= 0 || height <= 0) return std::nullopt;
    const float x = static_cast<float>(2.0 * px / width - 1.0);
    const float y = static_cast<float>(-(2.0 * py / height - 1.0));
    // z = -1 picks the near plane; the identity model and view leave the result in eye space.
    return unproject({x, y, -1.0f}, identity(), projection, identity());
}

quaternion drag_turn(const vec3& drag_start, const vec3& drag_current) {
    const vec3 a = normalized_difference(drag_start, trackball_centre);
    const vec3 b = normalized_difference(drag_current, trackball_centre);
    // The cross product of the two unit vectors gives the turn's axis, and the angle is the acos
    // of their dot product.
    const vec3 axis = cross(a, b);
    float cosine = a.z * b.z + a.y * b.y;
    cosine += a.x * b.x;
    // Rounding can push the product of two unit vectors just past 1.
    cosine = std::clamp(cosine, -1.0f, 1.0f);
    return from_axis_angle(axis, std::acos(cosine));
}

view_camera::view_camera() { current.rotation = initial_rotation(); }

// The device size changes only when both sides are positive, so it never falls to zero.
void view_camera::set_canvas(double width, double height, std::uint32_t pixels_wide, std::uint32_t pixels_high) {
    logical_width = width;
    logical_height = height;
    if (pixels_wide > 0 && pixels_high > 0) {
        pixel_width = pixels_wide;
        pixel_height = pixels_high;
    }
}

void view_camera::set_pose(const camera_pose& pose) {
    current = pose;
    keep_within_limits();
}

void view_camera::to_start() {
    // The glide is stopped first, or its next tick would overwrite the start pose.
    stop_focus();
    current = camera_pose{};
    current.rotation = initial_rotation();
    keep_within_limits();
}

void view_camera::keep_within_limits() {
    current.zoom = clamp_zoom(current.zoom);
    // The molecule lies within one eye unit of the origin: it may reach the
    // canvas's edge but never leave the canvas.
    const std::array<float, 2> half = canvas_half_extent(pixel_width, pixel_height);
    const std::array<float, 2> drawn = drawn_pan();
    for (std::size_t i = 0; i < 2; ++i) {
        // The drawn pan may move up to half the canvas's extent over the zoom, plus one eye unit;
        // the difference is taken off the stored pan. With half = 1 and zoom 2, reach is 1.5, so a
        // drawn pan of 3 moves the stored pan back by 1.5.
        const float reach = half[i] / current.zoom + 1;
        current.pan[i] += std::clamp(drawn[i], -reach, reach) - drawn[i];
    }
}

screen_projection view_camera::projection() const {
    screen_projection p;
    p.width = pixel_width;
    p.height = pixel_height;
    p.zoom = current.zoom;
    p.pan = drawn_pan();
    p.scale_factor = scale;
    return p;
}

std::optional<vec3> view_camera::eye_point(canvas_point at) const {
    std::optional<vec3> point = cursor_to_eye(at.x, at.y, static_cast<int>(logical_width),
                                              static_cast<int>(logical_height), projection().projection());
    const std::array<float, 2> drawn = drawn_pan();
    if (point) {
        // The drawn pan is taken off and the result scaled by the zoom, undoing both, so that a
        // drag turns the same at any magnification.
        point->x = (point->x - drawn[0]) * current.zoom;
        point->y = (point->y - drawn[1]) * current.zoom;
    }
    return point;
}

bool view_camera::begin_turn(canvas_point at) {
    const std::optional<vec3> point = eye_point(at);
    if (!point) return false;
    start_rotation = current.rotation;
    drag_start = *point;
    return true;
}

void view_camera::turn_to(canvas_point at) {
    const std::optional<vec3> point = eye_point(at);
    if (!point) return;
    // Each move composes the turn from the press with the rotation at the press, not with the last
    // one, so dragging back to the press point restores the start rotation.
    current.rotation = drag_turn(drag_start, *point) * start_rotation;
    normalize(current.rotation);
}

void view_camera::begin_pan(canvas_point at) {
    pan_start_cursor = at;
    pan_start = current.pan;
}

void view_camera::pan_to(canvas_point at) {
    if (!has_canvas()) return;
    // The molecule follows the cursor: the shorter side spans 2 / zoom eye
    // units.
    const double eye_per_pixel = 2.0 / (current.zoom * std::min(logical_width, logical_height));
    // On an 800 x 600 canvas at zoom 1, a pixel is 2 / 600 eye units, so a 300-pixel drag changes
    // the pan by 1. The two axes change with opposite signs because canvas y grows downward.
    current.pan[0] = pan_start[0] - static_cast<float>((at.x - pan_start_cursor.x) * eye_per_pixel);
    current.pan[1] = pan_start[1] + static_cast<float>((at.y - pan_start_cursor.y) * eye_per_pixel);
    keep_within_limits();
}

void view_camera::zoom_at(canvas_point at, float notches) {
    if (!has_canvas()) return;
    // The point under the cursor stays where it is: it lies at
    // pan + c / zoom, with c its offset from the centre at zoom 1.
    const std::array<float, 2> half = canvas_half_extent(pixel_width, pixel_height);
    const float c[2] = {static_cast<float>(2.0 * at.x / logical_width - 1.0) * half[0],
                        static_cast<float>(1.0 - 2.0 * at.y / logical_height) * half[1]};
    const float old_zoom = current.zoom;
    current.zoom = clamp_zoom(current.zoom * std::pow(zoom_per_notch, notches));
    // With c = 1 and the zoom going from 1 to 1.2, the pan grows by 1 - 0.833 = 0.167, so the
    // cursor's point keeps its place.
    for (std::size_t i = 0; i < 2; ++i) current.pan[i] += c[i] / old_zoom - c[i] / current.zoom;
    keep_within_limits();
}

void view_camera::zoom_by(float factor) {
    stop_focus();
    // The zoom is not clamped here; keep_within_limits does that.
    current.zoom *= factor;
    keep_within_limits();
}

void view_camera::turn_about(float x, float y, float degrees) {
    stop_focus();
    constexpr float radians_per_degree = 3.14159265358979f / 180;
    current.rotation = from_axis_angle({x, y, 0}, degrees * radians_per_degree) * current.rotation;
    normalize(current.rotation);
    keep_within_limits();
}

void view_camera::start_focus(const vec3& target, float to_zoom, std::int64_t now_ms) {
    focus_from = current;
    focus_target = target;
    focus_to_zoom = to_zoom;
    focus_began = now_ms;
    focusing = true;
    // The first tick runs at once, so the pose starts moving on the same call.
    focus_tick(now_ms);
}

bool view_camera::focus_tick(std::int64_t now_ms) {
    if (!focusing) return false;
    const float t = static_cast<float>(now_ms - focus_began) / focus_move_ms;
    set_pose(focus_step(focus_from, focus_target, focus_to_zoom, ease(t)));
    // The tick that reaches t >= 1 sets the pose and still returns true; only the calls after it
    // return false.
    if (t >= 1) focusing = false;
    return true;
}

float view_camera::focus_zoom(double reach, float scale_factor) {
    // The residue spans about two fifths of the canvas's shorter side
    // (2 / zoom eye units), never less than at the start.
    constexpr double residue_share = 0.4;
    // With reach 2 and scale factor 0.1, the wanted zoom is 0.4 / 0.2 = 2. Values below 1 are
    // raised to 1 and values above maximum_zoom are lowered to it.
    const double wanted = residue_share / (reach * scale_factor);
    return static_cast<float>(std::clamp(wanted, 1.0, static_cast<double>(maximum_zoom)));
}

}  // namespace kesp
