#include "render/ao_directions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace kesp {

namespace {

// The base icosahedron with its poles on the y axis, at the rounded values
// the bake has always used (so its length is 1 only to five decimals).
constexpr std::array<vec3, 12> icosahedron_vertices{{
    {0.0f, -1.0f, 0.0f},
    {0.723600f, -0.447215f, 0.525720f},
    {-0.276385f, -0.447215f, 0.850640f},
    {-0.894425f, -0.447215f, 0.0f},
    {-0.276385f, -0.447215f, -0.850640f},
    {0.723600f, -0.447215f, -0.525720f},
    {0.276385f, 0.447215f, 0.850640f},
    {-0.723600f, 0.447215f, 0.525720f},
    {-0.723600f, 0.447215f, -0.525720f},
    {0.276385f, 0.447215f, -0.850640f},
    {0.894425f, 0.447215f, 0.0f},
    {0.0f, 1.0f, 0.0f},
}};
static_assert(icosahedron_vertices.size() == 12);

using face = std::array<std::uint16_t, 3>;

// Wound clockwise seen from outside; the order fixes the table order of the
// midpoints (entry 12 is the midpoint of vertices 0 and 2).
constexpr std::array<face, 20> icosahedron_faces{{
    {0, 2, 1},  {1, 5, 0},  {0, 3, 2},  {0, 4, 3},  {0, 5, 4},  {1, 10, 5}, {2, 6, 1},
    {3, 7, 2},  {4, 8, 3},  {5, 9, 4},  {1, 6, 10}, {2, 7, 6},  {3, 8, 7},  {4, 9, 8},
    {5, 10, 9}, {6, 11, 10}, {7, 11, 6}, {8, 11, 7}, {9, 11, 8}, {10, 11, 9},
}};
static_assert(icosahedron_faces.size() == 20);

vec3 normalised(const vec3& v) {
    const double len = std::sqrt(double{v.x} * v.x + double{v.y} * v.y + double{v.z} * v.z);
    return {static_cast<float>(v.x / len), static_cast<float>(v.y / len), static_cast<float>(v.z / len)};
}

// Splits every face into four; each edge gets one new vertex, appended in the
// order the edges are met (ab, bc, ca of each face in turn).
std::vector<face> refine(std::vector<vec3>& vertices, const std::vector<face>& faces) {
    std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint16_t> midpoints;
    const auto midpoint = [&](std::uint16_t a, std::uint16_t b) {
        const auto key = std::minmax(a, b);
        const auto it = midpoints.find(key);
        if (it != midpoints.end()) return it->second;
        const vec3 p = vertices[a];
        const vec3 q = vertices[b];
        vertices.push_back(normalised({(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f, (p.z + q.z) * 0.5f}));
        const auto index = static_cast<std::uint16_t>(vertices.size() - 1);
        midpoints.emplace(key, index);
        return index;
    };
    std::vector<face> out;
    out.reserve(faces.size() * 4);
    for (const face& f : faces) {
        const std::uint16_t ab = midpoint(f[0], f[1]);
        const std::uint16_t bc = midpoint(f[1], f[2]);
        const std::uint16_t ca = midpoint(f[2], f[0]);
        out.push_back({f[0], ab, ca});
        out.push_back({ab, f[1], bc});
        out.push_back({ca, bc, f[2]});
        out.push_back({ab, bc, ca});
    }
    return out;
}

std::array<vec3, ao_direction_count> generate_directions() {
    std::vector<vec3> vertices(icosahedron_vertices.begin(), icosahedron_vertices.end());
    std::vector<face> faces(icosahedron_faces.begin(), icosahedron_faces.end());
    faces = refine(vertices, faces);
    refine(vertices, faces);
    std::array<vec3, ao_direction_count> out{};
    std::copy_n(vertices.begin(), out.size(), out.begin());
    return out;
}

vec3 unit(const vec3& v) {
    const float len = std::sqrt(dot(v, v));
    return {v.x / len, v.y / len, v.z / len};
}

}  // namespace

const std::array<vec3, ao_direction_count>& ao_directions() {
    static const std::array<vec3, ao_direction_count> table = generate_directions();
    return table;
}

bake_camera bake_camera_for(const vec3& d) {
    vec3 s = cross(d, {1, 0, 0});
    if (dot(s, s) < 0.1f) s = cross(d, {0, 1, 0});
    s = unit(s);
    return {s, unit(cross(d, s))};
}

mat4 bake_view(const vec3& d) { return look_at({0, 0, 0}, d, bake_camera_for(d).up); }

depth_range bake_depth_range(float view_z) {
    constexpr depth_range standard{1.0f, 601.0f};
    constexpr float half_width = 0.5f * (standard.far_plane - standard.near_plane);
    // Atom centres lie within view_z - 2 .. view_z; keep a unit of margin so
    // no disc sits on the far plane, where the depth test would drop it.
    if (view_z <= standard.far_plane - 1.0f) return standard;
    const float centre = view_z - 1.0f;
    // Far from the origin float spacing grows; widen so near and far stay apart.
    const float half = std::max(half_width, centre * 0x1p-12f);
    return {centre - half, centre + half};
}

mat4 bake_projection(float view_z) {
    const depth_range r = bake_depth_range(view_z);
    return ortho(-1, 1, -1, 1, r.near_plane, r.far_plane);
}

}  // namespace kesp
