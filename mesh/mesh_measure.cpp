/*
 * Measures a triangle_mesh in double precision: its surface area, signed enclosed volume,
 * connected parts, and how its edges are shared. Each vertex is widened to double through `at`
 * before any arithmetic. Triangles with an index beyond the vertex count are skipped by the sums;
 * check_edges counts them as bad instead. mesh_parts first joins vertices with union-find, then
 * sums each triangle into the part of its first vertex's root.
 */
#include "mesh/mesh_measure.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace kesp {

namespace {

struct point {
    double x, y, z;
};

point at(const triangle_mesh& mesh, std::uint32_t i) {
    const vec3& v = mesh.positions[i];
    return {v.x, v.y, v.z};
}

point minus(const point& a, const point& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
point cross(const point& a, const point& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Only the vertex count bounds an index, so a triangle with a single stray index drops out whole.
bool in_range(const triangle_mesh& mesh, std::size_t t) {
    const std::uint32_t* i = &mesh.indices[3 * t];
    const std::size_t n = mesh.positions.size();
    return i[0] < n && i[1] < n && i[2] < n;
}

}  // namespace

double mesh_area(const triangle_mesh& mesh) {
    double area = 0;
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        if (!in_range(mesh, t)) continue;
        const point a = at(mesh, mesh.indices[3 * t]), b = at(mesh, mesh.indices[3 * t + 1]),
                    c = at(mesh, mesh.indices[3 * t + 2]);
        const point n = cross(minus(b, a), minus(c, a));
        // Half the cross product's length. Example: (0,0,0), (1,0,0), (0,1,0) gives n = (0,0,1)
        // and an area of 0.5.
        area += 0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    }
    return area;
}

double enclosed_volume(const triangle_mesh& mesh) {
    // Tetrahedra from the first vertex rather than the origin, so that a mesh
    // far from the origin loses no digits.
    if (mesh.positions.empty()) return 0;
    const point o = at(mesh, 0);
    double six_volume = 0;
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        if (!in_range(mesh, t)) continue;
        const point a = minus(at(mesh, mesh.indices[3 * t]), o), b = minus(at(mesh, mesh.indices[3 * t + 1]), o),
                    c = minus(at(mesh, mesh.indices[3 * t + 2]), o);
        const point bc = cross(b, c);
        // The triple product a . (b x c) is six times the signed volume of the tetrahedron from o.
        // For a closed mesh the sum does not depend on o, and triangles that touch o add nothing.
        six_volume += a.x * bc.x + a.y * bc.y + a.z * bc.z;
    }
    return six_volume / 6;
}

std::vector<mesh_part> mesh_parts(const triangle_mesh& mesh) {
    std::vector<std::uint32_t> parent(mesh.positions.size());
    for (std::uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
    auto root = [&](std::uint32_t a) {
        while (parent[a] != a) a = parent[a] = parent[parent[a]];
        return a;
    };
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        if (!in_range(mesh, t)) continue;
        const std::uint32_t a = root(mesh.indices[3 * t]);
        // Joins the second and third vertices' sets to the first. Vertices that no triangle uses
        // remain parts of their own and never appear in the output.
        parent[root(mesh.indices[3 * t + 1])] = a;
        parent[root(mesh.indices[3 * t + 2])] = a;
    }
    // Indexed by root. Parts are numbered in the order their first triangle is met.
    std::vector<std::int64_t> part_of(mesh.positions.size(), -1);
    std::vector<mesh_part> parts;
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        if (!in_range(mesh, t)) continue;
        const std::uint32_t r = root(mesh.indices[3 * t]);
        if (part_of[r] < 0) {
            part_of[r] = static_cast<std::int64_t>(parts.size());
            parts.emplace_back();
        }
        mesh_part& part = parts[static_cast<std::size_t>(part_of[r])];
        // Each part's volume from its own first vertex, as enclosed_volume does.
        const point a = at(mesh, mesh.indices[3 * t]), b = at(mesh, mesh.indices[3 * t + 1]),
                    c = at(mesh, mesh.indices[3 * t + 2]), o = at(mesh, r);
        const point n = cross(minus(b, a), minus(c, a));
        part.area += 0.5 * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        const point ao = minus(a, o), bc = cross(minus(b, o), minus(c, o));
        part.volume += (ao.x * bc.x + ao.y * bc.y + ao.z * bc.z) / 6;
        ++part.triangles;
    }
    return parts;
}

edge_report check_edges(const triangle_mesh& mesh) {
    edge_report report;
    // Each directed edge as (smaller, larger) with its direction, sorted so
    // that the uses of one undirected edge stand together.
    struct use {
        std::uint64_t key;
        bool forward;
        bool operator<(const use& o) const { return key < o.key || (key == o.key && forward < o.forward); }
    };
    std::vector<use> uses;
    uses.reserve(mesh.indices.size());
    for (std::size_t t = 0; t < mesh.triangle_count(); ++t) {
        const std::uint32_t* v = &mesh.indices[3 * t];
        if (!in_range(mesh, t) || v[0] == v[1] || v[1] == v[2] || v[0] == v[2]) {
            ++report.bad_triangles;
            continue;
        }
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t a = v[k], b = v[(k + 1) % 3];
            // The key packs the smaller index into the high 32 bits. forward is true when the edge
            // runs from the smaller index to the larger.
            uses.push_back({(std::uint64_t(std::min(a, b)) << 32) | std::max(a, b), a < b});
        }
    }
    std::sort(uses.begin(), uses.end());
    for (std::size_t i = 0; i < uses.size();) {
        std::size_t j = i;
        while (j < uses.size() && uses[j].key == uses[i].key) ++j;
        ++report.edges;
        if (j - i == 1) ++report.open;
        else if (j - i > 2) ++report.overshared;
        else if (uses[i].forward == uses[i + 1].forward) ++report.misoriented;
        i = j;
    }
    return report;
}

}  // namespace kesp
