#pragma once
// Small closed triangle meshes for the renderer's tests: boxes with their
// faces cut into grids, and spheres from a refined icosahedron. Wound
// counter-clockwise seen from outside, as the builders make them.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "math/math.hpp"
#include "mesh/triangle_mesh.hpp"

namespace kesp::testing {

inline vec3 operator+(const vec3& a, const vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline vec3 operator*(const vec3& a, float k) { return {a.x * k, a.y * k, a.z * k}; }

// Appends a vertex naming `atom` alone.
inline std::uint32_t add_vertex(triangle_mesh& m, const vec3& p, const vec3& n, std::uint32_t atom) {
    m.positions.push_back(p);
    m.normals.push_back(n);
    m.atoms.push_back({atom, atom});
    m.blend.push_back(0);
    return static_cast<std::uint32_t>(m.positions.size() - 1);
}

// The box from lo to hi, each face an n x n grid of its own vertices with
// the face's normal; every vertex names `atom`.
inline triangle_mesh box_mesh(const vec3& lo, const vec3& hi, std::uint32_t atom, int n = 1) {
    const vec3 s{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
    struct face {
        vec3 origin, u, v, normal;  // u x v points along the normal
    };
    const std::array<face, 6> faces{{
        {{hi.x, lo.y, lo.z}, {0, s.y, 0}, {0, 0, s.z}, {1, 0, 0}},
        {{lo.x, lo.y, lo.z}, {0, 0, s.z}, {0, s.y, 0}, {-1, 0, 0}},
        {{lo.x, hi.y, lo.z}, {0, 0, s.z}, {s.x, 0, 0}, {0, 1, 0}},
        {{lo.x, lo.y, lo.z}, {s.x, 0, 0}, {0, 0, s.z}, {0, -1, 0}},
        {{lo.x, lo.y, hi.z}, {s.x, 0, 0}, {0, s.y, 0}, {0, 0, 1}},
        {{lo.x, lo.y, lo.z}, {0, s.y, 0}, {s.x, 0, 0}, {0, 0, -1}},
    }};
    triangle_mesh m;
    for (const face& f : faces) {
        const auto base = static_cast<std::uint32_t>(m.positions.size());
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i)
                add_vertex(m, f.origin + f.u * (float(i) / n) + f.v * (float(j) / n), f.normal, atom);
        const auto at = [&](int i, int j) { return base + static_cast<std::uint32_t>(j * (n + 1) + i); };
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i)
                m.indices.insert(m.indices.end(), {at(i, j), at(i + 1, j), at(i, j + 1), at(i + 1, j), at(i + 1, j + 1),
                                                   at(i, j + 1)});
    }
    return m;
}

// A sphere of `radius` about `centre`: an icosahedron refined `levels`
// times, smooth normals; every vertex names `atom`.
inline triangle_mesh sphere_mesh(const vec3& centre, float radius, std::uint32_t atom, int levels = 2) {
    const float t = (1 + std::sqrt(5.0f)) / 2;
    std::vector<vec3> v{{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0}, {0, -1, t}, {0, 1, t},
                        {0, -1, -t}, {0, 1, -t}, {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    std::vector<std::array<std::uint32_t, 3>> f{{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                                {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                                {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                                {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    const auto unit = [](vec3 p) {
        const float l = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
        return vec3{p.x / l, p.y / l, p.z / l};
    };
    for (vec3& p : v) p = unit(p);
    for (int level = 0; level < levels; ++level) {
        std::vector<std::array<std::uint32_t, 3>> next;
        for (const auto& tri : f) {
            std::uint32_t mid[3];
            for (int e = 0; e < 3; ++e) {
                const vec3 a = v[tri[e]], b = v[tri[(e + 1) % 3]];
                v.push_back(unit(a + b));
                mid[e] = static_cast<std::uint32_t>(v.size() - 1);
            }
            next.push_back({tri[0], mid[0], mid[2]});
            next.push_back({tri[1], mid[1], mid[0]});
            next.push_back({tri[2], mid[2], mid[1]});
            next.push_back({mid[0], mid[1], mid[2]});
        }
        f = std::move(next);
    }
    triangle_mesh m;
    for (const vec3& p : v) add_vertex(m, centre + p * radius, p, atom);
    for (auto tri : f) {
        // Outward: the face's normal along its centroid.
        const vec3 a = v[tri[0]], b = v[tri[1]], c = v[tri[2]];
        const vec3 ab{b.x - a.x, b.y - a.y, b.z - a.z}, ac{c.x - a.x, c.y - a.y, c.z - a.z};
        const vec3 n{ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
        if (n.x * (a.x + b.x + c.x) + n.y * (a.y + b.y + c.y) + n.z * (a.z + b.z + c.z) < 0) std::swap(tri[1], tri[2]);
        m.indices.insert(m.indices.end(), tri.begin(), tri.end());
    }
    return m;
}

}  // namespace kesp::testing
