#include "surface/cube_table.hpp"

#include <optional>
#include <string>
#include <stdexcept>
#include <vector>

namespace kesp {

namespace {

// The edge between two corners that differ in one bit.
int edge_between(int a, int b) {
    const int diff = a ^ b;
    const int axis = diff == 1 ? 0 : diff == 2 ? 1 : 2;
    const int start = a & b;
    const int other1 = (axis + 1) % 3, other2 = (axis + 2) % 3;
    const int lo = other1 < other2 ? other1 : other2, hi = other1 < other2 ? other2 : other1;
    return 4 * axis + ((start >> lo & 1) | (start >> hi & 1) << 1);
}

// The two faces an edge lies on, as bits 2 * axis + side.
int faces_of(int edge) {
    const int axis = edge_axis(edge), start = edge_start(edge);
    int faces = 0;
    for (int k = 0; k < 3; ++k)
        if (k != axis) faces |= 1 << (2 * k + (start >> k & 1));
    return faces;
}

std::optional<cube_case> make_case(int inside) {
    // Contour segments on the six faces, each from the crossing where a walk
    // round the face (counter-clockwise seen from outside) enters an outside
    // run of corners to the crossing where it leaves it.
    int next[12];
    for (int& n : next) n = -1;
    for (int axis = 0; axis < 3; ++axis) {
        const int b = (axis + 1) % 3, c = (axis + 2) % 3;
        for (int side = 0; side < 2; ++side) {
            int corner[4];
            const int uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int k = 0; k < 4; ++k) {
                const int at = side == 1 ? k : 3 - k;
                corner[k] = side << axis | uv[at][0] << b | uv[at][1] << c;
            }
            auto outside = [&](int k) { return (inside >> corner[k % 4] & 1) == 0; };
            for (int k = 0; k < 4; ++k) {
                if (outside(k) || !outside(k + 1)) continue;  // enters an outside run on edge k
                int j = k + 1;
                while (outside(j + 1)) ++j;                    // leaves it on edge j
                next[edge_between(corner[k], corner[(k + 1) % 4])] =
                    edge_between(corner[j % 4], corner[(j + 1) % 4]);
            }
        }
    }
    // Each crossing starts one segment and ends another: they close into
    // loops, each a disc fanned from its first point.
    cube_case out;
    bool used[12] = {};
    for (int start = 0; start < 12; ++start) {
        if (next[start] < 0 || used[start]) continue;
        std::vector<int> loop;
        for (int e = start; !used[e]; e = next[e]) {
            used[e] = true;
            loop.push_back(e);
        }
        // Fanned from a point none of whose chords joins two points on one
        // face: such a chord would also be drawn by the cell across that
        // face, and its edge would be shared by four triangles.
        const std::size_t n = loop.size();
        std::size_t apex = 0;
        for (; apex < n; ++apex) {
            bool clear = true;
            for (std::size_t i = 2; i + 1 < n; ++i)
                clear = clear && (faces_of(loop[apex]) & faces_of(loop[(apex + i) % n])) == 0;
            if (clear) break;
        }
        if (apex == n) return std::nullopt;
        std::size_t first = 0;
        for (std::size_t l = 0; l < out.loops; ++l) first += out.loop_size[l];
        out.loop_size[out.loops++] = static_cast<std::uint8_t>(n);
        for (std::size_t i = 0; i < n; ++i) out.loop_edges[first + i] = static_cast<std::uint8_t>(loop[(apex + i) % n]);
        for (std::size_t i = 1; i + 1 < n; ++i) {
            std::uint8_t* t = &out.edges[3 * out.triangles++];
            t[0] = static_cast<std::uint8_t>(loop[apex]);
            t[1] = static_cast<std::uint8_t>(loop[(apex + i + 1) % n]);
            t[2] = static_cast<std::uint8_t>(loop[(apex + i) % n]);
        }
    }
    return out;
}

}  // namespace

const std::array<cube_case, 256>& cube_cases() {
    static const std::array<cube_case, 256> table = [] {
        std::array<cube_case, 256> t{};
        for (int i = 0; i < 256; ++i) {
            const std::optional<cube_case> c = make_case(i);
            if (!c) throw std::logic_error("cube table: no fan for case " + std::to_string(i));
            t[static_cast<std::size_t>(i)] = *c;
        }
        return t;
    }();
    return table;
}

}  // namespace kesp
