#pragma once
// Where the viewer's camera stands: the rotation, the zoom, the pan and the
// point the molecule turns about. Plain C++, no Qt.

#include <array>

#include "math/math.hpp"

namespace kesp {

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

}  // namespace kesp
