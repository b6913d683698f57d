/*
 * Implements set operations on atlas texel masks and two per-quad queries over them. Every
 * operation on two masks first passes check_same, so masks of different edges raise
 * invalid_argument instead of mixing. quads_touching and sphere_texel_cones scan the same widened
 * texel window per tile, given by covered, so they agree on which texels a quad may draw. The cone
 * pass unfolds each set texel in that window to an octahedral direction and bounds the directions
 * by a cone around their normalised sum.
 */
#include "render/texel_mask.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace kesp {

namespace {

// Both the edge and the texel count must match; a default-constructed mask matches only another
// empty one.
void check_same(const texel_mask& a, const texel_mask& b) {
    if (a.edge != b.edge || a.texels.size() != b.texels.size())
        throw std::invalid_argument("texel sets of two atlas sizes");
}

// The texels whose centres a quad from `lo` to `hi` (in texels) covers,
// and one more on either side for the rounding of its edges: [first, end).
std::pair<std::uint32_t, std::uint32_t> covered(float lo, float hi, std::uint32_t edge) {
    // Texel k's centre is at k + 0.5, so ceil(lo - 0.5) is the first centre at or past lo. With lo
    // = 3.2 and hi = 5.7: first = ceil(2.7) - 1 = 2 and end = ceil(5.2) + 1 = 7, giving texels 2
    // to 6. Clamping to [0, edge] keeps tiles at the atlas border inside it.
    const auto first = static_cast<std::int64_t>(std::ceil(static_cast<double>(lo) - 0.5)) - 1;
    const auto end = static_cast<std::int64_t>(std::ceil(static_cast<double>(hi) - 0.5)) + 1;
    const auto clamp = [edge](std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, edge)); };
    return {clamp(first), clamp(end)};
}

// As GLSL's sign: 0 at 0.
double sign(double v) { return v > 0 ? 1.0 : v < 0 ? -1.0 : 0.0; }

}  // namespace

// Any nonzero byte counts as a member, not only 1.
std::size_t texel_mask::count() const {
    return static_cast<std::size_t>(std::count_if(texels.begin(), texels.end(), [](std::uint8_t v) { return v != 0; }));
}

// An empty `other` is always held; the scan stops at the first texel of `other` missing here.
bool texel_mask::holds(const texel_mask& other) const {
    check_same(*this, other);
    for (std::size_t i = 0; i < texels.size(); ++i)
        if (other.texels[i] != 0 && texels[i] == 0) return false;
    return true;
}

void texel_mask::add(const texel_mask& other) {
    check_same(*this, other);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] |= other.texels[i];
}

// Clears every texel `other` holds, whatever value this set had there.
void texel_mask::remove(const texel_mask& other) {
    check_same(*this, other);
    for (std::size_t i = 0; i < texels.size(); ++i)
        if (other.texels[i] != 0) texels[i] = 0;
}

// With x = 4.2, floor(3.7) = 3 picks texels 3 and 4, whose centres 3.5 and 4.5 bracket the point;
// margin 1 widens this to 2 to 5. Clamping to [0, edge - 1] means a lookup far off the atlas
// leaves xa > xb and sets nothing.
void texel_mask::add_lookup(float x, float y, int margin) {
    // The lookup blends the texels whose centres lie around the point.
    const auto x0 = static_cast<std::int64_t>(std::floor(static_cast<double>(x) - 0.5));
    const auto y0 = static_cast<std::int64_t>(std::floor(static_cast<double>(y) - 0.5));
    const std::int64_t last = static_cast<std::int64_t>(edge) - 1;
    const std::int64_t xa = std::max<std::int64_t>(0, x0 - margin), xb = std::min(last, x0 + 1 + margin);
    const std::int64_t ya = std::max<std::int64_t>(0, y0 - margin), yb = std::min(last, y0 + 1 + margin);
    for (std::int64_t v = ya; v <= yb; ++v)
        for (std::int64_t u = xa; u <= xb; ++u) texels[static_cast<std::size_t>(v * edge + u)] = 1;
}

std::vector<std::uint8_t> quads_touching(const std::vector<tile_range>& tiles, const texel_mask& mask,
                                         bool inside) {
    std::vector<std::uint8_t> out(tiles.size(), 0);
    const float s = static_cast<float>(mask.edge);
    // Stops at the first texel whose membership equals `inside`; a window clamped to nothing
    // yields 0.
    const auto any = [&](const tile_range& t) {
        const auto [x0, x1] = covered(t.u_lo * s, t.u_hi * s, mask.edge);
        const auto [y0, y1] = covered(t.v_lo * s, t.v_hi * s, mask.edge);
        for (std::uint32_t y = y0; y < y1; ++y) {
            const std::uint8_t* row = mask.texels.data() + std::size_t{y} * mask.edge;
            for (std::uint32_t x = x0; x < x1; ++x)
                if ((row[x] != 0) == inside) return true;
        }
        return false;
    };
    for (std::size_t q = 0; q < tiles.size(); ++q) out[q] = any(tiles[q]) ? 1 : 0;
    return out;
}

std::vector<texel_cone> sphere_texel_cones(const std::vector<tile_range>& tiles, std::size_t spheres,
                                           const texel_mask& mask) {
    // Far above the shader's rounding of (s, t) and of its normalize.
    constexpr double angle_slack = 1e-3;
    // Only atom quads get cones, and never more than there are tiles; every entry left untouched
    // keeps the default, which any() reports as any direction.
    std::vector<texel_cone> out(std::min(spheres, tiles.size()));
    const float s = static_cast<float>(mask.edge);
    std::vector<std::array<double, 3>> directions;
    for (std::size_t q = 0; q < out.size(); ++q) {
        const tile_range& t = tiles[q];
        // The quad runs from s = -1 at u_lo to 1 at u_hi, t likewise along
        // v; a fragment lies at its texel's centre.
        const double u0 = double{t.u_lo} * s, u1 = double{t.u_hi} * s;
        const double v0 = double{t.v_lo} * s, v1 = double{t.v_hi} * s;
        // An empty, inverted or NaN tile keeps the default cone.
        if (!(u1 > u0 && v1 > v0)) continue;
        const auto [x0, x1] = covered(t.u_lo * s, t.u_hi * s, mask.edge);
        const auto [y0, y1] = covered(t.v_lo * s, t.v_hi * s, mask.edge);
        directions.clear();
        double sum[3] = {0, 0, 0};
        for (std::uint32_t y = y0; y < y1; ++y) {
            const std::uint8_t* row = mask.texels.data() + std::size_t{y} * mask.edge;
            // Maps a texel centre to -1..1 across the tile: with v0 = 10, v1 = 14 and y = 11, tt =
            // -1 + 2 * 1.5 / 4 = -0.25.
            const double tt = -1 + 2 * (y + 0.5 - v0) / (v1 - v0);
            for (std::uint32_t x = x0; x < x1; ++x) {
                if (row[x] == 0) continue;
                const double ss = -1 + 2 * (x + 0.5 - u0) / (u1 - u0);
                // Octahedral: centre -z, edge middles +-x / +-y, corners +z.
                const double h = 1 - std::fabs(ss) - std::fabs(tt);
                std::array<double, 3> d = h >= 0 ? std::array<double, 3>{ss, tt, -h}
                                                 : std::array<double, 3>{sign(ss) * (1 - std::fabs(tt)),
                                                                         sign(tt) * (1 - std::fabs(ss)), -h};
                // In both branches the absolute components sum to 1, so the length is never zero.
                const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                for (double& c : d) c /= length;
                for (int k = 0; k < 3; ++k) sum[k] += d[k];
                directions.push_back(d);
            }
        }
        const double length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
        // Directions that cancel leave no meaningful axis, so the cone stays at any direction.
        if (directions.empty() || !(length > 1e-6 * static_cast<double>(directions.size()))) continue;
        texel_cone& c = out[q];
        for (int k = 0; k < 3; ++k) c.axis[k] = sum[k] / length;
        // least is the smallest cosine between the axis and any texel's direction, so acos gives
        // the widest deviation.
        double least = 1;
        for (const auto& d : directions)
            least = std::min(least, c.axis[0] * d[0] + c.axis[1] * d[1] + c.axis[2] * d[2]);
        const double angle = std::acos(std::clamp(least, -1.0, 1.0)) + angle_slack;
        // A cone reaching pi covers every direction, so it is reset to the default.
        if (angle >= 3.14159265358979323846) {
            c = {};
            continue;
        }
        c.cos_angle = std::cos(angle);
        c.sin_angle = std::sin(angle);
    }
    return out;
}

}  // namespace kesp
