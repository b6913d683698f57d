#include "math/camera.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kesp {

quaternion initial_rotation() {
    // Double-precision cosine and sine, stored as floats, then the float sine
    // times each axis component.
    const double half = -std::numbers::pi / 8.0;
    const float c = static_cast<float>(std::cos(half));
    const float s = static_cast<float>(std::sin(half));
    return {c, s * 0.818272f, s * -0.505726f, s * 0.273262f};
}

float clamp_zoom(float zoom) { return std::clamp(zoom, minimum_zoom, maximum_zoom); }

std::array<float, 2> canvas_half_extent(std::uint32_t width, std::uint32_t height) {
    const auto w = static_cast<float>(width == 0 ? 1 : width);
    const auto h = static_cast<float>(height == 0 ? 1 : height);
    return w >= h ? std::array<float, 2>{w / h, 1} : std::array<float, 2>{1, h / w};
}

mat4 screen_projection::projection() const {
    constexpr float near_plane = 1.0f;
    constexpr float far_plane_margin = 5.0f;
    const float far_plane = 2 / scale_factor + far_plane_margin;
    const std::array<float, 2> half = canvas_half_extent(width, height);
    return ortho(pan[0] - half[0] / zoom, pan[0] + half[0] / zoom, pan[1] - half[1] / zoom, pan[1] + half[1] / zoom,
                 near_plane, far_plane);
}

mat4 placed_model_view(const mat4& rotation, const vec3& translation) {
    mat4 t = identity();
    t[12] = translation.x;
    t[13] = translation.y;
    t[14] = translation.z;
    return multiply(t, rotation);
}

mat4 screen_projection::model_view(const mat4& rotation) const { return placed_model_view(rotation, view_translation); }

namespace {

// The rotation's image of v, x and y only.
std::array<float, 2> turned_xy(const quaternion& q, const vec3& v) {
    const mat4 r = rotation_matrix(q);
    return {r[0] * v.x + r[4] * v.y + r[8] * v.z, r[1] * v.x + r[5] * v.y + r[9] * v.z};
}

}  // namespace

std::array<float, 2> renderer_pan(const camera_pose& pose, float scale_factor) {
    const auto offset = turned_xy(pose.rotation, pose.centre);
    return {pose.pan[0] + offset[0] * scale_factor, pose.pan[1] + offset[1] * scale_factor};
}

camera_pose same_picture(const camera_pose& pose, const vec3& old_frame_centre, float old_scale,
                         const vec3& new_frame_centre, float new_scale) {
    // A point p appears at (R (p - c) s - pan) * zoom on the canvas, with c
    // the frame's centre and pan the renderer's; keep that for every p:
    // zoom' s' = zoom s, and pan' = (zoom pan + zoom s R (c - c')) / zoom'.
    camera_pose next = pose;
    next.zoom = pose.zoom * old_scale / new_scale;
    const std::array<float, 2> old_pan = renderer_pan(pose, old_scale);
    const vec3 shift{new_frame_centre.x - old_frame_centre.x, new_frame_centre.y - old_frame_centre.y,
                     new_frame_centre.z - old_frame_centre.z};
    const auto moved = turned_xy(pose.rotation, shift);
    // The turning point stays where it is in the file.
    next.centre = {pose.centre.x - shift.x, pose.centre.y - shift.y, pose.centre.z - shift.z};
    const auto offset = turned_xy(next.rotation, next.centre);
    for (int i = 0; i < 2; ++i) {
        const float renderer = (pose.zoom * old_pan[static_cast<std::size_t>(i)] +
                                -pose.zoom * old_scale * moved[static_cast<std::size_t>(i)]) /
                               next.zoom;
        next.pan[static_cast<std::size_t>(i)] = renderer - offset[static_cast<std::size_t>(i)] * new_scale;
    }
    return next;
}

camera_pose focus_step(const camera_pose& from, const vec3& target, float to_zoom, float progress) {
    const float e = std::clamp(progress, 0.0f, 1.0f);
    camera_pose step = from;
    step.zoom = std::exp(std::log(from.zoom) * (1 - e) + std::log(to_zoom) * e);
    // The target's offset from the canvas's centre, R (t - c) s - pan, is
    // (1 - e) of where it began on the canvas, so in eye units it shrinks
    // by w; centre and pan follow it there.
    const float w = (1 - e) * from.zoom / step.zoom;
    step.centre = {target.x + (from.centre.x - target.x) * w, target.y + (from.centre.y - target.y) * w,
                   target.z + (from.centre.z - target.z) * w};
    step.pan = {from.pan[0] * w, from.pan[1] * w};
    return step;
}

float ease(float t) {
    t = std::clamp(t, 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

}  // namespace kesp
