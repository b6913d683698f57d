#pragma once
// The light directions of the ambient-occlusion bake and the camera and depth
// range of one bake pass. Plain arithmetic, no GL.

#include <array>
#include <cstddef>

#include "math/math.hpp"

namespace kesp {

inline constexpr std::size_t ao_direction_count = 162;

// Vertices of an icosahedron refined twice: the 12 base vertices, then the
// 30 first-level and the 120 second-level edge midpoints, each normalised.
// Symmetric about the origin, so every normal faces exactly half of them
// (hence the atlas program's step of 1/81).
const std::array<vec3, ao_direction_count>& ao_directions();

struct bake_camera {
    vec3 side;  // s: view x
    vec3 up;    // u: view y
};

// s = d x (1,0,0), or d x (0,1,0) when that is too short (d = (+-1,0,0));
// u = d x s; both normalised.
bake_camera bake_camera_for(const vec3& d);

// The view from direction d towards the origin: rows s, u, d.
mat4 bake_view(const vec3& d);

struct depth_range {
    float near_plane;
    float far_plane;
};

// Depth range of the bake's projection for a molecule drawn at eye depth
// view_z (view_translation.z; its atoms lie within view_z - 2 .. view_z).
// 1..601 whenever every atom lies inside; otherwise a range of the same
// width centred on the molecule, so wide molecules still reach the shadow map.
depth_range bake_depth_range(float view_z);

mat4 bake_projection(float view_z);

}  // namespace kesp
