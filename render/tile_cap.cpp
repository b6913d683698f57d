/*
 * Chooses a smaller atlas edge when the view cannot show the atlas's tile detail.
 * atlas_size_for_view measures the largest on-screen extent with largest_extent_pixels, turns it
 * into a tile edge with tile_edge_cap, and passes that cap to capped_atlas_size. capped_atlas_size
 * binary-searches the smallest edge whose tile layout reaches that width. view_of builds the view
 * these steps take.
 */
#include "render/tile_cap.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kesp {

atlas_view view_of(std::uint32_t width, std::uint32_t height, float zoom) {
    // The shorter side is raised to at least 1 pixel, so a zero-sized picture still gives a
    // positive view.
    return {static_cast<float>(std::max<std::uint32_t>(1, std::min(width, height))) * zoom};
}

float largest_extent_pixels(const molecule& mol, const geometry_settings& settings,
                            const std::vector<drawn_bond>& cylinders, atlas_view view) {
    if (mol.atoms.empty()) return 0;
    // The shorter side spans two eye units at zoom 1.
    const float pixels_per_unit = frame_of(mol).scale_factor * view.pixels * 0.5f;
    float largest = 0;
    for (const auto& entry : mol.atoms) largest = std::max(largest, 2 * atom_radius(entry.second, settings));
    for (const drawn_bond& b : cylinders) {
        const auto a1 = mol.atoms.find(b.first);
        const auto a2 = mol.atoms.find(b.second);
        // A bond naming an atom the molecule lacks adds nothing.
        if (a1 == mol.atoms.end() || a2 == mol.atoms.end()) continue;
        const vec3 p1{a1->second.x, a1->second.y, a1->second.z};
        const vec3 p2{a2->second.x, a2->second.y, a2->second.z};
        const float length = std::sqrt(dot_of_differences(p2, p1, p2, p1));
        largest = std::max(largest, b.half ? 0.5f * length : length);
    }
    return largest * pixels_per_unit;
}

std::uint32_t tile_edge_cap(float extent_pixels, float texels_per_pixel) {
    // Example: a 200-pixel extent at 0.9 texels per pixel wants 180 texels, raised to
    // min_tile_edge if smaller. A NaN or huge product fails the next test.
    const double wanted = std::ceil(static_cast<double>(extent_pixels) * texels_per_pixel);
    // Beyond any atlas: no cap at all.
    if (!(wanted < 1e9)) return 1'000'000'000u;
    return std::max(min_tile_edge, static_cast<std::uint32_t>(std::max(0.0, wanted)));
}

std::uint32_t capped_atlas_size(const tile_counts& counts, std::uint32_t atlas_size, std::uint32_t cap) {
    // With no tiles or a zero edge there is nothing to shrink.
    if (counts.tiles() == 0 || atlas_size == 0) return atlas_size;
    // The widest tiles an edge gives; 0 where the tiles do not fit.
    const auto widest = [&](std::uint32_t edge) -> std::uint32_t {
        try {
            return make_tile_layout(counts, edge).tile_size;
        } catch (const std::exception&) {
            return 0;
        }
    };
    // Never more than the atlas already gives; a cap above that asks for the full width.
    const std::uint32_t wanted = std::min(cap, widest(atlas_size));
    // Tiles widen with the edge: the smallest edge that gives `wanted`.
    std::uint32_t lo = 1, hi = atlas_size;
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (widest(mid) >= wanted)
            hi = mid;
        else
            lo = mid + 1;
    }
    // No narrower than the tiles would be anyway: the atlas stays.
    return widest(lo) >= widest(atlas_size) ? atlas_size : lo;
}

std::uint32_t atlas_size_for_view(const molecule& mol, const geometry_settings& settings,
                                  const std::vector<drawn_bond>& cylinders, const tile_counts& counts,
                                  std::uint32_t atlas_size, atlas_view view, float texels_per_pixel) {
    // Without a view or any atoms, the atlas keeps its size.
    if (view.pixels <= 0 || mol.atoms.empty()) return atlas_size;
    const std::uint32_t cap = tile_edge_cap(largest_extent_pixels(mol, settings, cylinders, view), texels_per_pixel);
    return capped_atlas_size(counts, atlas_size, cap);
}

}  // namespace kesp
