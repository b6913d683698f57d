#include "render/bake_plan.hpp"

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
    disc_cost.resize(n);
    std::vector<double> radii_in_texels;
    radii_in_texels.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double r = std::fabs(static_cast<double>(scene.scale_factor * scene.spheres[i].radius)) * texels_per_unit;
        const double area = std::isfinite(r) ? std::min(pi * r * r, whole) : whole;
        disc_cost[i] = static_cast<std::uint64_t>(area) + 1;
        radii_in_texels.push_back(std::isfinite(r) ? r : 0);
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
        float* row = &grid.depth[static_cast<std::size_t>(y) * grid.cells];
        const std::size_t block_row = static_cast<std::size_t>(y / block_cells) * grid.blocks;
        for (std::uint32_t x = x0; x <= x1; ++x) {
            const float old = row[x];
            if (old <= depth) continue;
            row[x] = depth;
            // A block's bound can only drop when its last open cell closes
            // or when the cell that held its bound drops.
            const std::size_t b = block_row + x / block_cells;
            if (old == std::numeric_limits<float>::infinity() ? --grid.open_cells[b] == 0 : old == grid.block_depth[b])
                dirty_blocks.push_back(b);
        }
    }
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
}

void bake_planner::plan(const vec3& direction, direction_plan& out) {
    out.shadow_quads.clear();
    out.atlas_quads.clear();
    const std::size_t n = scene.spheres.size();
    if (!shortcuts.hidden_discs && !shortcuts.shadowed_tiles) {
        out.shadow_quads = distinct;
        out.atlas_quads.resize(n);
        std::iota(out.atlas_quads.begin(), out.atlas_quads.end(), 0u);
        return;
    }

    // The model-view of the passes, composed as the renderer composes it.
    mat4 translation = identity();
    translation[12] = scene.view_translation.x;
    translation[13] = scene.view_translation.y;
    translation[14] = scene.view_translation.z;
    const mat4 mv = multiply(translation, bake_view(direction));
    discs.resize(n);
    for (std::uint32_t i = 0; i < n; ++i) discs[i] = disc_of(i, mv);
    std::fill(grid.depth.begin(), grid.depth.end(), std::numeric_limits<float>::infinity());
    std::fill(grid.block_depth.begin(), grid.block_depth.end(), std::numeric_limits<float>::infinity());
    grid.open_cells = grid.cells_in_block;

    // Nearest first, by a counting sort on depth: near discs then hide far
    // ones. Order within a bucket does not matter for the result.
    double z_lo = infinity, z_hi = -infinity;
    for (std::uint32_t i : distinct) {
        const double z = discs[i].z;
        if (!std::isfinite(z)) continue;
        z_lo = std::min(z_lo, z);
        z_hi = std::max(z_hi, z);
    }
    const std::size_t buckets = std::clamp<std::size_t>(distinct.size(), 1, 1u << 16);
    const double to_bucket = z_hi > z_lo ? static_cast<double>(buckets - 1) / (z_hi - z_lo) : 0.0;
    const auto bucket_of = [&](std::uint32_t i) -> std::size_t {
        const double z = discs[i].z;
        if (!std::isfinite(z)) return 0;
        return std::min(buckets - 1, static_cast<std::size_t>((z - z_lo) * to_bucket));
    };
    bucket_start.assign(buckets + 1, 0);
    for (std::uint32_t i : distinct) ++bucket_start[bucket_of(i) + 1];
    std::partial_sum(bucket_start.begin(), bucket_start.end(), bucket_start.begin());
    order.resize(distinct.size());
    for (std::uint32_t i : distinct) order[bucket_start[bucket_of(i)]++] = i;

    const double near_plane_d = near_plane, far_plane_d = far_plane;
    for (std::uint32_t i : order) {
        const disc& d = discs[i];
        const double reach = d.r * (1 + radius_slack) + raster_slack * texel;
        if (!(std::isfinite(d.x) && std::isfinite(d.y) && std::isfinite(d.z) && std::isfinite(reach))) {
            out.shadow_quads.push_back(i);
            continue;
        }
        // Clipped whole by the depth range, or wholly beyond the window.
        if (d.z < near_plane_d - depth_eps || d.z > far_plane_d + depth_eps) continue;
        if (std::fabs(d.x) - reach > 1 || std::fabs(d.y) - reach > 1) continue;
        const double limit = d.z - depth_eps;
        if (shortcuts.hidden_discs && all_at_most(d, reach, limit, [limit](double) { return limit; })) continue;
        out.shadow_quads.push_back(i);
        if (d.z > near_plane_d + depth_eps && d.z < far_plane_d - depth_eps)
            cover(d, d.r * (1 - radius_slack) - raster_slack * texel);
    }

    for (std::uint32_t i = 0; i < n; ++i) {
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
}

}  // namespace kesp
