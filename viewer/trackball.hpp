#pragma once
// The viewer's trackball: cursor pixels become points on the near plane in
// eye space, and a drag turns the molecule about a centre half an eye unit
// behind that plane.

#include <optional>

#include "math/math.hpp"

namespace kesp {

inline constexpr vec3 trackball_centre{0.0f, 0.0f, 1.5f};

// Eye-space point on the near plane under the cursor at (px, py) of a widget
// width x height in logical pixels. An empty widget maps nothing.
std::optional<vec3> cursor_to_eye(double px, double py, int width, int height, const mat4& projection);

// Turn from the press point to the current point. The axis keeps the length
// sin(theta), so small drags start slowly; equal points give the identity.
quaternion drag_turn(const vec3& drag_start, const vec3& drag_current);

}  // namespace kesp
