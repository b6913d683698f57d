#pragma once
// Single-precision vectors, column-major 4x4 matrices and w-first
// quaternions for the camera and the render passes. Eye space: x right,
// y up, z into the screen.

#include <array>

namespace kesp {

struct vec3 {
    float x = 0, y = 0, z = 0;
};

struct vec4 {
    float x = 0, y = 0, z = 0, w = 0;
};

// Element 4*c + r is row r of column c; goes to glUniformMatrix4fv untransposed.
struct mat4 {
    std::array<float, 16> m{};
    float& operator[](int i) { return m[static_cast<std::size_t>(i)]; }
    float operator[](int i) const { return m[static_cast<std::size_t>(i)]; }
    const float* data() const { return m.data(); }
};

struct quaternion {
    float w = 1, x = 0, y = 0, z = 0;
};

mat4 identity();
mat4 multiply(const mat4& a, const mat4& b);
mat4 inverse(const mat4& m);
vec4 transform(const mat4& m, const vec4& v);
mat4 rotation_matrix(const quaternion& q);
// Maps eye depth near to -1 and far to +1 (element 10 is positive).
mat4 ortho(float left, float right, float bottom, float top, float near_plane, float far_plane);
mat4 look_at(const vec3& centre, const vec3& eye, const vec3& up);
vec3 unproject(const vec3& p, const mat4& first, const mat4& projection, const mat4& last);

quaternion from_axis_angle(const vec3& axis, float angle);
quaternion operator*(const quaternion& a, const quaternion& b);  // Hamilton product: b first, then a
void normalize(quaternion& q);

vec3 normalized_difference(const vec3& a, const vec3& b);
float dot_of_differences(const vec3& a1, const vec3& a0, const vec3& b1, const vec3& b0);
vec3 cross(const vec3& a, const vec3& b);
float dot(const vec3& a, const vec3& b);

}  // namespace kesp
