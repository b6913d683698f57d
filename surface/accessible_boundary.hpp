#pragma once
// Exact points on the boundary of a union of balls (the atoms grown by the
// probe radius): where the probe's centre can go begins there. A boundary
// point lies on one sphere, on the circle where two meet, or at a point where
// three meet, and in no other ball.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace kesp::surface_detail {

struct point3 {
    double x = 0, y = 0, z = 0;
};
inline point3 operator+(const point3& a, const point3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline point3 operator-(const point3& a, const point3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline point3 operator*(double s, const point3& a) { return {s * a.x, s * a.y, s * a.z}; }
inline double dot(const point3& a, const point3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline point3 cross(const point3& a, const point3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

struct ball {
    point3 centre;
    double radius = 0;
};

enum class feature_kind : std::uint8_t { sphere, circle, vertex };

// A boundary point and the feature it lies on: ball a's sphere, the circle of
// balls a and b, or a vertex (the point itself).
struct boundary_point {
    point3 at;
    feature_kind kind = feature_kind::sphere;
    std::uint32_t a = 0, b = 0;
};

// Within this of a sphere counts as on it, not inside.
inline constexpr double boundary_tolerance = 1e-5;

// The nearest boundary point to `x` within `reach` among the features of
// the balls `near` (indices into `balls`), checked against the balls
// `blockers`; x should lie inside the union. Exact when every ball whose
// sphere passes within `reach` of x is in `near` and every ball reaching
// within `reach` of x is in `blockers`.
std::optional<boundary_point> nearest_boundary_point(const point3& x, std::span<const ball> balls,
                                                     std::span<const std::uint32_t> near,
                                                     std::span<const std::uint32_t> blockers, double reach);

// The point of the feature of `seed` (its whole sphere or circle) nearest
// to `x`; the vertex itself for a vertex. It may lie inside another ball.
point3 nearest_on_feature(const boundary_point& seed, const point3& x, std::span<const ball> balls);

// Where two or three spheres meet: the point of the circle of balls a and b
// nearest to `x`, or (with c) the nearer of the two points where the three
// meet. None when they do not meet.
std::optional<point3> meeting_point(std::span<const ball> balls, std::uint32_t a, std::uint32_t b,
                                    std::optional<std::uint32_t> c, const point3& x);

// Whether `q` lies inside none of the balls `others` but those of its feature.
bool outside_all(const point3& q, const boundary_point& feature, std::span<const ball> balls,
                 std::span<const std::uint32_t> others);

// The slow definition, for tests: the distance from `x` to the boundary of
// the union of all `balls`, 0 outside the union; every sphere, circle and
// vertex is tried.
double distance_to_boundary(const point3& x, std::span<const ball> balls);

}  // namespace kesp::surface_detail
