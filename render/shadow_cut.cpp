#include "render/shadow_cut.hpp"

#include <algorithm>
#include <cmath>

#include "math/camera.hpp"
#include "render/ao_directions.hpp"

namespace kesp {

namespace {

// As the bake's planner: relative slack on radii for the programs'
// rounding, the rasteriser's snapping of corners, and a linear lookup's
// reach to the centres of the texels it blends.
constexpr double radius_slack = 1.0 / 4096;
constexpr double raster_slack = 0.25;
constexpr double fetch_slack = 1.4143 + raster_slack;
constexpr std::uint32_t most_cells = 256;  // per edge
// A texel's point lies no more above its centre than this (as a share of
// the radius) where our arithmetic puts it below: the program's rounding.
constexpr double facing_slack = 1e-4;

}  // namespace

shadow_cut::shadow_cut(std::vector<sphere> s, std::vector<cylinder> c, float sf, vec3 translation,
                       std::uint32_t size)
    : spheres(std::move(s)), cylinders(std::move(c)), scale_factor(sf), view_translation(translation),
      shadow_size(std::max<std::uint32_t>(size, 1)) {
    cells = std::min(most_cells, shadow_size);
    read.assign(std::size_t{cells} * cells, 0);
    sums.assign(std::size_t{cells + 1} * (cells + 1), 0);
}

void shadow_cut::place(float x, float y, float z, const mat4& mv, double& ex, double& ey) const {
    const double px = x * scale_factor, py = y * scale_factor, pz = z * scale_factor;
    ex = mv[0] * px + mv[4] * py + mv[8] * pz + mv[12];
    ey = mv[1] * px + mv[5] * py + mv[9] * pz + mv[13];
}

shadow_cut::bounds shadow_cut::quad_bounds(std::uint32_t quad, const mat4& mv, double extra) const {
    const double sf = scale_factor;
    double ax, ay, bx, by, r;
    if (quad < spheres.size()) {
        const sphere& s = spheres[quad];
        place(s.x, s.y, s.z, mv, ax, ay);
        bx = ax;
        by = ay;
        r = std::fabs(sf * s.radius);
    } else {
        const cylinder& c = cylinders[quad - spheres.size()];
        place(c.x1, c.y1, c.z1, mv, ax, ay);
        place(c.x2, c.y2, c.z2, mv, bx, by);
        r = std::fabs(sf * c.radius);
    }
    const double reach = r * (1 + radius_slack) + extra;
    return {std::min(ax, bx) - reach, std::min(ay, by) - reach, std::max(ax, bx) + reach, std::max(ay, by) + reach};
}

bool shadow_cut::read_bounds(std::uint32_t quad, const mat4& mv, double extra, const std::vector<texel_cone>* cones,
                             bounds& out) const {
    out = quad_bounds(quad, mv, extra);
    if (!cones || quad >= cones->size() || quad >= spheres.size()) return true;
    const texel_cone& c = (*cones)[quad];
    if (c.any()) return true;
    // The cone's axis as the program turns the texels' directions.
    double a[3];
    for (int i = 0; i < 3; ++i) a[i] = mv[i] * c.axis[0] + mv[4 + i] * c.axis[1] + mv[8 + i] * c.axis[2];
    const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (!(length > 0) || !std::isfinite(length)) return true;
    for (double& v : a) v /= length;
    // The most any direction within the cone has along a unit axis whose
    // cosine with the cone's axis is `along`.
    // cos(acos(along) - angle), or 1 where the axis lies within the cone.
    const auto most = [&](double along) {
        along = std::clamp(along, -1.0, 1.0);
        if (along >= c.cos_angle) return 1.0;
        return std::min(1.0, along * c.cos_angle + std::sqrt(1 - along * along) * c.sin_angle);
    };
    // The program discards a texel whose point lies above its centre,
    // towards +z: where the whole cone does, nothing is read.
    if (-most(-a[2]) > facing_slack) return false;
    const sphere& s = spheres[quad];
    double cx, cy;
    place(s.x, s.y, s.z, mv, cx, cy);
    const double r = std::fabs(double{scale_factor} * s.radius) * (1 + radius_slack);
    const bounds cone{cx - r * most(-a[0]) - extra, cy - r * most(-a[1]) - extra, cx + r * most(a[0]) + extra,
                      cy + r * most(a[1]) + extra};
    if (!(std::isfinite(cone.x0) && std::isfinite(cone.y0) && std::isfinite(cone.x1) && std::isfinite(cone.y1)))
        return true;
    out = {std::max(out.x0, cone.x0), std::max(out.y0, cone.y0), std::min(out.x1, cone.x1), std::min(out.y1, cone.y1)};
    return true;
}

texel_box shadow_cut::cut(const vec3& d, std::vector<std::uint32_t>& atlas_quads,
                          std::vector<std::uint32_t>& shadow_quads, const std::vector<texel_cone>* cones) {
    const mat4 mv = placed_model_view(bake_view(d), view_translation);
    const double texel = 2.0 / shadow_size;
    const double per_cell = 2.0 / cells;
    // Lookups beyond the map read its edge (the map is clamped).
    const auto cell_of = [&](double v) {
        return static_cast<std::int64_t>(std::clamp(std::floor((v + 1) / per_cell), 0.0, double(cells - 1)));
    };
    std::fill(read.begin(), read.end(), 0);
    double x0 = 2, y0 = 2, x1 = -2, y1 = -2;
    bool everywhere = false;
    std::erase_if(atlas_quads, [&](std::uint32_t q) {
        bounds b;
        if (!read_bounds(q, mv, fetch_slack * texel, cones, b)) return true;
        if (everywhere) return false;
        if (!(std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1))) {
            everywhere = true;
            return false;
        }
        x0 = std::min(x0, b.x0);
        y0 = std::min(y0, b.y0);
        x1 = std::max(x1, b.x1);
        y1 = std::max(y1, b.y1);
        const std::int64_t cx0 = cell_of(b.x0), cx1 = cell_of(b.x1), cy0 = cell_of(b.y0), cy1 = cell_of(b.y1);
        for (std::int64_t y = cy0; y <= cy1; ++y)
            for (std::int64_t x = cx0; x <= cx1; ++x) read[static_cast<std::size_t>(y * cells + x)] = 1;
        return false;
    });
    if (everywhere) return {0, 0, static_cast<std::int32_t>(shadow_size), static_cast<std::int32_t>(shadow_size)};
    // Running sums: the count of read cells in any box in four lookups.
    const std::size_t stride = cells + 1;
    for (std::uint32_t y = 0; y < cells; ++y)
        for (std::uint32_t x = 0; x < cells; ++x)
            sums[(y + 1) * stride + x + 1] = read[std::size_t{y} * cells + x] + sums[y * stride + x + 1] +
                                             sums[(y + 1) * stride + x] - sums[y * stride + x];
    const auto any_read = [&](const bounds& b) {
        if (!(std::isfinite(b.x0) && std::isfinite(b.y0) && std::isfinite(b.x1) && std::isfinite(b.y1))) return true;
        const std::int64_t cx0 = cell_of(b.x0), cx1 = cell_of(b.x1), cy0 = cell_of(b.y0), cy1 = cell_of(b.y1);
        const auto at = [&](std::int64_t x, std::int64_t y) { return sums[static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x)]; };
        return at(cx1 + 1, cy1 + 1) - at(cx0, cy1 + 1) - at(cx1 + 1, cy0) + at(cx0, cy0) > 0;
    };
    std::erase_if(shadow_quads, [&](std::uint32_t q) { return !any_read(quad_bounds(q, mv, raster_slack * texel)); });
    if (x1 < x0) return {};
    // The box in texels, a texel more on each side, the map's edge at
    // least (beyond it lookups read the edge).
    const auto to_texel = [&](double v) { return (v + 1) / texel; };
    const double last = shadow_size - 1;
    texel_box box;
    box.x0 = static_cast<std::int32_t>(std::clamp(std::floor(to_texel(x0)) - 1, 0.0, last));
    box.y0 = static_cast<std::int32_t>(std::clamp(std::floor(to_texel(y0)) - 1, 0.0, last));
    box.x1 = static_cast<std::int32_t>(std::clamp(std::ceil(to_texel(x1)) + 1, 1.0, last + 1));
    box.y1 = static_cast<std::int32_t>(std::clamp(std::ceil(to_texel(y1)) + 1, 1.0, last + 1));
    return box;
}

}  // namespace kesp
