/*
 * Implements the vector, column-major matrix and w-first quaternion helpers declared in math.hpp.
 * Every matrix routine reads and writes through the layout where element 4*c + r is row r of
 * column c, via the local `at` or direct indices. multiply, inverse and transform are the building
 * blocks that unproject chains together. rotation_matrix, ortho and look_at each start from
 * identity and overwrite only the elements they set.
 */
#include "math/math.hpp"

#include <cmath>

namespace kesp {

namespace {
// Row r, column c of the column-major storage; e.g. at(m, 0, 3) is m[12], the x translation.
float at(const mat4& m, int r, int c) { return m[4 * c + r]; }
}  // namespace

mat4 identity() {
    mat4 r;
    r[0] = r[5] = r[10] = r[15] = 1.0f;
    return r;
}

mat4 multiply(const mat4& a, const mat4& b) {
    mat4 r;
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            // Row of a times column of b, so a vector multiplied by the result is transformed by b
            // first, then by a.
            for (int k = 0; k < 4; ++k) s += at(a, row, k) * at(b, k, c);
            r[4 * c + row] = s;
        }
    }
    return r;
}

// Cofactor expansion through the six 2x2 minors of each half. With det 0 the factor inv is
// infinite and every element comes out non-finite.
mat4 inverse(const mat4& mm) {
    const auto& m = mm.m;
    // 2x2 minors of the upper and lower two rows (storage order does not
    // matter: inversion commutes with transposition).
    const float s0 = m[0] * m[5] - m[4] * m[1];
    const float s1 = m[0] * m[6] - m[4] * m[2];
    const float s2 = m[0] * m[7] - m[4] * m[3];
    const float s3 = m[1] * m[6] - m[5] * m[2];
    const float s4 = m[1] * m[7] - m[5] * m[3];
    const float s5 = m[2] * m[7] - m[6] * m[3];
    const float c5 = m[10] * m[15] - m[14] * m[11];
    const float c4 = m[9] * m[15] - m[13] * m[11];
    const float c3 = m[9] * m[14] - m[13] * m[10];
    const float c2 = m[8] * m[15] - m[12] * m[11];
    const float c1 = m[8] * m[14] - m[12] * m[10];
    const float c0 = m[8] * m[13] - m[12] * m[9];

    // For the identity, s0 = c5 = 1 and the other minors are 0, so det = 1.
    const float det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    const float inv = 1.0f / det;

    mat4 r;
    r[0] = (m[5] * c5 - m[6] * c4 + m[7] * c3) * inv;
    r[1] = (-m[1] * c5 + m[2] * c4 - m[3] * c3) * inv;
    r[2] = (m[13] * s5 - m[14] * s4 + m[15] * s3) * inv;
    r[3] = (-m[9] * s5 + m[10] * s4 - m[11] * s3) * inv;
    r[4] = (-m[4] * c5 + m[6] * c2 - m[7] * c1) * inv;
    r[5] = (m[0] * c5 - m[2] * c2 + m[3] * c1) * inv;
    r[6] = (-m[12] * s5 + m[14] * s2 - m[15] * s1) * inv;
    r[7] = (m[8] * s5 - m[10] * s2 + m[11] * s1) * inv;
    r[8] = (m[4] * c4 - m[5] * c2 + m[7] * c0) * inv;
    r[9] = (-m[0] * c4 + m[1] * c2 - m[3] * c0) * inv;
    r[10] = (m[12] * s4 - m[13] * s2 + m[15] * s0) * inv;
    r[11] = (-m[8] * s4 + m[9] * s2 - m[11] * s0) * inv;
    r[12] = (-m[4] * c3 + m[5] * c1 - m[6] * c0) * inv;
    r[13] = (m[0] * c3 - m[1] * c1 + m[2] * c0) * inv;
    r[14] = (-m[12] * s3 + m[13] * s1 - m[14] * s0) * inv;
    r[15] = (m[8] * s3 - m[9] * s1 + m[10] * s0) * inv;
    return r;
}

vec4 transform(const mat4& m, const vec4& v) {
    // With w = 1 the translation column (elements 12..14) is added in; with w = 0 it drops out, as
    // for a direction.
    auto row = [&](int r) {
        return at(m, r, 0) * v.x + at(m, r, 1) * v.y + at(m, r, 2) * v.z + at(m, r, 3) * v.w;
    };
    return {row(0), row(1), row(2), row(3)};
}

// Expects a unit quaternion and does not normalise it. Example: a turn of 90 degrees about z has w
// = z = 0.7071, giving r[0] = 0 and r[1] = 1, so the x axis maps onto y.
mat4 rotation_matrix(const quaternion& q) {
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    mat4 r = identity();
    r[0] = 1 - 2 * (y * y + z * z);
    r[1] = 2 * (x * y + w * z);
    r[2] = 2 * (x * z - w * y);
    r[4] = 2 * (x * y - w * z);
    r[5] = 1 - 2 * (x * x + z * z);
    r[6] = 2 * (y * z + w * x);
    r[8] = 2 * (x * z + w * y);
    r[9] = 2 * (y * z - w * x);
    r[10] = 1 - 2 * (x * x + y * y);
    return r;
}

// With n = 1 and f = 5: m[10] = 0.5 and m[14] = -1.5, so depth 1 maps to -1 and depth 5 maps to
// +1.
mat4 ortho(float l, float r, float b, float t, float n, float f) {
    mat4 m = identity();
    m[0] = 2 / (r - l);
    m[5] = 2 / (t - b);
    m[10] = 2 / (f - n);
    m[12] = -(r + l) / (r - l);
    m[13] = -(t + b) / (t - b);
    m[14] = -(f + n) / (f - n);
    return m;
}

mat4 look_at(const vec3& centre, const vec3& eye, const vec3& up) {
    // The eye-space z axis points from centre towards the eye.
    const vec3 z = normalized_difference(eye, centre);
    vec3 x = cross(up, z);
    // up must not be parallel to eye - centre; otherwise the cross product has length 0 and the
    // division yields non-finite values.
    const float len = std::sqrt(dot(x, x));
    x = {x.x / len, x.y / len, x.z / len};
    const vec3 y = cross(z, x);
    mat4 m = identity();
    m[0] = x.x; m[4] = x.y; m[8] = x.z;
    m[1] = y.x; m[5] = y.y; m[9] = y.z;
    m[2] = z.x; m[6] = z.y; m[10] = z.z;
    // Each axis's dot product with the eye is negated, so the eye itself lands at the origin.
    m[12] = -dot(x, eye);
    m[13] = -dot(y, eye);
    m[14] = -dot(z, eye);
    return m;
}

vec3 unproject(const vec3& p, const mat4& first, const mat4& projection, const mat4& last) {
    // The combined chain last x projection x first; its inverse maps p back through all three
    // stages.
    const mat4 m = multiply(multiply(last, projection), first);
    const vec4 q = transform(inverse(m), {p.x, p.y, p.z, 1.0f});
    // Undoes the homogeneous divide; for affine and orthographic chains q.w is 1.
    const float s = 1.0f / q.w;
    return {q.x * s, q.y * s, q.z * s};
}

// angle is in radians; axis must be unit length for the result to be a unit quaternion.
quaternion from_axis_angle(const vec3& axis, float angle) {
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    return {std::cos(half), s * axis.x, s * axis.y, s * axis.z};
}

quaternion operator*(const quaternion& a, const quaternion& b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z,
            a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x};
}

// A zero quaternion has len 0 and would produce non-finite components.
void normalize(quaternion& q) {
    const float len = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    q.w /= len;
    q.x /= len;
    q.y /= len;
    q.z /= len;
}

// Unit vector pointing from b to a; equal points give len 0.
vec3 normalized_difference(const vec3& a, const vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
    return {dx / len, dy / len, dz / len};
}

// The dot product of (a1 - a0) and (b1 - b0), computed without building either difference vector.
float dot_of_differences(const vec3& a1, const vec3& a0, const vec3& b1, const vec3& b0) {
    return (a1.x - a0.x) * (b1.x - b0.x) + (a1.y - a0.y) * (b1.y - b0.y) + (a1.z - a0.z) * (b1.z - b0.z);
}

vec3 cross(const vec3& a, const vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float dot(const vec3& a, const vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace kesp
