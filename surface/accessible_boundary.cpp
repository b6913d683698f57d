/*
 * Finds exact points on the boundary of a union of balls by trying three kinds of feature: the
 * nearest point of a sphere, the nearest point of a circle where two spheres meet, and the points
 * where three meet. nearest_boundary_point visits spheres in order of their distance from the
 * query point and stops at spheres, pairs and triples lying further than the best candidate so
 * far. A candidate counts only if outside_all finds it in none of the blocking balls.
 * distance_to_boundary runs the same search with every ball as both candidate and blocker.
 */
#include "surface/accessible_boundary.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kesp::surface_detail {

namespace {

double length(const point3& a) { return std::sqrt(dot(a, a)); }

// The circle where spheres a and b meet: centre, unit axis, radius.
struct circle {
    point3 centre, axis;
    double radius;
};

std::optional<circle> circle_of(const ball& a, const ball& b) {
    const point3 d = b.centre - a.centre;
    const double dist = length(d);
    // Coincident centres, spheres apart (dist ≥ ra + rb) or one inside the other (dist ≤ |ra −
    // rb|) give no circle; the negated first test also rejects a NaN distance.
    if (!(dist > 1e-9) || dist >= a.radius + b.radius || dist <= std::abs(a.radius - b.radius)) return std::nullopt;
    const point3 axis = (1 / dist) * d;
    // t is how far along the axis from a's centre the circle's plane lies: radii 2 and 2 with
    // centres 2 apart give t = (4 + 4 − 4) / 4 = 1 and a radius of √(4 − 1) = √3.
    const double t = (dist * dist + a.radius * a.radius - b.radius * b.radius) / (2 * dist);
    const double r2 = a.radius * a.radius - t * t;
    if (!(r2 > 0)) return std::nullopt;
    return circle{a.centre + t * axis, axis, std::sqrt(r2)};
}

point3 nearest_on_circle(const circle& c, const point3& x) {
    const point3 w = x - c.centre;
    // Projecting x onto the circle's plane and scaling that direction to the radius gives the
    // nearest point.
    point3 radial = w - dot(w, c.axis) * c.axis;
    double len = length(radial);
    if (!(len > 1e-12)) {
        // On the axis every point of the circle is as near: any will do.
        radial = cross(c.axis, std::abs(c.axis.x) < 0.9 ? point3{1, 0, 0} : point3{0, 1, 0});
        len = length(radial);
    }
    return c.centre + (c.radius / len) * radial;
}

point3 nearest_on_sphere(const ball& b, const point3& x) {
    const point3 w = x - b.centre;
    const double len = length(w);
    // A point at the centre is equally near the whole sphere, so the point along +x is returned.
    if (!(len > 1e-12)) return b.centre + point3{b.radius, 0, 0};
    return b.centre + (b.radius / len) * w;
}

// The (up to two) points where three spheres meet.
int vertices_of(const ball& a, const ball& b, const ball& c, point3 out[2]) {
    const point3 e1 = b.centre - a.centre, e2 = c.centre - a.centre;
    const point3 n = cross(e1, e2);
    const double nn = dot(n, n);
    // Collinear centres leave n zero: the three spheres then share a circle or nothing, and no
    // vertex is returned.
    if (!(nn > 1e-12)) return 0;
    // y = s e1 + t e2 + u n, relative to a's centre, on the planes of the
    // two circles and then on sphere a.
    const double r1 = 0.5 * (dot(e1, e1) + a.radius * a.radius - b.radius * b.radius);
    const double r2 = 0.5 * (dot(e2, e2) + a.radius * a.radius - c.radius * c.radius);
    const double g11 = dot(e1, e1), g12 = dot(e1, e2), g22 = dot(e2, e2);
    const double det = g11 * g22 - g12 * g12;
    if (!(std::abs(det) > 1e-18)) return 0;
    // Subtracting b's and c's sphere equations from a's gives dot(y, e1) = r1 and dot(y, e2) = r2;
    // Cramer's rule on the Gram matrix of e1 and e2 solves these for s and t.
    const double s = (r1 * g22 - r2 * g12) / det, t = (r2 * g11 - r1 * g12) / det;
    const point3 base = s * e1 + t * e2;
    // n is perpendicular to e1 and e2, so |base + u n|² = |base|² + u² nn, and setting it to a's
    // radius squared gives u².
    const double u2 = (a.radius * a.radius - dot(base, base)) / nn;
    if (!(u2 >= 0)) return 0;
    const double u = std::sqrt(u2);
    out[0] = a.centre + base + u * n;
    out[1] = a.centre + base - u * n;
    // When the spheres just touch, u is 0 and both points coincide; the count is still 2.
    return 2;
}

bool inside(const point3& q, const ball& b) {
    const point3 w = q - b.centre;
    // Shrinking the radius by boundary_tolerance makes points on or just inside a sphere count as
    // outside it, so a feature's own spheres don't block it; a ball no larger than the tolerance
    // contains nothing.
    const double r = b.radius - boundary_tolerance;
    return r > 0 && dot(w, w) < r * r;
}

}  // namespace

bool outside_all(const point3& q, const boundary_point& feature, std::span<const ball> balls,
                 std::span<const std::uint32_t> others) {
    for (const std::uint32_t k : others) {
        // A sphere feature skips ball a and a circle skips a and b, since its point lies on those
        // spheres; a vertex skips none and clears its own three balls only through the tolerance
        // in inside.
        if (feature.kind != feature_kind::vertex && (k == feature.a || (feature.kind == feature_kind::circle && k == feature.b)))
            continue;
        if (inside(q, balls[k])) return false;
    }
    return true;
}

std::optional<point3> meeting_point(std::span<const ball> balls, std::uint32_t a, std::uint32_t b,
                                    std::optional<std::uint32_t> c, const point3& x) {
    if (!c) {
        const auto circle = circle_of(balls[a], balls[b]);
        if (!circle) return std::nullopt;
        return nearest_on_circle(*circle, x);
    }
    point3 v[2];
    if (vertices_of(balls[a], balls[b], balls[*c], v) == 0) return std::nullopt;
    // Ties go to the first point.
    return dot(v[0] - x, v[0] - x) <= dot(v[1] - x, v[1] - x) ? v[0] : v[1];
}

point3 nearest_on_feature(const boundary_point& seed, const point3& x, std::span<const ball> balls) {
    switch (seed.kind) {
    case feature_kind::sphere:
        return nearest_on_sphere(balls[seed.a], x);
    case feature_kind::circle:
        if (const auto c = circle_of(balls[seed.a], balls[seed.b])) return nearest_on_circle(*c, x);
        // If circle_of finds no circle, the seed's own point is returned, as for a vertex.
        return seed.at;
    case feature_kind::vertex:
        break;
    }
    return seed.at;
}

std::optional<boundary_point> nearest_boundary_point(const point3& x, std::span<const ball> balls,
                                                     std::span<const std::uint32_t> near,
                                                     std::span<const std::uint32_t> blockers, double reach) {
    std::optional<boundary_point> best;
    // Starting the bound at reach² rejects any candidate further than reach; a candidate at
    // exactly the best distance replaces the earlier one.
    double best_d2 = reach * reach;
    auto consider = [&](const boundary_point& candidate) {
        const point3 w = candidate.at - x;
        const double d2 = dot(w, w);
        if (d2 > best_d2) return;
        if (!outside_all(candidate.at, candidate, balls, blockers)) return;
        best_d2 = d2;
        best = candidate;
    };
    // Every point of a sphere lies at least its offset from x, and so do
    // the circles and vertices on it: spheres in order of their offsets, the
    // search stops where the offset passes the nearest point found.
    thread_local std::vector<std::pair<double, std::uint32_t>> order;
    order.clear();
    for (const std::uint32_t k : near) {
        const point3 w = x - balls[k].centre;
        // |‖x − centre‖ − radius| is the distance from x to that sphere, inside or out.
        order.push_back({std::abs(std::sqrt(dot(w, w)) - balls[k].radius), k});
    }
    std::sort(order.begin(), order.end());
    // order is sorted, so once beyond(i) holds it holds for every later index, which is why each
    // loop below may stop there.
    auto beyond = [&](std::size_t i) { return order[i].first * order[i].first > best_d2; };
    for (std::size_t i = 0; i < order.size() && !beyond(i); ++i) {
        const std::uint32_t a = order[i].second;
        consider({nearest_on_sphere(balls[a], x), feature_kind::sphere, a, a});
    }
    // Each pair i < j and each triple i < j < k is tried once; a vertex is recorded with its first
    // two balls, and being a vertex it is checked against every blocker.
    for (std::size_t j = 1; j < order.size() && !beyond(j); ++j)
        for (std::size_t i = 0; i < j; ++i) {
            const std::uint32_t a = order[i].second, b = order[j].second;
            const auto c = circle_of(balls[a], balls[b]);
            if (!c) continue;
            const point3 on_circle = nearest_on_circle(*c, x);
            consider({on_circle, feature_kind::circle, a, b});
            // Where a third sphere meets the circle is no nearer than the
            // circle's nearest point.
            if (dot(on_circle - x, on_circle - x) > best_d2) continue;
            for (std::size_t k = j + 1; k < order.size() && !beyond(k); ++k) {
                point3 v[2];
                const int count = vertices_of(balls[a], balls[b], balls[order[k].second], v);
                for (int m = 0; m < count; ++m) consider({v[m], feature_kind::vertex, a, b});
            }
        }
    return best;
}

double distance_to_boundary(const point3& x, std::span<const ball> balls) {
    std::vector<std::uint32_t> all(balls.size());
    bool in_union = false;
    for (std::uint32_t i = 0; i < balls.size(); ++i) {
        all[i] = i;
        in_union = in_union || inside(x, balls[i]);
    }
    // A point in no ball, allowing the tolerance, lies outside the union: distance 0.
    if (!in_union) return 0;
    // This reach squared overflows to infinity, so no candidate is cut off by distance.
    const auto found = nearest_boundary_point(x, balls, all, all, std::numeric_limits<double>::max() / 4);
    // Infinity means every candidate lay inside some ball.
    return found ? length(found->at - x) : std::numeric_limits<double>::infinity();
}

}  // namespace kesp::surface_detail
