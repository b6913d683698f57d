// Worked values of the vector, matrix and quaternion operations.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "math/math.hpp"

namespace kesp {
namespace {

// Results go through a handful of float operations on values near 1, so a
// few float epsilons of absolute error is the rounding budget.
constexpr float tolerance = 1e-5f;

void expect_near(const vec3& a, const vec3& b) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

void expect_near(const mat4& a, const mat4& b, float eps = tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a[i], b[i], eps) << "element " << i;
}

vec3 apply(const mat4& m, const vec3& p) {
    const vec4 r = transform(m, {p.x, p.y, p.z, 1});
    return {r.x / r.w, r.y / r.w, r.z / r.w};
}

mat4 from_rows(std::initializer_list<float> rows) {
    mat4 m;
    int i = 0;
    for (float v : rows) {
        m[4 * (i % 4) + i / 4] = v;  // row i/4, column i%4
        ++i;
    }
    return m;
}

TEST(math, identity_and_multiply) {
    const mat4 i = identity();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(i[k], k % 5 == 0 ? 1.0f : 0.0f);
    const mat4 a = from_rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const mat4 b = from_rows({0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1});
    // Row r of A times column c of B, stored column-major.
    expect_near(multiply(a, b), from_rows({2, 1, 6, 4, 6, 5, 14, 8, 10, 9, 22, 12, 14, 13, 30, 16}));
    // (A B) v = A (B v)
    const vec4 v{1, -2, 3, 1};
    const vec4 left = transform(multiply(a, b), v);
    const vec4 bv = transform(b, v);
    const vec4 right = transform(a, bv);
    EXPECT_FLOAT_EQ(left.x, right.x);
    EXPECT_FLOAT_EQ(left.y, right.y);
    EXPECT_FLOAT_EQ(left.z, right.z);
    EXPECT_FLOAT_EQ(left.w, right.w);
    // Translation lives in elements 12-14.
    mat4 t = identity();
    t[12] = 5;
    t[13] = -1;
    expect_near(apply(t, {1, 1, 1}), {6, 0, 1});
}

TEST(math, rotation_matrix) {
    expect_near(rotation_matrix({1, 0, 0, 0}), identity());
    const float c = std::cos(std::numbers::pi_v<float> / 4);
    const float s = std::sin(std::numbers::pi_v<float> / 4);
    // A quarter turn about z (right-hand rule) turns x into y and y into -x.
    const mat4 r = rotation_matrix({c, 0, 0, s});
    expect_near(apply(r, {1, 0, 0}), {0, 1, 0});
    expect_near(apply(r, {0, 1, 0}), {-1, 0, 0});
    expect_near(apply(r, {0, 0, 1}), {0, 0, 1});
    // About x: y into z.
    expect_near(apply(rotation_matrix({c, s, 0, 0}), {0, 1, 0}), {0, 0, 1});
    // About y: z into x.
    expect_near(apply(rotation_matrix({c, 0, s, 0}), {0, 0, 1}), {1, 0, 0});
}

TEST(math, ortho_maps_near_to_minus_one_and_far_to_plus_one) {
    const mat4 m = ortho(-1, 1, -1, 1, 1, 3);
    expect_near(apply(m, {0, 0, 1}), {0, 0, -1});
    expect_near(apply(m, {0, 0, 3}), {0, 0, 1});
    EXPECT_GT(m[10], 0.0f);
    const mat4 skew = ortho(2, 6, -4, 0, 0, 10);
    expect_near(apply(skew, {2, -4, 0}), {-1, -1, -1});
    expect_near(apply(skew, {6, 0, 10}), {1, 1, 1});
}

TEST(math, look_at) {
    mat4 translation = identity();
    translation[14] = -2;
    expect_near(look_at({0, 0, 0}, {0, 0, 2}, {0, 1, 0}), translation);
    // The eye goes to the origin, the centre to (0, 0, -distance).
    const vec3 centre{1, 2, 3}, eye{4, -2, 3};
    const mat4 v = look_at(centre, eye, {0, 0, 1});
    expect_near(apply(v, eye), {0, 0, 0});
    expect_near(apply(v, centre), {0, 0, -5});
}

TEST(math, unproject_inverts_the_projection) {
    for (float a : {1.0f, 1.5f, 0.25f}) {
        for (float f : {2.0f, 10.0f, 1000.0f}) {
            for (vec3 p : {vec3{0.5f, -0.25f, -1}, vec3{-1, 1, -1}, vec3{0, 0, -1}}) {
                expect_near(unproject(p, identity(), ortho(-a, a, -1, 1, 1, f), identity()), {a * p.x, p.y, 1});
            }
        }
    }
}

TEST(math, inverse_times_matrix_is_identity) {
    const mat4 cases[] = {
        from_rows({2, 0, 0, 1, 0, 3, 0, -2, 0, 0, 4, 5, 0, 0, 0, 1}),
        from_rows({1, 2, 0, -1, 3, 1, 4, 2, 0, -2, 1, 1, 5, 0, 2, 3}),
        from_rows({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}),  // a permutation
        multiply(rotation_matrix({0.5f, 0.5f, 0.5f, 0.5f}), ortho(-3, 2, -1, 4, 0.5f, 9)),
    };
    for (const mat4& m : cases) {
        expect_near(multiply(inverse(m), m), identity());
        expect_near(multiply(m, inverse(m)), identity());
    }
}

TEST(math, quaternions) {
    const quaternion q = from_axis_angle({0, 0, 0}, 0);
    EXPECT_EQ(q.w, 1.0f);
    EXPECT_EQ(q.x, 0.0f);
    EXPECT_EQ(q.y, 0.0f);
    EXPECT_EQ(q.z, 0.0f);

    const float half_pi = std::numbers::pi_v<float> / 2;
    const quaternion about_x = from_axis_angle({1, 0, 0}, half_pi);
    const quaternion about_z = from_axis_angle({0, 0, 1}, half_pi);
    // a * b applies b first: z-turn then x-turn takes x to y, then y to z.
    expect_near(apply(rotation_matrix(about_x * about_z), {1, 0, 0}), {0, 0, 1});
    // The other order: x stays under the x-turn, then the z-turn takes it to y.
    expect_near(apply(rotation_matrix(about_z * about_x), {1, 0, 0}), {0, 1, 0});
    // Matches composing the matrices.
    expect_near(rotation_matrix(about_x * about_z), multiply(rotation_matrix(about_x), rotation_matrix(about_z)));

    quaternion n{2, 0, 0, 0};
    normalize(n);
    EXPECT_FLOAT_EQ(n.w, 1.0f);
    quaternion m{1, 1, 1, 1};
    normalize(m);
    EXPECT_FLOAT_EQ(m.w * m.w + m.x * m.x + m.y * m.y + m.z * m.z, 1.0f);
    EXPECT_FLOAT_EQ(m.x, 0.5f);
}

TEST(math, vector_helpers) {
    expect_near(normalized_difference({4, 6, 3}, {1, 2, 3}), {0.6f, 0.8f, 0});
    EXPECT_FLOAT_EQ(dot_of_differences({2, 3, 4}, {1, 1, 1}, {0, 5, -1}, {1, 2, 0}), 1 * -1 + 2 * 3 + 3 * -1);
    expect_near(cross({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
    expect_near(cross({0, 1, 0}, {1, 0, 0}), {0, 0, -1});
    EXPECT_FLOAT_EQ(dot({1, 2, 3}, {4, -5, 6}), 12.0f);
}

}  // namespace
}  // namespace kesp
