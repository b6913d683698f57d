/*
 * Maps cursor pixels to eye-space points on the near plane, and turns two such points into a
 * trackball rotation about trackball_centre.
 */
#include "viewer/trackball.hpp"

#include <algorithm>
#include <cmath>

namespace kesp {

std::optional<vec3> cursor_to_eye(double px, double py, int width, int height, const mat4& projection) {
    if (width <= 0 || height <= 0) return std::nullopt;
    // Pixels become normalized device coordinates with y flipped: px 0 maps to x = -1, px = width
    // maps to x = 1, and py 0 maps to y = 1.
    const float x = static_cast<float>(2.0 * px / width - 1.0);
    const float y = static_cast<float>(-(2.0 * py / height - 1.0));
    return unproject({x, y, -1.0f}, identity(), projection, identity());
}

quaternion drag_turn(const vec3& drag_start, const vec3& drag_current) {
    const vec3 a = normalized_difference(drag_start, trackball_centre);
    const vec3 b = normalized_difference(drag_current, trackball_centre);
    const vec3 axis = cross(a, b);
    float cosine = a.z * b.z + a.y * b.y;
    cosine += a.x * b.x;
    // Rounding can push the product of two unit vectors just past 1.
    cosine = std::clamp(cosine, -1.0f, 1.0f);
    return from_axis_angle(axis, std::acos(cosine));
}

}  // namespace kesp
