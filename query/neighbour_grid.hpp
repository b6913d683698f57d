#pragma once
// Points sorted into cubic cells of a dense grid over their bounding box,
// for finding the points near a place in time independent of their number.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "math/math.hpp"

namespace kesp {

class neighbour_grid {
public:
    // The points of `points` that `keep` names, in cells at least `reach`
    // wide: every point within `reach` of a place lies in the 27 cells
    // about it. Non-finite points are left out.
    neighbour_grid(const std::vector<vec3>& points, const std::vector<std::uint32_t>& keep, float reach);

    // Calls visit(index) for each kept point p with |p - q| <= reach, the
    // distance measured in floats as PyMOL measures it; stops early when
    // visit returns true, and returns whether it did.
    template <typename Visit>
    bool any_near(const std::vector<vec3>& points, const vec3& q, Visit visit) const;

    bool empty() const { return order_.empty(); }

private:
    float reach_ = 0, cell_ = 1;
    vec3 low_{};
    std::int64_t nx_ = 0, ny_ = 0, nz_ = 0;
    std::vector<std::uint32_t> starts_;  // per cell, into order_; one more than cells
    std::vector<std::uint32_t> order_;   // point indices, cell by cell

    std::int64_t cell_of(float v, float low, std::int64_t n) const;
};

// Whether a and b lie within d of each other: each coordinate's difference
// first, then the squared distance, all in single precision.
inline bool within_distance(const vec3& a, const vec3& b, float d) {
    const float dx = a.x > b.x ? a.x - b.x : b.x - a.x;
    if (dx > d) return false;
    const float dy = a.y > b.y ? a.y - b.y : b.y - a.y;
    if (dy > d) return false;
    const float dz = a.z > b.z ? a.z - b.z : b.z - a.z;
    if (dz > d) return false;
    return dx * dx + dy * dy + dz * dz <= d * d;
}

template <typename Visit>
bool neighbour_grid::any_near(const std::vector<vec3>& points, const vec3& q, Visit visit) const {
    if (order_.empty()) return false;
    const float r = reach_;
    // A little wider than the reach, so that no rounding in these sums
    // leaves out a cell the distance test below would accept.
    const float m = r * 1.0001f + 1e-5f * (std::abs(q.x) + std::abs(q.y) + std::abs(q.z)) + 1e-6f;
    // Outside the box grown by the reach nothing is near: most queries end here.
    const std::int64_t x0 = cell_of(q.x - m, low_.x, nx_), x1 = cell_of(q.x + m, low_.x, nx_);
    const std::int64_t y0 = cell_of(q.y - m, low_.y, ny_), y1 = cell_of(q.y + m, low_.y, ny_);
    const std::int64_t z0 = cell_of(q.z - m, low_.z, nz_), z1 = cell_of(q.z + m, low_.z, nz_);
    if (x1 < 0 || y1 < 0 || z1 < 0 || x0 >= nx_ || y0 >= ny_ || z0 >= nz_) return false;
    for (std::int64_t z = std::max<std::int64_t>(z0, 0); z <= std::min(z1, nz_ - 1); ++z)
        for (std::int64_t y = std::max<std::int64_t>(y0, 0); y <= std::min(y1, ny_ - 1); ++y) {
            const std::int64_t row = (z * ny_ + y) * nx_;
            const std::uint32_t begin = starts_[static_cast<std::size_t>(row + std::max<std::int64_t>(x0, 0))];
            const std::uint32_t end = starts_[static_cast<std::size_t>(row + std::min(x1, nx_ - 1) + 1)];
            for (std::uint32_t i = begin; i < end; ++i) {
                const std::uint32_t p = order_[i];
                if (within_distance(points[p], q, r) && visit(p)) return true;
            }
        }
    return false;
}

}  // namespace kesp
