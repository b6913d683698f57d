#pragma once
// Atoms that can never be seen: spheres whose whole surface lies strictly
// inside other spheres. Whatever the view, the front-most sphere surface on
// any ray sits on the boundary of the union of spheres, so such an atom never
// owns a pixel of an outline-free frame and the screen pass may skip it.
// Plain arithmetic, no GL.

#include <cstdint>
#include <vector>

namespace kesp {

struct sphere {
    float x, y, z, radius;
};

// A bond's cylinder: its axis from the first atom's centre to the second's.
struct cylinder {
    float x1, y1, z1;
    float x2, y2, z2;
    float radius;
};

// Indices (ascending) of the spheres that are not proven hidden. The test is
// conservative: a sphere is dropped only when every patch of its surface is
// inside one other sphere with a safety margin, or when an identical sphere
// (same centre and radius, bit for bit) comes before it and so wins every
// pixel; anything unsure is kept.
std::vector<std::uint32_t> exposed_spheres(const std::vector<sphere>& spheres);

// The neighbour grid's cell of coordinate v: floor(v / cell), clamped far
// beyond any molecule so that huge coordinates cannot overflow it.
std::int64_t grid_cell(double v, double cell);

}  // namespace kesp
