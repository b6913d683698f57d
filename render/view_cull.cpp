#include "render/view_cull.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kesp {

namespace {

// A fragment exists only where the pixel centre lies within the silhouette
// plus less than half a pixel (the multisampled coverage reaches 0.375
// pixels out); the search looks one pixel out.
constexpr double reach_px = 1.0;
// A sphere covers a pixel with all its samples where the centre lies this
// far inside its silhouette (full coverage needs 0.625 pixels).
constexpr double inset_px = 1.2;
// Depth margins in eye units: relative to the depth range, far beyond the
// 24-bit depth buffer's step and the rasteriser's float rounding, and
// relative to the radius for the root near the rim.
constexpr double range_margin = 1e-5;
constexpr double radius_margin = 1e-4;
// Below this many canvases of sphere area a frame shades about one sphere
// per pixel anyway.
constexpr double least_cover = 1.5;

}  // namespace

bool view_culler::visible(const std::vector<sphere>& spheres, const std::vector<std::uint32_t>& candidates,
                          const screen_view& view, std::vector<std::uint32_t>& out) {
    const mat4& mv = view.model_view;
    const mat4& p = view.projection;
    const double w = view.width, h = view.height;
    if (w < 1 || h < 1 || p[10] <= 0) return false;
    // Window x = (p0 x + p12 + 1) w / 2, likewise y; ndc z = p10 z + p14.
    const double kx = p[0] * 0.5 * w, ky = p[5] * 0.5 * h;
    const double ox = (p[12] + 1) * 0.5 * w, oy = (p[13] + 1) * 0.5 * h;
    if (!(kx > 0) || !(ky > 0)) return false;
    const double k_hi = std::max(kx, ky), k_lo = std::min(kx, ky);
    const double near_z = (-1 - p[14]) / p[10], far_z = (1 - p[14]) / p[10];
    const double range_eps = range_margin * (far_z - near_z);

    placed_spheres.clear();
    placed_spheres.reserve(candidates.size());
    double area = 0;
    const double s = view.scale_factor;
    for (const std::uint32_t i : candidates) {
        const sphere& a = spheres[i];
        const double mx = a.x * s, my = a.y * s, mz = a.z * s;
        const double ex = mv[0] * mx + mv[4] * my + mv[8] * mz + mv[12];
        const double ey = mv[1] * mx + mv[5] * my + mv[9] * mz + mv[13];
        const double ez = mv[2] * mx + mv[6] * my + mv[10] * mz + mv[14];
        const double r = a.radius * s;
        const double rp = r * k_hi;
        placed_spheres.push_back({static_cast<float>(ez - r), static_cast<float>(kx * ex + ox),
                                  static_cast<float>(ky * ey + oy), static_cast<float>(ez), static_cast<float>(rp),
                                  static_cast<float>(r), i});
        area += 3.14159265358979 * (rp + reach_px) * (rp + reach_px);
    }
    if (area < least_cover * w * h) return false;

    std::sort(placed_spheres.begin(), placed_spheres.end(), [](const placed& a, const placed& b) {
        return a.front < b.front || (a.front == b.front && a.index < b.index);
    });
    const auto width = static_cast<long>(view.width), height = static_cast<long>(view.height);
    bound.assign(static_cast<std::size_t>(width * height), std::numeric_limits<float>::infinity());
    out.clear();
    for (const placed& c : placed_spheres) {
        const double eps = range_eps + radius_margin * c.radius;
        // Hidden: every pixel a fragment of it could land on holds something
        // nearer than its nearest point.
        const double reach = c.radius_px + reach_px;
        const double limit = c.front - eps;
        const long y0 = std::max(0L, static_cast<long>(std::floor(c.y - reach - 0.5)));
        const long y1 = std::min(height - 1, static_cast<long>(std::ceil(c.y + reach - 0.5)));
        bool hidden = true;
        for (long y = y0; y <= y1 && hidden; ++y) {
            const double dy = y + 0.5 - c.y;
            const double span2 = reach * reach - dy * dy;
            if (span2 < 0) continue;
            const double span = std::sqrt(span2);
            const long x0 = std::max(0L, static_cast<long>(std::floor(c.x - span - 0.5)));
            const long x1 = std::min(width - 1, static_cast<long>(std::ceil(c.x + span - 0.5)));
            const float* row = bound.data() + y * width;
            for (long x = x0; x <= x1; ++x) {
                if (!(row[x] < limit)) {
                    hidden = false;
                    break;
                }
            }
        }
        if (hidden) continue;
        out.push_back(c.index);

        // Its quad wholly inside the depth range, its depth never clamped.
        if (!(c.front - eps > near_z && c.z + eps < far_z)) continue;
        const double r_in = c.radius * k_lo - inset_px;
        if (r_in <= 0) continue;
        const double cy0 = std::max(0.0, std::ceil(c.y - r_in - 0.5));
        const double cy1 = std::min(static_cast<double>(height - 1), std::floor(c.y + r_in - 0.5));
        const double sx = 1 / (kx * c.radius), sy = 1 / (ky * c.radius);
        for (double yy = cy0; yy <= cy1; ++yy) {
            const double dy = yy + 0.5 - c.y;
            const double span2 = r_in * r_in - dy * dy;
            if (span2 < 0) continue;
            const double span = std::sqrt(span2);
            const long x0 = std::max(0L, static_cast<long>(std::ceil(c.x - span - 0.5)));
            const long x1 = std::min(width - 1, static_cast<long>(std::floor(c.x + span - 0.5)));
            float* row = bound.data() + static_cast<long>(yy) * width;
            const double ty = dy * sy;
            for (long x = x0; x <= x1; ++x) {
                const double tx = (x + 0.5 - c.x) * sx;
                const double depth = c.z - c.radius * std::sqrt(std::max(0.0, 1 - tx * tx - ty * ty)) + eps;
                if (depth < row[x]) row[x] = static_cast<float>(depth);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return true;
}

}  // namespace kesp
