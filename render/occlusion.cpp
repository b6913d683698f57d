#include "render/occlusion.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <utility>
#include <unordered_map>

namespace kesp {

namespace {

struct dvec {
    double x, y, z;
};

dvec operator+(dvec a, dvec b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
double dot(dvec a, dvec b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
dvec unit(dvec a) {
    const double l = std::sqrt(dot(a, a));
    return {a.x / l, a.y / l, a.z / l};
}

// A spherical cap that contains one triangle of a subdivided icosahedron:
// centred on the triangle's normalised centroid, reaching its farthest
// corner. The cap is convex (well under 90 degrees), so it holds the whole
// spherical triangle, and the triangles of each level tile the sphere.
struct patch {
    dvec centre;
    double cos_radius, sin_radius;
    int first_child = -1;  // four children follow one another; -1 on the last level
};

constexpr int patch_levels = 4;  // 20, 80, 320, 1280 triangles

struct patch_tree {
    std::vector<patch> nodes;  // the 20 roots first; children follow in fours
};

patch make_patch(dvec a, dvec b, dvec c) {
    const dvec centre = unit(a + b + c);
    const double min_cos = std::min({dot(centre, a), dot(centre, b), dot(centre, c)});
    // Widen a little so rounding never leaves a sliver of the triangle outside.
    const double cos_r = std::cos(std::acos(std::clamp(min_cos, -1.0, 1.0)) + 1e-9);
    return {centre, cos_r, std::sqrt(std::max(0.0, 1 - cos_r * cos_r))};
}

const patch_tree& patches() {
    static const patch_tree tree = [] {
        const double t = (1 + std::sqrt(5.0)) / 2;
        const std::array<dvec, 12> v{{{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                                      {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                                      {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}}};
        constexpr std::array<std::array<std::size_t, 3>, 20> faces{{
            {0, 11, 5}, {0, 5, 1}, {0, 1, 7}, {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
            {11, 10, 2}, {10, 7, 6}, {7, 1, 8}, {3, 9, 4}, {3, 4, 2}, {3, 2, 6}, {3, 6, 8},
            {3, 8, 9}, {4, 9, 5}, {2, 4, 11}, {6, 2, 10}, {8, 6, 7}, {9, 8, 1}}};
        static_assert(faces.size() == 20);
        struct triangle {
            dvec a, b, c;
            int level;
        };
        std::vector<triangle> triangles;
        for (const auto& f : faces) triangles.push_back({unit(v[f[0]]), unit(v[f[1]]), unit(v[f[2]]), 0});
        patch_tree out;
        // Breadth first: a triangle's four children are appended together.
        for (std::size_t i = 0; i < triangles.size(); ++i) {
            const triangle tr = triangles[i];
            out.nodes.push_back(make_patch(tr.a, tr.b, tr.c));
            if (tr.level + 1 == patch_levels) continue;
            out.nodes.back().first_child = static_cast<int>(triangles.size());
            const dvec ab = unit(tr.a + tr.b), bc = unit(tr.b + tr.c), ca = unit(tr.c + tr.a);
            const int l = tr.level + 1;
            triangles.push_back({tr.a, ab, ca, l});
            triangles.push_back({ab, tr.b, bc, l});
            triangles.push_back({ca, bc, tr.c, l});
            triangles.push_back({ab, bc, ca, l});
        }
        return out;
    }();
    return tree;
}

// What one neighbour covers of the sphere under test: the cap of surface
// directions w with |centre + r w - c|^2 < R^2, that is the directions within
// angle a of the way to the neighbour's centre. The margin on R^2 keeps
// rounding in the frame's depth test from mattering.
struct cover {
    dvec towards;  // unit direction to the neighbour's centre
    double cos_a, sin_a;
    bool whole;  // the sphere lies inside the neighbour
};

constexpr double margin = 1e-3;

// Whether the neighbour covers anything, and its cap when it does.
bool make_cover(dvec to_neighbour, double d, double r, double neighbour_radius, cover& out) {
    const double reach_sq = neighbour_radius * neighbour_radius * (1 - margin);
    if (d + r < std::sqrt(reach_sq)) {
        out = {{0, 0, 0}, -1, 0, true};
        return true;
    }
    if (d == 0) return false;
    // w . towards > (d^2 + r^2 - R^2) / (2 r d)
    const double cos_a = (d * d + r * r - reach_sq) / (2 * r * d);
    if (cos_a >= 1) return false;
    const double c = std::max(cos_a, -1.0);
    out = {{to_neighbour.x / d, to_neighbour.y / d, to_neighbour.z / d}, c, std::sqrt(1 - c * c), false};
    return true;
}

// The patch lies inside the neighbour's cap: its angle to the cap's axis
// plus its own radius stays below the cap's radius.
bool covers(const cover& n, const patch& p) {
    if (n.whole) return true;
    if (n.cos_a >= p.cos_radius) return false;  // cap no wider than the patch
    return dot(p.centre, n.towards) > n.cos_a * p.cos_radius + n.sin_a * p.sin_radius;
}

// Depth first, so an uncovered corner ends the search early.
bool patch_covered(const std::vector<cover>& neighbours, const patch_tree& tree, int node, std::size_t& hint) {
    const patch& p = tree.nodes[static_cast<std::size_t>(node)];
    // The neighbour that covered the last patch usually covers this one too.
    if (covers(neighbours[hint], p)) return true;
    for (std::size_t j = 0; j < neighbours.size(); ++j) {
        if (covers(neighbours[j], p)) {
            hint = j;
            return true;
        }
    }
    if (p.first_child < 0) return false;
    for (int k = 0; k < 4; ++k)
        if (!patch_covered(neighbours, tree, p.first_child + k, hint)) return false;
    return true;
}

}  // namespace

std::int64_t grid_cell(double v, double cell) {
    // Far beyond any molecule, yet clear of the integer range; clamping
    // keeps cells next to each other at most one apart.
    constexpr double limit = 0x1p52;
    return static_cast<std::int64_t>(std::clamp(std::floor(v / cell), -limit, limit));
}

std::vector<std::uint32_t> exposed_spheres(const std::vector<sphere>& spheres) {
    std::vector<std::uint32_t> exposed;
    exposed.reserve(spheres.size());
    const std::size_t n = spheres.size();
    if (n == 0) return exposed;

    // Any two overlapping spheres are less than 2 * largest radius apart, so
    // a grid of that cell size finds every candidate in the 27 cells around.
    double largest = 0;
    bool usable = true;
    for (const sphere& s : spheres) {
        if (!(s.radius > 0) || !std::isfinite(s.radius) || !std::isfinite(s.x) || !std::isfinite(s.y) ||
            !std::isfinite(s.z))
            usable = false;
        largest = std::max(largest, static_cast<double>(s.radius));
    }
    if (!usable) {
        // Degenerate radii or coordinates: prove nothing, keep everything.
        for (std::size_t i = 0; i < n; ++i) exposed.push_back(static_cast<std::uint32_t>(i));
        return exposed;
    }

    // Of identical spheres the first drawn wins every pixel, the others tie
    // and lose: only the first takes part, so piles of atoms on one spot
    // (placeholder coordinates) cost no more than one.
    const auto bits = [](float f) {
        std::uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    const auto identity = [&](std::uint32_t i) {
        const sphere& s = spheres[i];
        return std::array<std::uint32_t, 4>{bits(s.x), bits(s.y), bits(s.z), bits(s.radius)};
    };
    std::vector<std::uint32_t> by_identity(n);
    std::iota(by_identity.begin(), by_identity.end(), 0u);
    std::sort(by_identity.begin(), by_identity.end(), [&](std::uint32_t a, std::uint32_t b) {
        const auto ia = identity(a), ib = identity(b);
        return ia != ib ? ia < ib : a < b;
    });
    std::vector<bool> duplicate(n, false);
    std::vector<std::uint32_t> distinct;
    distinct.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
        if (k > 0 && identity(by_identity[k]) == identity(by_identity[k - 1]))
            duplicate[by_identity[k]] = true;
        else
            distinct.push_back(by_identity[k]);
    }

    const double cell = 2 * largest;
    auto key = [](std::int64_t x, std::int64_t y, std::int64_t z) {
        return (static_cast<std::uint64_t>(x) * 73856093u) ^ (static_cast<std::uint64_t>(y) * 19349663u) ^
               (static_cast<std::uint64_t>(z) * 83492791u);
    };
    const auto key_of = [&](std::uint32_t i) {
        return key(grid_cell(spheres[i].x, cell), grid_cell(spheres[i].y, cell), grid_cell(spheres[i].z, cell));
    };
    // The distinct spheres ordered by cell key; each key maps to its run.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> cells;
    cells.reserve(distinct.size());
    for (std::uint32_t i : distinct) cells.push_back({key_of(i), i});
    std::sort(cells.begin(), cells.end());
    std::unordered_map<std::uint64_t, std::uint32_t> run_start;
    run_start.reserve(cells.size());
    for (std::size_t k = 0; k < cells.size(); ++k)
        if (k == 0 || cells[k].first != cells[k - 1].first) run_start.emplace(cells[k].first, static_cast<std::uint32_t>(k));

    const patch_tree& tree = patches();
    std::vector<cover> neighbours;
    std::vector<bool> hidden_sphere(n, false);
    for (std::uint32_t i : distinct) {
        const sphere& a = spheres[i];
        const double r = a.radius;
        neighbours.clear();
        const std::int64_t cx = grid_cell(a.x, cell), cy = grid_cell(a.y, cell), cz = grid_cell(a.z, cell);
        for (std::int64_t dx = -1; dx <= 1; ++dx)
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dz = -1; dz <= 1; ++dz) {
                    const std::uint64_t k = key(cx + dx, cy + dy, cz + dz);
                    const auto found = run_start.find(k);
                    if (found == run_start.end()) continue;
                    for (std::size_t c = found->second; c < cells.size() && cells[c].first == k; ++c) {
                        const std::uint32_t j = cells[c].second;
                        if (j == i) continue;
                        const sphere& b = spheres[j];
                        const dvec e{static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y,
                                     static_cast<double>(b.z) - a.z};
                        const double d = std::sqrt(dot(e, e));
                        if (d >= r + b.radius) continue;
                        // Hash collisions may list a sphere twice; harmless.
                        cover c_;
                        if (make_cover(e, d, r, b.radius, c_)) neighbours.push_back(c_);
                    }
                }
        // Widest caps first: they settle most patches.
        std::sort(neighbours.begin(), neighbours.end(),
                  [](const cover& x, const cover& y) { return x.cos_a < y.cos_a; });
        bool hidden = !neighbours.empty();
        std::size_t hint = 0;
        for (int root = 0; hidden && root < 20; ++root) hidden = patch_covered(neighbours, tree, root, hint);
        hidden_sphere[i] = hidden;
    }
    for (std::uint32_t i = 0; i < n; ++i)
        if (!duplicate[i] && !hidden_sphere[i]) exposed.push_back(i);
    return exposed;
}

}  // namespace kesp
