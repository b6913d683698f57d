#pragma once
// The camera the viewer starts with, and how a frame places the molecule
// on its canvas.

#include <array>
#include <cstdint>

#include "math/math.hpp"

namespace kesp {

// -45 degrees about (0.818272, -0.505726, 0.273262): the molecule is first
// seen from a corner rather than along a coordinate axis.
quaternion initial_rotation();

// How far the wheel may zoom: from a fifth of the start size to a hundred
// times it.
inline constexpr float minimum_zoom = 0.2f;
inline constexpr float maximum_zoom = 100.0f;
// The zoom within its limits: the one place they are applied.
float clamp_zoom(float zoom);

struct camera_pose {
    quaternion rotation;
    float zoom = 1;
    // The eye-space point at the canvas's centre, as if the molecule turned
    // about its own centre.
    std::array<float, 2> pan{0, 0};
    // The point the molecule turns about, in file units relative to the
    // molecule's centre (where the geometry puts its origin).
    vec3 centre{};
};

// The pan the renderer draws with: turning about `centre` instead of the
// molecule's centre moves the picture by the centre's image.
std::array<float, 2> renderer_pan(const camera_pose& pose, float scale_factor);

// The pose that shows the same picture of the same atoms after the
// molecule's frame changed (other atoms shown): the old centre and scale
// factor, then the new ones, in file coordinates.
camera_pose same_picture(const camera_pose& pose, const vec3& old_frame_centre, float old_scale,
                         const vec3& new_frame_centre, float new_scale);

// A step of the move that brings `target` (relative to the molecule's
// centre) to the canvas's centre and the zoom to `to_zoom`, at `progress`
// 0..1 (eased by the caller): the target's image glides straight towards
// the centre while the zoom grows evenly on a log scale, and the molecule
// turns about the target from then on.
camera_pose focus_step(const camera_pose& from, const vec3& target, float to_zoom, float progress);

// Smooth start and end, 0 and 1 at the ends.
float ease(float t);

// Half the canvas's extent in eye units at zoom 1: the shorter side spans
// -1..1. A zero edge counts as one pixel.
std::array<float, 2> canvas_half_extent(std::uint32_t width, std::uint32_t height);

// The view's translation after `rotation` (a rotation matrix): how every
// pass, on screen or into the bake's maps, places the molecule.
mat4 placed_model_view(const mat4& rotation, const vec3& translation);

// How a frame places the molecule on a canvas of width x height pixels: a
// point p of the molecule (relative to its centre) lies at eye = rotation x
// p x scale_factor + view_translation, seen through an orthographic
// projection magnified by `zoom` about the eye-space point `pan`, which
// becomes the canvas's centre. Frames, picking, culling and the viewer's
// trackball all place the molecule through this.
struct screen_projection {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    float zoom = 1;
    std::array<float, 2> pan{0, 0};
    float scale_factor = 1;
    vec3 view_translation{};

    // The near plane lies 1 eye unit away, the far plane 5 beyond the
    // molecule's diagonal (2 / scale_factor), so the farthest atom keeps
    // room. Zoom 1 about (0, 0) gives the start projection bit for bit.
    mat4 projection() const;
    // The view's translation after `rotation` (a rotation matrix).
    mat4 model_view(const mat4& rotation) const;
};

}  // namespace kesp
