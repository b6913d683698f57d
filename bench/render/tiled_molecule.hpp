#pragma once
// A large molecule for the render benchmarks: copies of a protein on a
// cubic grid.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "molecule/molecule.hpp"

namespace kesp {

// Copies of the protein on a cubic grid, 10 units apart beyond its box,
// until `atoms` atoms; serials count on past 99,999.
inline molecule tiled(const molecule& protein, std::uint32_t atoms) {
    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (const auto& [serial, a] : protein.atoms) {
        const float p[3] = {a.x, a.y, a.z};
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], p[k]);
            hi[k] = std::max(hi[k], p[k]);
        }
    }
    const std::size_t copies = (atoms + protein.atoms.size() - 1) / protein.atoms.size();
    std::size_t edge = 1;
    while (edge * edge * edge < copies) ++edge;
    molecule out;
    std::uint32_t serial = 0;
    for (std::size_t c = 0; c < copies && serial < atoms; ++c) {
        const float offset[3] = {static_cast<float>(c % edge) * (hi[0] - lo[0] + 10),
                                 static_cast<float>(c / edge % edge) * (hi[1] - lo[1] + 10),
                                 static_cast<float>(c / edge / edge) * (hi[2] - lo[2] + 10)};
        for (const auto& [s, a] : protein.atoms) {
            if (serial == atoms) break;
            atom b = a;
            b.x += offset[0];
            b.y += offset[1];
            b.z += offset[2];
            out.atoms[++serial] = b;
        }
    }
    return out;
}

}  // namespace kesp
