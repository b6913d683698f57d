/*
 * Tests for the mesh measurements: surface area, enclosed volume, splitting into connected parts,
 * and the edge check that counts open, misoriented and overshared edges and bad triangles. Every
 * test starts from one cube of edge 2, with 8 corners and 12 outward-wound triangles, whose exact
 * values are known (area 24, volume 8, 18 edges). Tests then move, copy or damage the cube to
 * reach the other cases.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "mesh/mesh_measure.hpp"

namespace kesp {
namespace {

// A cube of edge 2 as twelve triangles wound counter-clockwise from outside.
triangle_mesh cube() {
    triangle_mesh m;
    // Bit 0 of i sets x, bit 1 sets y and bit 2 sets z, each to 0 or 2. For example, i = 5 gives
    // (2, 0, 2).
    for (int i = 0; i < 8; ++i)
        m.positions.push_back({float(i & 1) * 2, float(i >> 1 & 1) * 2, float(i >> 2 & 1) * 2});
    const std::uint32_t faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    // Each quad a, b, c, d is split into (a, b, c) and (a, c, d), which keeps its winding.
    for (const auto& f : faces) m.indices.insert(m.indices.end(), {f[0], f[1], f[2], f[0], f[2], f[3]});
    return m;
}

TEST(mesh_measure, cube_area_volume_and_edges) {
    const triangle_mesh m = cube();
    EXPECT_DOUBLE_EQ(mesh_area(m), 24.0);
    EXPECT_DOUBLE_EQ(enclosed_volume(m), 8.0);
    const edge_report r = check_edges(m);
    EXPECT_TRUE(r.closed());
    // The 12 cube edges plus one diagonal for each of the 6 faces make 18 edges, each shared by
    // two triangles.
    EXPECT_EQ(r.edges, 18u);
}

TEST(mesh_measure, volume_keeps_its_digits_far_from_the_origin) {
    triangle_mesh m = cube();
    // After the move the volume must still be 8 within 1e-9, far below the float spacing near
    // 7000, which is about 0.0005.
    for (vec3& p : m.positions) p = {p.x + 5000, p.y - 3000, p.z + 7000};
    EXPECT_NEAR(enclosed_volume(m), 8.0, 1e-9);
}

TEST(mesh_measure, parts_with_a_cavity) {
    // A cube, a second one far off, and a small one inside the first wound
    // inward: the wall of a cavity.
    triangle_mesh m = cube();
    const triangle_mesh c = cube();
    // The first round adds a copy shifted 100 along x with the same winding. The second adds a
    // copy scaled by 1/4 to span 0.5 to 1.0, with the second and third index swapped so it winds
    // inward.
    for (const float shift : {100.0f, 0.0f}) {
        // The copy's indices are offset by the number of positions already present, so they point
        // at the new corners.
        const std::uint32_t first = static_cast<std::uint32_t>(m.positions.size());
        for (const vec3& p : c.positions)
            m.positions.push_back(shift > 0 ? vec3{p.x + shift, p.y, p.z} : vec3{0.5f + p.x / 4, 0.5f + p.y / 4, 0.5f + p.z / 4});
        for (std::size_t i = 0; i < c.indices.size(); i += 3)
            m.indices.insert(m.indices.end(), {first + c.indices[i], first + c.indices[i + (shift > 0 ? 1 : 2)],
                                               first + c.indices[i + (shift > 0 ? 2 : 1)]});
    }
    const std::vector<mesh_part> parts = mesh_parts(m);
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_DOUBLE_EQ(parts[0].volume, 8.0);
    EXPECT_DOUBLE_EQ(parts[1].volume, 8.0);
    // The inner cube has edge 0.5, so its volume is 0.125, negative because it winds inward, and
    // its area is 6 * 0.25 = 1.5.
    EXPECT_DOUBLE_EQ(parts[2].volume, -0.125);
    EXPECT_DOUBLE_EQ(parts[2].area, 1.5);
    EXPECT_EQ(parts[2].triangles, 12u);
    EXPECT_TRUE(check_edges(m).closed());
}

TEST(mesh_measure, faults_are_counted) {
    struct row {
        const char* what;
        void (*change)(triangle_mesh&);
        // Points at the edge_report counter that the change must raise above zero.
        std::size_t edge_report::*counter;
    };
    const row rows[] = {
        {"a triangle missing", [](triangle_mesh& m) { m.indices.resize(m.indices.size() - 3); }, &edge_report::open},
        {"a triangle turned", [](triangle_mesh& m) { std::swap(m.indices[0], m.indices[1]); },
         &edge_report::misoriented},
        {"a triangle twice",
         [](triangle_mesh& m) { m.indices.insert(m.indices.end(), {m.indices[0], m.indices[1], m.indices[2]}); },
         &edge_report::overshared},
        {"an index out of range", [](triangle_mesh& m) { m.indices[0] = 99; }, &edge_report::bad_triangles},
        {"a vertex twice in a triangle", [](triangle_mesh& m) { m.indices[1] = m.indices[0]; },
         &edge_report::bad_triangles},
    };
    for (const row& r : rows) {
        triangle_mesh m = cube();
        r.change(m);
        const edge_report report = check_edges(m);
        EXPECT_FALSE(report.closed()) << r.what;
        EXPECT_GT(report.*(r.counter), 0u) << r.what;
    }
    // An empty mesh must count as closed and have zero area and zero volume.
    EXPECT_TRUE(check_edges(triangle_mesh{}).closed());
    EXPECT_EQ(mesh_area(triangle_mesh{}), 0.0);
    EXPECT_EQ(enclosed_volume(triangle_mesh{}), 0.0);
}

}  // namespace
}  // namespace kesp
