#include "render/texel_mask.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kesp {

namespace {

void check_same(const texel_mask& a, const texel_mask& b) {
    if (a.edge != b.edge || a.texels.size() != b.texels.size())
        throw std::invalid_argument("texel sets of two atlas sizes");
}

// The texels whose centres a quad from `lo` to `hi` (in texels) covers,
// and one more on either side for the rounding of its edges: [first, end).
std::pair<std::uint32_t, std::uint32_t> covered(float lo, float hi, std::uint32_t edge) {
    const auto first = static_cast<std::int64_t>(std::ceil(static_cast<double>(lo) - 0.5)) - 1;
    const auto end = static_cast<std::int64_t>(std::ceil(static_cast<double>(hi) - 0.5)) + 1;
    const auto clamp = [edge](std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, edge)); };
    return {clamp(first), clamp(end)};
}

}  // namespace

std::size_t texel_mask::count() const {
    return static_cast<std::size_t>(std::count_if(texels.begin(), texels.end(), [](std::uint8_t v) { return v != 0; }));
}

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

void texel_mask::remove(const texel_mask& other) {
    check_same(*this, other);
    for (std::size_t i = 0; i < texels.size(); ++i)
        if (other.texels[i] != 0) texels[i] = 0;
}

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

}  // namespace kesp
