#include "render/view_cull.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kesp {

namespace {

// A fragment exists only where the pixel centre lies within the silhouette
// or, multisampled, less than 0.375 pixels beyond it, where its coverage
// ends; the search looks half a pixel out.
constexpr double reach_px = 0.5;
// A sphere covers a pixel with all its samples where the centre lies this
// far inside its silhouette (full coverage needs 0.625 pixels).
constexpr double inset_px = 0.75;
// Depth margins in eye units: relative to the depth range, far beyond the
// 24-bit depth buffer's step and the rasteriser's float rounding, and
// relative to the radius for the root near the rim.
constexpr double range_margin = 1e-5;
constexpr double radius_margin = 1e-4;
// Below this many canvases of sphere area a frame shades about one sphere
// per pixel anyway.
constexpr double least_cover = 1.0;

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
    // A bound per pixel: atoms of large molecules are a few pixels wide, and
    // coarser cells would leave gaps between the pixels they cover whole.
    // Pixel k's centre lies at k + 0.5.
    const long pixels_x = static_cast<long>(view.width), pixels_y = static_cast<long>(view.height);
    bound.assign(static_cast<std::size_t>(pixels_x * pixels_y), std::numeric_limits<float>::infinity());
    constexpr double centre = 0.5;
    out.clear();
    for (const placed& c : placed_spheres) {
        const double eps = range_eps + radius_margin * c.radius;
        // Hidden: every pixel a fragment of it could land on holds something
        // nearer than its nearest point.
        const double reach = c.radius_px + reach_px;
        const double limit = c.front - eps;
        const long y0 = std::max(0L, static_cast<long>(std::floor(c.y - reach - centre)));
        const long y1 = std::min(pixels_y - 1, static_cast<long>(std::floor(c.y + reach - centre)));
        const long x0 = std::max(0L, static_cast<long>(std::floor(c.x - reach - centre)));
        const long x1 = std::min(pixels_x - 1, static_cast<long>(std::floor(c.x + reach - centre)));
        bool hidden = true;
        for (long y = y0; y <= y1 && hidden; ++y) {
            const float* row = bound.data() + y * pixels_x;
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
        const double sx = 1 / (kx * c.radius), sy = 1 / (ky * c.radius);
        const long cy0 = std::max(0L, static_cast<long>(std::ceil(c.y - r_in - centre)));
        const long cy1 = std::min(pixels_y - 1, static_cast<long>(std::floor(c.y + r_in - centre)));
        const long cx0 = std::max(0L, static_cast<long>(std::ceil(c.x - r_in - centre)));
        const long cx1 = std::min(pixels_x - 1, static_cast<long>(std::floor(c.x + r_in - centre)));
        for (long y = cy0; y <= cy1; ++y) {
            const double fy = std::abs(y + centre - c.y);
            float* row = bound.data() + y * pixels_x;
            for (long x = cx0; x <= cx1; ++x) {
                const double fx = std::abs(x + centre - c.x);
                if (fx * fx + fy * fy > r_in * r_in) continue;
                const double tx = fx * sx, ty = fy * sy;
                // The surface's depth at the pixel centre.
                const double depth = c.z - c.radius * std::sqrt(std::max(0.0, 1 - tx * tx - ty * ty)) + eps;
                if (depth < row[x]) row[x] = static_cast<float>(depth);
            }
        }
    }
    std::sort(out.begin(), out.end());
    return true;
}

}  // namespace kesp
