/*
 * Sorts the finite points a caller keeps into a uniform grid over their bounding box and stores
 * their indices cell by cell, so that any_near in the header scans only the cells a query's reach
 * overlaps. The constructor picks the cell size and then counting-sorts. cell_of maps a coordinate
 * to a cell for both the sort and the queries.
 */
#include "query/neighbour_grid.hpp"

#include <algorithm>
#include <cmath>

namespace kesp {

namespace {

bool finite(const vec3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

}  // namespace

neighbour_grid::neighbour_grid(const std::vector<vec3>& points, const std::vector<std::uint32_t>& keep, float reach)
    : reach_(reach) {
    std::vector<std::uint32_t> kept;
    kept.reserve(keep.size());
    for (const std::uint32_t i : keep)
        if (finite(points[i])) kept.push_back(i);
    // With nothing kept, order_ stays empty and every query returns false at once.
    if (kept.empty()) return;

    vec3 high = points[kept.front()];
    low_ = high;
    for (const std::uint32_t i : kept) {
        const vec3& p = points[i];
        low_ = {std::min(low_.x, p.x), std::min(low_.y, p.y), std::min(low_.z, p.z)};
        high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
    }
    // Cells no smaller than the reach (a hundredth for a reach of 0), and
    // no more of them than about twice the points: sparse points in a wide
    // box get wider cells.
    const double most_cells = std::max<double>(64, 2.0 * static_cast<double>(kept.size()));
    double cell = std::max(static_cast<double>(reach), 0.01);
    const double ex = static_cast<double>(high.x) - low_.x, ey = static_cast<double>(high.y) - low_.y,
                 ez = static_cast<double>(high.z) - low_.z;
    const auto cells = [&](double c) { return (std::floor(ex / c) + 1) * (std::floor(ey / c) + 1) * (std::floor(ez / c) + 1); };
    while (cells(cell) > most_cells) cell *= 1.25;
    cell_ = static_cast<float>(cell);
    nx_ = static_cast<std::int64_t>(std::floor(ex / cell_)) + 1;
    ny_ = static_cast<std::int64_t>(std::floor(ey / cell_)) + 1;
    nz_ = static_cast<std::int64_t>(std::floor(ez / cell_)) + 1;

    // Counting sort of the points by cell.
    const auto inside = [this](float v, float low, std::int64_t n) { return std::min(cell_of(v, low, n), n - 1); };
    const auto cell_index = [&](const vec3& p) {
        return static_cast<std::size_t>((inside(p.z, low_.z, nz_) * ny_ + inside(p.y, low_.y, ny_)) * nx_ +
                                        inside(p.x, low_.x, nx_));
    };
    starts_.assign(static_cast<std::size_t>(nx_ * ny_ * nz_) + 1, 0);
    for (const std::uint32_t i : kept) ++starts_[cell_index(points[i]) + 1];
    // Prefix sums: starts_[c] becomes the first slot of cell c in order_, and the last entry
    // equals the kept count.
    for (std::size_t c = 1; c < starts_.size(); ++c) starts_[c] += starts_[c - 1];
    order_.resize(kept.size());
    std::vector<std::uint32_t> fill(starts_.begin(), starts_.end() - 1);
    for (const std::uint32_t i : kept) order_[fill[cell_index(points[i])]++] = i;
}

std::int64_t neighbour_grid::cell_of(float v, float low, std::int64_t n) const {
    const double t = (static_cast<double>(v) - low) / cell_;
    // Negative or NaN offsets give -1, below the grid. Offsets of n cells or more are capped at n
    // before the cast, so they read as past the grid and the cast cannot overflow.
    if (!(t >= 0)) return -1;
    return static_cast<std::int64_t>(std::min(t, static_cast<double>(n)));
}

}  // namespace kesp
