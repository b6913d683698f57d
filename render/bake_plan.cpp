#include "render/bake_plan.hpp"

#include "math/camera.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <tuple>
#include <utility>

namespace kesp {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double infinity = std::numeric_limits<double>::infinity();
// Slack on every radius, relative: the rasteriser interpolates st and the
// atlas program normalises directions, which moves a rim by far less.
constexpr double radius_slack = 1.0 / 4096;
// Slack on every disc's rim, in texels, for the rasteriser's snapping of
// corners to sub-texel steps.
constexpr double raster_slack = 0.25;
// A linear fetch blends the texels around its point: their centres lie
// within a diagonal texel of it.
constexpr double fetch_slack = 1.4143 + raster_slack;
constexpr std::uint32_t block_cells = 8;
constexpr double cells_per_radius = 6;
constexpr std::uint32_t most_grid_cells = 1024;  // per edge

std::array<std::uint8_t, ao_direction_count> make_order() {
    const auto& d = ao_directions();
    constexpr std::size_t n = ao_direction_count;
    std::array<std::size_t, n> opposite{};
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t best = i;
        for (std::size_t j = 0; j < n; ++j)
            if (dot(d[i], d[j]) < dot(d[i], d[best])) best = j;
        opposite[i] = best;
    }
    std::array<std::uint8_t, n> out{};
    std::array<bool, n> used{};
    std::array<float, n> nearest;  // cosine to the closest direction taken
    nearest.fill(-2);
    std::size_t taken = 0;
    const auto take = [&](std::size_t i) {
        for (std::size_t k : {i, opposite[i]}) {
            if (used[k]) continue;
            used[k] = true;
            out[taken++] = static_cast<std::uint8_t>(k);
            for (std::size_t j = 0; j < n; ++j) nearest[j] = std::max(nearest[j], dot(d[j], d[k]));
        }
    };
    // A start off the coordinate planes: atlas texels on those planes would
    // face neither of an axis pair and show as seams until more come in.
    take(1);
    while (taken < n) {
        std::size_t best = n;
        for (std::size_t i = 0; i < n; ++i)
            if (!used[i] && (best == n || nearest[i] < nearest[best])) best = i;
        take(best);
    }
    return out;
}

std::uint32_t bits_of(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// The float at or above v, so a stored bound never undercuts the value.
float upper_float(double v) {
    float f = static_cast<float>(v);
    if (static_cast<double>(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
    return f;
}

}  // namespace

const std::array<std::uint8_t, ao_direction_count>& ao_direction_order() {
    static const std::array<std::uint8_t, ao_direction_count> order = make_order();
    return order;
}

bake_planner::bake_planner(bake_scene s, bake_shortcuts sc) : scene(std::move(s)), shortcuts(sc) {
    const depth_range range = bake_depth_range(scene.view_translation.z);
    near_plane = range.near_plane;
    far_plane = range.far_plane;
    const std::uint32_t w = std::max<std::uint32_t>(scene.shadow_size, 1);
    texel = 2.0 / w;
    const double span = static_cast<double>(far_plane) - near_plane;
    // Eye z on the GPU: a few roundings of terms no larger than the view
    // distance, then a rounded affine map to depth.
    depth_eps = (std::fabs(static_cast<double>(scene.view_translation.z)) + 4) * std::ldexp(1.0, -18) +
                span * std::ldexp(1.0, -20);
    // The atlas program compares a stored depth (quantised, filtered) with
    // one it computes: add the quantum and its own roundings.
    tile_eps = scene.depth_bits > 0 && scene.depth_bits <= 32
                   ? 2 * depth_eps + span * (4 * std::ldexp(1.0, -scene.depth_bits) + std::ldexp(1.0, -20))
                   : infinity;

    const std::size_t n = scene.spheres.size();
    const double texels_per_unit = 0.5 * w;
    const double whole = static_cast<double>(w) * w;
    shadow_cost.resize(n + scene.cylinders.size());
    std::vector<double> radii_in_texels;
    radii_in_texels.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double r = std::fabs(static_cast<double>(scene.scale_factor * scene.spheres[i].radius)) * texels_per_unit;
        const double area = std::isfinite(r) ? std::min(pi * r * r, whole) : whole;
        shadow_cost[i] = static_cast<std::uint64_t>(area) + 1;
        radii_in_texels.push_back(std::isfinite(r) ? r : 0);
    }
    for (std::size_t j = 0; j < scene.cylinders.size(); ++j) {
        // A band no longer than the bond, as wide as its cylinder.
        const cylinder& c = scene.cylinders[j];
        const double dx = double(c.x2) - c.x1, dy = double(c.y2) - c.y1, dz = double(c.z2) - c.z1;
        const double length =
            std::sqrt(dx * dx + dy * dy + dz * dz) * std::fabs(double(scene.scale_factor)) * texels_per_unit;
        const double width = 2 * std::fabs(double(scene.scale_factor) * c.radius) * texels_per_unit;
        const double area = std::isfinite(length * width) ? std::min((length + 1) * (width + 1), whole) : whole;
        shadow_cost[n + j] = static_cast<std::uint64_t>(area) + 1;
    }

    distinct.resize(n);
    std::iota(distinct.begin(), distinct.end(), 0u);
    if (shortcuts.distinct_discs && n > 1) {
        // Group by exact centre, largest first. Discs with one centre get the
        // very same depth, so one that lies inside another, with the slack,
        // can never win a texel from it.
        const auto key = [&](std::uint32_t i) {
            const sphere& p = scene.spheres[i];
            return std::make_tuple(bits_of(p.x), bits_of(p.y), bits_of(p.z));
        };
        std::sort(distinct.begin(), distinct.end(), [&](std::uint32_t a, std::uint32_t b) {
            const auto ka = key(a), kb = key(b);
            if (ka != kb) return ka < kb;
            return scene.spheres[a].radius > scene.spheres[b].radius;
        });
        std::vector<std::uint32_t> kept;
        kept.reserve(n);
        const double sf = std::fabs(static_cast<double>(scene.scale_factor));
        for (std::size_t i = 0; i < distinct.size();) {
            std::size_t end = i + 1;
            while (end < distinct.size() && key(distinct[end]) == key(distinct[i])) ++end;
            const float largest = scene.spheres[distinct[i]].radius;
            const double inner = largest * sf * (1 - radius_slack) - raster_slack * texel;
            kept.push_back(distinct[i]);
            for (std::size_t k = i + 1; k < end; ++k) {
                const float r = scene.spheres[distinct[k]].radius;
                const double outer = r * sf * (1 + radius_slack) + raster_slack * texel;
                const bool inside = r == largest || (std::isfinite(outer) && outer < inner);
                if (!inside) kept.push_back(distinct[k]);
            }
            i = end;
        }
        distinct = std::move(kept);
    }

    // Cells a fraction of a typical disc radius wide: a disc then covers
    // most of its area in whole cells, and its footprint spans a few dozen.
    std::uint32_t cell = 1;
    if (!radii_in_texels.empty()) {
        auto middle = radii_in_texels.begin() + static_cast<std::ptrdiff_t>(radii_in_texels.size() / 2);
        std::nth_element(radii_in_texels.begin(), middle, radii_in_texels.end());
        while (cell < 256 && cells_per_radius * (2 * cell) <= *middle) cell *= 2;
    }
    while ((w + cell - 1) / cell > most_grid_cells) cell *= 2;
    grid.texels = w;
    grid.cell = cell;
    grid.cells = (w + cell - 1) / cell;
    grid.blocks = (grid.cells + block_cells - 1) / block_cells;
    grid.depth.assign(static_cast<std::size_t>(grid.cells) * grid.cells, std::numeric_limits<float>::infinity());
    grid.block_depth.assign(static_cast<std::size_t>(grid.blocks) * grid.blocks,
                            std::numeric_limits<float>::infinity());
    grid.cells_in_block.assign(grid.block_depth.size(), 0);
    for (std::uint32_t y = 0; y < grid.cells; ++y)
        for (std::uint32_t x = 0; x < grid.cells; ++x)
            ++grid.cells_in_block[static_cast<std::size_t>(y / block_cells) * grid.blocks + x / block_cells];
    grid.open_cells = grid.cells_in_block;
}

bake_planner::disc bake_planner::disc_of(std::uint32_t atom, const mat4& mv) const {
    const sphere& s = scene.spheres[atom];
    const float sf = scene.scale_factor;
    // As the programs: the position scaled in single precision first.
    const double px = s.x * sf, py = s.y * sf, pz = s.z * sf;
    return {mv[0] * px + mv[4] * py + mv[8] * pz + mv[12], mv[1] * px + mv[5] * py + mv[9] * pz + mv[13],
            mv[2] * px + mv[6] * py + mv[10] * pz + mv[14], std::fabs(static_cast<double>(sf * s.radius))};
}

bool bake_planner::cell_range_of(double cx, double cy, double reach, cell_range& out) const {
    const double per_cell = texel * grid.cell;
    const auto index = [&](double v) {
        const double c = std::floor((v + 1) / per_cell);
        return static_cast<std::uint32_t>(std::clamp(c, 0.0, static_cast<double>(grid.cells - 1)));
    };
    if (!(std::isfinite(cx) && std::isfinite(cy) && std::isfinite(reach))) return false;
    out = {index(cx - reach), index(cx + reach), index(cy - reach), index(cy + reach)};
    return true;
}

template <class limit_for>
bool bake_planner::all_at_most(const disc& d, double reach, double loosest, limit_for limit) const {
    cell_range r;
    if (!cell_range_of(d.x, d.y, reach, r)) return false;
    const double per_cell = texel * grid.cell;
    const std::uint32_t last = grid.cells - 1;
    // A cell's box in eye units; border cells reach on outwards, because
    // the atlas program's fetches clamp to the edge texels.
    const auto low = [&](std::uint32_t i) { return i == 0 ? -infinity : i * per_cell - 1; };
    const auto high = [&](std::uint32_t i) { return i == last ? infinity : (i + 1) * per_cell - 1; };
    const double reach2 = reach * reach;
    for (std::uint32_t by = r.y0 / block_cells; by <= r.y1 / block_cells; ++by) {
        for (std::uint32_t bx = r.x0 / block_cells; bx <= r.x1 / block_cells; ++bx) {
            // No limit is below `loosest`: a block that meets it is settled.
            if (grid.block_depth[static_cast<std::size_t>(by) * grid.blocks + bx] <= loosest) continue;
            const std::uint32_t y0 = std::max(r.y0, by * block_cells), y1 = std::min(r.y1, by * block_cells + block_cells - 1);
            const std::uint32_t x0 = std::max(r.x0, bx * block_cells), x1 = std::min(r.x1, bx * block_cells + block_cells - 1);
            for (std::uint32_t y = y0; y <= y1; ++y) {
                const double dy = std::max({low(y) - d.y, 0.0, d.y - high(y)});
                if (dy * dy > reach2) continue;
                const float* row = &grid.depth[static_cast<std::size_t>(y) * grid.cells];
                for (std::uint32_t x = x0; x <= x1; ++x) {
                    if (row[x] <= loosest) continue;
                    const double dx = std::max({low(x) - d.x, 0.0, d.x - high(x)});
                    const double dist2 = dx * dx + dy * dy;
                    if (dist2 <= reach2 && row[x] > limit(dist2)) return false;
                }
            }
        }
    }
    return true;
}

void bake_planner::cover(const disc& d, double reach) {
    if (!(reach > 0) || !std::isfinite(reach) || !std::isfinite(d.x) || !std::isfinite(d.y)) return;
    const float depth = upper_float(d.z);
    const std::uint32_t w = grid.texels, c = grid.cell;
    // Texel t has its centre at (t + 0.5) * texel - 1; the texels whose
    // centres lie within `half` of v are first_texel .. last_texel.
    const auto first_texel = [&](double v, double half) {
        return std::max(0.0, std::ceil((v - half + 1) / texel - 0.5));
    };
    const auto last_texel = [&](double v, double half) {
        return std::min(static_cast<double>(w) - 1, std::floor((v + half + 1) / texel - 0.5));
    };
    // The cells whose texels all lie in first .. last.
    const auto cells_within = [&](double first, double last, std::uint32_t& from, std::uint32_t& to) {
        if (first > last) return false;
        const auto f = static_cast<std::uint32_t>(first), l = static_cast<std::uint32_t>(last);
        from = (f + c - 1) / c;
        // The last cell may be cut short by the edge of the map.
        to = l + 1 == w ? grid.cells - 1 : (l + 1) / c;
        if (l + 1 != w) {
            if (to == 0) return false;
            --to;
        }
        return from <= to && to < grid.cells;
    };
    const auto centre_of = [&](std::uint32_t t) { return (t + 0.5) * texel - 1; };

    std::uint32_t y0, y1;
    if (!cells_within(first_texel(d.y, reach), last_texel(d.y, reach), y0, y1)) return;
    dirty_blocks.clear();
    for (std::uint32_t y = y0; y <= y1; ++y) {
        const double dy = std::max(std::fabs(centre_of(y * c) - d.y),
                                   std::fabs(centre_of(std::min((y + 1) * c, w) - 1) - d.y));
        if (dy >= reach) continue;
        const double h = std::sqrt(reach * reach - dy * dy);
        std::uint32_t x0, x1;
        if (!cells_within(first_texel(d.x, h), last_texel(d.x, h), x0, x1)) continue;
        for (std::uint32_t x = x0; x <= x1; ++x) lower_cell(x, y, depth);
    }
    settle_blocks();
}

void bake_planner::lower_cell(std::uint32_t x, std::uint32_t y, float depth) {
    float& cell = grid.depth[static_cast<std::size_t>(y) * grid.cells + x];
    const float old = cell;
    if (old <= depth) return;
    cell = depth;
    // A block's bound can only drop when its last open cell closes or when
    // the cell that held its bound drops.
    const std::size_t b = static_cast<std::size_t>(y / block_cells) * grid.blocks + x / block_cells;
    if (old == std::numeric_limits<float>::infinity() ? --grid.open_cells[b] == 0 : old == grid.block_depth[b])
        dirty_blocks.push_back(b);
}

void bake_planner::settle_blocks() {
    std::sort(dirty_blocks.begin(), dirty_blocks.end());
    dirty_blocks.erase(std::unique(dirty_blocks.begin(), dirty_blocks.end()), dirty_blocks.end());
    for (std::size_t b : dirty_blocks) {
        if (grid.open_cells[b] > 0) continue;
        const std::uint32_t by = static_cast<std::uint32_t>(b / grid.blocks), bx = static_cast<std::uint32_t>(b % grid.blocks);
        float most = -std::numeric_limits<float>::infinity();
        for (std::uint32_t y = by * block_cells; y < std::min(grid.cells, (by + 1) * block_cells); ++y)
            for (std::uint32_t x = bx * block_cells; x < std::min(grid.cells, (bx + 1) * block_cells); ++x)
                most = std::max(most, grid.depth[static_cast<std::size_t>(y) * grid.cells + x]);
        grid.block_depth[b] = most;
    }
    dirty_blocks.clear();
}

namespace {

double point_segment_distance2(double px, double py, double ax, double ay, double bx, double by) {
    const double ux = bx - ax, uy = by - ay;
    const double length2 = ux * ux + uy * uy;
    double t = length2 > 0 ? ((px - ax) * ux + (py - ay) * uy) / length2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double dx = ax + t * ux - px, dy = ay + t * uy - py;
    return dx * dx + dy * dy;
}

double point_box_distance2(double px, double py, double x0, double x1, double y0, double y1) {
    const double dx = std::max({x0 - px, 0.0, px - x1}), dy = std::max({y0 - py, 0.0, py - y1});
    return dx * dx + dy * dy;
}

// Whether the segment meets the box (Liang-Barsky clipping).
bool segment_meets_box(double ax, double ay, double bx, double by, double x0, double x1, double y0, double y1) {
    double t0 = 0, t1 = 1;
    const double d[2] = {bx - ax, by - ay};
    const double lo[2] = {x0 - ax, y0 - ay}, hi[2] = {x1 - ax, y1 - ay};
    for (int k = 0; k < 2; ++k) {
        if (d[k] == 0) {
            if (lo[k] > 0 || hi[k] < 0) return false;
            continue;
        }
        double ta = lo[k] / d[k], tb = hi[k] / d[k];
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (t0 > t1) return false;
    }
    return true;
}

// Squared distance between a segment and a box; the nearest points of two
// convex shapes that do not meet include a corner of one of them.
double box_segment_distance2(double x0, double x1, double y0, double y1, double ax, double ay, double bx, double by) {
    if (segment_meets_box(ax, ay, bx, by, x0, x1, y0, y1)) return 0;
    double best = std::min(point_box_distance2(ax, ay, x0, x1, y0, y1), point_box_distance2(bx, by, x0, x1, y0, y1));
    for (double x : {x0, x1})
        for (double y : {y0, y1}) best = std::min(best, point_segment_distance2(x, y, ax, ay, bx, by));
    return best;
}

}  // namespace

bake_planner::band bake_planner::band_of(std::uint32_t bond, const mat4& mv) const {
    const cylinder& c = scene.cylinders[bond];
    const float sf = scene.scale_factor;
    const auto place = [&](float x, float y, float z, double& ex, double& ey, double& ez) {
        const double px = x * sf, py = y * sf, pz = z * sf;
        ex = mv[0] * px + mv[4] * py + mv[8] * pz + mv[12];
        ey = mv[1] * px + mv[5] * py + mv[9] * pz + mv[13];
        ez = mv[2] * px + mv[6] * py + mv[10] * pz + mv[14];
    };
    band b;
    place(c.x1, c.y1, c.z1, b.x1, b.y1, b.z1);
    place(c.x2, c.y2, c.z2, b.x2, b.y2, b.z2);
    b.r = std::fabs(static_cast<double>(sf * c.radius));
    return b;
}

bool bake_planner::band_row(const band& b, double reach, double y_lo, double y_hi, std::uint32_t& x0,
                            std::uint32_t& x1) const {
    // The part of the axis within `reach` of the strip, widened by `reach`.
    double t0 = 0, t1 = 1;
    const double dy = b.y2 - b.y1;
    if (dy == 0) {
        if (b.y1 < y_lo - reach || b.y1 > y_hi + reach) return false;
    } else {
        double ta = (y_lo - reach - b.y1) / dy, tb = (y_hi + reach - b.y1) / dy;
        if (ta > tb) std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        if (!(t0 <= t1)) return false;
    }
    const double xa = b.x1 + (b.x2 - b.x1) * t0, xb = b.x1 + (b.x2 - b.x1) * t1;
    const double per_cell = texel * grid.cell;
    const auto index = [&](double v) {
        const double c = std::floor((v + 1) / per_cell);
        return static_cast<std::uint32_t>(std::clamp(c, 0.0, static_cast<double>(grid.cells - 1)));
    };
    x0 = index(std::min(xa, xb) - reach);
    x1 = index(std::max(xa, xb) + reach);
    return true;
}

bool bake_planner::all_at_most(const band& b, double reach, double limit) const {
    cell_range r;
    const double cx = 0.5 * (b.x1 + b.x2), cy = 0.5 * (b.y1 + b.y2);
    const double half = 0.5 * std::hypot(b.x2 - b.x1, b.y2 - b.y1);
    if (!cell_range_of(cx, cy, half + reach, r)) return false;
    const double per_cell = texel * grid.cell;
    const std::uint32_t last = grid.cells - 1;
    // Border cells reach on outwards, as the fetches clamp to the edge;
    // beyond `far` nothing of the band's reach lies.
    const double far = std::max({std::fabs(b.x1), std::fabs(b.y1), std::fabs(b.x2), std::fabs(b.y2)}) + reach + 2;
    const auto low = [&](std::uint32_t i) { return i == 0 ? -far : i * per_cell - 1; };
    const auto high = [&](std::uint32_t i) { return i == last ? far : (i + 1) * per_cell - 1; };
    const double reach2 = reach * reach;
    for (std::uint32_t y = r.y0; y <= r.y1; ++y) {
        std::uint32_t x0, x1;
        if (!band_row(b, reach, low(y), high(y), x0, x1)) continue;
        const float* row = &grid.depth[static_cast<std::size_t>(y) * grid.cells];
        const std::size_t block_row = static_cast<std::size_t>(y / block_cells) * grid.blocks;
        for (std::uint32_t x = x0; x <= x1; ++x) {
            // A settled block holds no cell above the limit.
            if (grid.block_depth[block_row + x / block_cells] <= limit) {
                x = std::max(x, (x / block_cells) * block_cells + block_cells - 1);
                continue;
            }
            if (row[x] <= limit) continue;
            if (box_segment_distance2(low(x), high(x), low(y), high(y), b.x1, b.y1, b.x2, b.y2) <= reach2) return false;
        }
    }
    return true;
}

void bake_planner::cover(const band& b, double inset) {
    const double ux = b.x2 - b.x1, uy = b.y2 - b.y1;
    const double length = std::hypot(ux, uy);
    const double half_width = b.r - inset;
    if (!(length > 2 * inset) || !(half_width > 0) || !std::isfinite(length)) return;
    const double ax = ux / length, ay = uy / length;  // along the band
    // Depth along the band, which the rasteriser interpolates from its ends:
    // a corner moved by the rounding moves it by as much as the slope.
    const double slope_slack = std::fabs(b.z2 - b.z1) * (raster_slack * texel) / length;
    const double z_per_along = (b.z2 - b.z1) / length;
    const std::uint32_t w = grid.texels, c = grid.cell;
    const auto centre_of = [&](std::uint32_t t) { return (t + 0.5) * texel - 1; };
    // Where the line at height y lies on the band, inset: x from lo to hi.
    const auto on_band = [&](double y, double& lo, double& hi) {
        // along = ax x + p, across = -ay x + q
        const double p = -b.x1 * ax + (y - b.y1) * ay, q = b.x1 * ay + (y - b.y1) * ax;
        const auto keep = [&](double slope, double offset, double least, double most) {
            if (slope == 0) {
                if (offset < least || offset > most) hi = -infinity;
                return;
            }
            double from = (least - offset) / slope, to = (most - offset) / slope;
            if (from > to) std::swap(from, to);
            lo = std::max(lo, from);
            hi = std::min(hi, to);
        };
        keep(ax, p, inset, length - inset);
        keep(-ay, q, -half_width, half_width);
    };
    cell_range r;
    if (!cell_range_of(0.5 * (b.x1 + b.x2), 0.5 * (b.y1 + b.y2), 0.5 * length + b.r, r)) return;
    for (std::uint32_t y = r.y0; y <= r.y1; ++y) {
        const double ty[2] = {centre_of(y * c), centre_of(std::min((y + 1) * c, w) - 1)};
        // The band is convex: a cell whose corner texels lie on it lies on
        // it whole, and those corners lie on both of its rows' spans.
        double lo = -infinity, hi = infinity;
        on_band(ty[0], lo, hi);
        on_band(ty[1], lo, hi);
        if (!(lo <= hi)) continue;
        const double first = std::ceil(((lo + 1) / texel - 0.5) / c);
        if (!(first < grid.cells)) continue;
        for (auto x = static_cast<std::uint32_t>(std::max(0.0, first)); x < grid.cells; ++x) {
            const double left = centre_of(x * c), right = centre_of(std::min((x + 1) * c, w) - 1);
            if (left < lo) continue;
            if (right > hi) break;
            // The deepest corner: depth grows along the band one way.
            double deepest = -infinity;
            for (double px : {left, right})
                for (double py : ty)
                    deepest = std::max(deepest, b.z1 + ((px - b.x1) * ax + (py - b.y1) * ay) * z_per_along);
            lower_cell(x, y, upper_float(deepest + slope_slack));
        }
    }
    settle_blocks();
}

// Directions planned in full before the planner judges whether its
// shortcuts pay (they must leave out a tenth of the quads).
constexpr unsigned probe_directions = 8;

void bake_planner::plan(const vec3& direction, direction_plan& out, const std::vector<std::uint8_t>* needed) {
    out.shadow_quads.clear();
    out.atlas_quads.clear();
    const std::size_t n = scene.spheres.size();
    const std::size_t m = scene.cylinders.size();
    const auto bond_quad = [n](std::size_t j) { return static_cast<std::uint32_t>(n + j); };
    if (!planning_pays || (!shortcuts.hidden_discs && !shortcuts.shadowed_tiles)) {
        out.shadow_quads = distinct;
        for (std::size_t j = 0; j < m; ++j) out.shadow_quads.push_back(bond_quad(j));
        out.atlas_quads.resize(n + m);
        std::iota(out.atlas_quads.begin(), out.atlas_quads.end(), 0u);
        return;
    }

    // The model-view of the passes, composed as the renderer composes it.
    const mat4 mv = placed_model_view(bake_view(direction), scene.view_translation);
    discs.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) discs[i] = disc_of(i, mv);
    bands.resize(m);
    for (std::uint32_t j = 0; j < m; ++j) bands[j] = band_of(j, mv);
    std::fill(grid.depth.begin(), grid.depth.end(), std::numeric_limits<float>::infinity());
    std::fill(grid.block_depth.begin(), grid.block_depth.end(), std::numeric_limits<float>::infinity());
    grid.open_cells = grid.cells_in_block;

    // Nearest first, by a counting sort on depth: near discs and bands then
    // hide far ones. Order within a bucket does not matter for the result.
    const auto depth_of = [&](std::uint32_t quad) {
        if (quad < n) return discs[quad].z;
        const band& b = bands[quad - n];
        return std::min(b.z1, b.z2);
    };
    double z_lo = infinity, z_hi = -infinity;
    const auto extend = [&](std::uint32_t quad) {
        const double z = depth_of(quad);
        if (!std::isfinite(z)) return;
        z_lo = std::min(z_lo, z);
        z_hi = std::max(z_hi, z);
    };
    for (std::uint32_t i : distinct) extend(i);
    for (std::size_t j = 0; j < m; ++j) extend(bond_quad(j));
    const std::size_t items = distinct.size() + m;
    const std::size_t buckets = std::clamp<std::size_t>(items, 1, 1u << 16);
    const double to_bucket = z_hi > z_lo ? static_cast<double>(buckets - 1) / (z_hi - z_lo) : 0.0;
    const auto bucket_of = [&](std::uint32_t quad) -> std::size_t {
        const double z = depth_of(quad);
        if (!std::isfinite(z)) return 0;
        return std::min(buckets - 1, static_cast<std::size_t>((z - z_lo) * to_bucket));
    };
    bucket_start.assign(buckets + 1, 0);
    for (std::uint32_t i : distinct) ++bucket_start[bucket_of(i) + 1];
    for (std::size_t j = 0; j < m; ++j) ++bucket_start[bucket_of(bond_quad(j)) + 1];
    std::partial_sum(bucket_start.begin(), bucket_start.end(), bucket_start.begin());
    order.resize(items);
    for (std::uint32_t i : distinct) order[bucket_start[bucket_of(i)]++] = i;
    for (std::size_t j = 0; j < m; ++j) order[bucket_start[bucket_of(bond_quad(j))]++] = bond_quad(j);

    const double near_plane_d = near_plane, far_plane_d = far_plane;
    const auto in_range = [&](double z) { return z > near_plane_d + depth_eps && z < far_plane_d - depth_eps; };
    shadow_bonds.clear();
    for (std::uint32_t quad : order) {
        if (quad >= n) {
            const band& b = bands[quad - n];
            const double reach = b.r * (1 + radius_slack) + raster_slack * texel;
            if (!(std::isfinite(b.x1) && std::isfinite(b.y1) && std::isfinite(b.z1) && std::isfinite(b.x2) &&
                  std::isfinite(b.y2) && std::isfinite(b.z2) && std::isfinite(reach))) {
                shadow_bonds.push_back(quad);
                continue;
            }
            // Clipped whole by the depth range, or wholly beyond the window.
            const double z_near = std::min(b.z1, b.z2), z_far = std::max(b.z1, b.z2);
            if (z_far < near_plane_d - depth_eps || z_near > far_plane_d + depth_eps) continue;
            if (std::min(b.x1, b.x2) - reach > 1 || std::max(b.x1, b.x2) + reach < -1 ||
                std::min(b.y1, b.y2) - reach > 1 || std::max(b.y1, b.y2) + reach < -1)
                continue;
            const double length = std::hypot(b.x2 - b.x1, b.y2 - b.y1);
            const double slope_slack = length > 0 ? (z_far - z_near) * (raster_slack * texel) / length : 0.0;
            if (shortcuts.hidden_discs && all_at_most(b, reach, z_near - depth_eps - slope_slack)) continue;
            shadow_bonds.push_back(quad);
            if (in_range(z_near) && in_range(z_far)) cover(b, b.r * radius_slack + raster_slack * texel);
            continue;
        }
        const disc& d = discs[quad];
        const double reach = d.r * (1 + radius_slack) + raster_slack * texel;
        if (!(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && std::isfinite(reach))) {
            out.shadow_quads.push_back(quad);
            continue;
        }
        // Clipped whole by the depth range, or wholly beyond the window.
        if (d.z < near_plane_d - depth_eps || d.z > far_plane_d + depth_eps) continue;
        if (std::fabs(d.x) - reach > 1 || std::fabs(d.y) - reach > 1) continue;
        const double limit = d.z - depth_eps;
        if (shortcuts.hidden_discs && all_at_most(d, reach, limit, [limit](double) { return limit; })) continue;
        out.shadow_quads.push_back(quad);
        if (in_range(d.z)) cover(d, d.r * (1 - radius_slack) - raster_slack * texel);
    }
    // Discs first, then bands: each kind is drawn by a program of its own.
    out.shadow_quads.insert(out.shadow_quads.end(), shadow_bonds.begin(), shadow_bonds.end());

    const auto unneeded = [needed](std::uint32_t quad) { return needed && (*needed)[quad] == 0; };
    // Whether planning pays is judged by the quads it could leave out.
    std::size_t atlas_offered = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (unneeded(i)) continue;
        ++atlas_offered;
        if (shortcuts.shadowed_tiles) {
            const disc& d = discs[i];
            const double reach = d.r * (1 + radius_slack) + fetch_slack * texel;
            // A texel compares the point halfway from the centre to its
            // surface point and fetches beside that point: the nearer the
            // rim a fetch lands, the less the point stands out towards the
            // light. Each cell then needs a bound no farther than the least
            // compared depth of the texels that may read it.
            const double r2 = d.r * (1 + radius_slack) * d.r * (1 + radius_slack);
            const double base = d.z - tile_eps;
            const double fetch = fetch_slack * texel;
            const auto limit = [&](double dist2) {
                const double out = std::max(0.0, std::sqrt(dist2) - fetch);
                return base - 0.5 * std::sqrt(std::max(0.0, r2 - out * out));
            };
            const double loosest = base - 0.5 * std::sqrt(r2);
            if (std::isfinite(base) && std::isfinite(r2) && all_at_most(d, reach, loosest, limit)) continue;
        }
        out.atlas_quads.push_back(i);
    }
    for (std::size_t j = 0; j < m; ++j) {
        if (unneeded(bond_quad(j))) continue;
        ++atlas_offered;
        if (shortcuts.shadowed_tiles) {
            // A bond's texel compares a point of its axis moved halfway to
            // the surface, at most half the radius towards the light, and
            // fetches at the surface point.
            const band& b = bands[j];
            const double radius = b.r * (1 + radius_slack);
            const double reach = radius + fetch_slack * texel;
            const double length = std::hypot(b.x2 - b.x1, b.y2 - b.y1);
            const double z_near = std::min(b.z1, b.z2), z_far = std::max(b.z1, b.z2);
            const double slope_slack = length > 0 ? (z_far - z_near) * (raster_slack * texel) / length : 0.0;
            const double limit = z_near - 0.5 * radius - tile_eps - slope_slack;
            if (std::isfinite(limit) && std::isfinite(reach) && all_at_most(b, reach, limit)) continue;
        }
        out.atlas_quads.push_back(bond_quad(j));
    }

    kept += out.shadow_quads.size() + out.atlas_quads.size();
    offered += distinct.size() + m + atlas_offered;
    if (++directions_planned == probe_directions) planning_pays = kept < offered - offered / 10;
}

}  // namespace kesp
