#pragma once
// The marching cubes table: for each of the 256 sign patterns of a cell's
// corners, the triangles of the surface through it, as cube edges. Built
// from one rule rather than written out: on a face whose diagonal corners
// share a sign (the ambiguous face), the outside corners are cut off one by
// one and the inside ones stay joined. A face's cut depends on its four
// corners alone, so two cells sharing a face cut it alike and the mesh has
// no cracks.
//
// Corner c sits at (c & 1, c >> 1 & 1, c >> 2 & 1) of the cell; bit c of
// the case is set when corner c lies inside (the field below zero). Edge
// 4 * axis + k runs along `axis` from the corner edge_start(4 * axis + k).

#include <array>
#include <cstdint>

namespace kesp {

struct cube_case {
    std::uint8_t triangles = 0;
    // Three edges per triangle, counter-clockwise seen from outside.
    std::array<std::uint8_t, 30> edges{};
    // The same surface as closed loops of edges, one after the other: the
    // triangles fan each loop from its first edge.
    std::uint8_t loops = 0;
    std::array<std::uint8_t, 4> loop_size{};
    std::array<std::uint8_t, 12> loop_edges{};
};

const std::array<cube_case, 256>& cube_cases();

// The corner an edge starts from (the edge runs towards + its axis).
constexpr int edge_start(int edge) {
    const int axis = edge / 4, k = edge % 4;
    const int b = (axis + 1) % 3, c = (axis + 2) % 3;
    const int lo = b < c ? b : c, hi = b < c ? c : b;
    return ((k & 1) << lo) | ((k >> 1 & 1) << hi);
}
constexpr int edge_axis(int edge) { return edge / 4; }

}  // namespace kesp
