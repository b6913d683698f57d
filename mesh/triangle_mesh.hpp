#pragma once
// A triangle mesh of one representation (the cartoon, a molecular surface):
// what the builders make and the renderer draws, lights and bakes. Plain
// C++, no GL.

#include <array>
#include <cstdint>
#include <vector>

#include "math/math.hpp"

namespace kesp {

// Positions and normals are in the molecule's file coordinates (angstrom).
// A vertex takes its colour from two atoms, given by their index among the
// atoms the builder was handed: colour(atoms[0]) mixed with
// colour(atoms[1]) by `blend` (0 is the first atom's colour alone), so a
// change of colours needs no new mesh. Triangles wind counter-clockwise
// seen from outside; indices are 32-bit, so there is no vertex limit.
struct triangle_mesh {
    std::vector<vec3> positions;
    std::vector<vec3> normals;  // unit length, pointing outside
    std::vector<std::array<std::uint32_t, 2>> atoms;
    std::vector<float> blend;
    std::vector<std::uint32_t> indices;  // three per triangle

    std::size_t vertex_count() const { return positions.size(); }
    std::size_t triangle_count() const { return indices.size() / 3; }
    bool empty() const { return indices.empty(); }
};

}  // namespace kesp
