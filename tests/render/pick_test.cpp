// The picker's grid walk finds exactly the fragment that testing every
// sphere finds, and the fragments follow the screen program's rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "render/pick.hpp"
#include "test_meshes.hpp"

namespace kesp {
namespace {

// Looking along +z at spheres around the origin: the shorter side spans
// -1..1 eye units, the molecule 4 units in front of the eye.
pick_camera straight_camera(float scale = 0.1f, float outline_width = 0, float variance = 1) {
    pick_camera c;
    c.model_view = identity();
    c.model_view[14] = 4;
    c.projection = ortho(-1, 1, -1, 1, 1, 30);
    c.scale_factor = scale;
    c.outline_width = outline_width;
    c.outline_variance = variance;
    return c;
}

TEST(pick_test, a_triangle_names_its_corner_nearest_the_point_and_shows_its_outer_side_only) {
    // One triangle in the plane z = 0 facing the eye (-z), its corners
    // naming atoms 0, 1 and 2; atom 3's sphere stands in front of its middle.
    const std::vector<sphere> spheres{{9, 9, 9, 0.1f}, {9, 9, 9, 0.1f}, {9, 9, 9, 0.1f}, {0, -0.5f, -1, 0.5f}};
    triangle_mesh m;
    for (const vec3 p : {vec3{-3, -3, 0}, vec3{0, 3, 0}, vec3{3, -3, 0}})
        testing::add_vertex(m, p, {0, 0, -1}, 0);
    m.atoms = {{0, 1}, {2, 1}, {1, 0}};
    m.indices = {0, 1, 2};
    const std::vector<pick_mesh> meshes{{&m, {0, 0, 0}}};
    atom_picker picker(spheres, {}, meshes);
    const pick_camera camera = straight_camera();
    struct row {
        double x, y;
        int expected;  // -1: nothing
    };
    const row rows[] = {
        {-0.25, -0.25, 0},  // by corner 0: its first atom
        {0.0, 0.25, 2},     // by corner 1
        {0.25, -0.25, 1},   // by corner 2
        {0.0, -0.05, 3},    // the sphere in front
        {0.0, 0.35, -1},    // beyond the triangle
    };
    for (const row& r : rows) {
        const auto hit = picker.pick(camera, {r.x, r.y});
        EXPECT_EQ(hit ? static_cast<int>(hit->index) : -1, r.expected) << r.x << ", " << r.y;
        const auto front = front_fragment(fragments_at(spheres, {}, camera, {r.x, r.y}, meshes));
        EXPECT_EQ(front ? static_cast<int>(front->index) : -1, r.expected) << r.x << ", " << r.y;
        if (hit && r.expected != 3) {
            EXPECT_EQ(hit->mesh, 0);
            EXPECT_EQ(hit->triangle, 0u);
            EXPECT_EQ(hit->order, 4u);  // after the four spheres
            // The plane's depth: eye z 4 of the range 1..30.
            EXPECT_NEAR(hit->depth, 3.0 / 29.0, 1e-6);
        }
    }
    // Every atom hidden (radius 0), the mesh alone drawn: still picked.
    const std::vector<sphere> hidden{{9, 9, 9, 0}, {9, 9, 9, 0}, {9, 9, 9, 0}, {0, -0.5f, -1, 0}};
    atom_picker mesh_only(hidden, {}, meshes);
    const auto alone = mesh_only.pick(camera, {-0.25, -0.25});
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->index, 0u);
    EXPECT_EQ(alone->mesh, 0);
    // Wound the other way it faces away: nothing of it is drawn.
    m.indices = {0, 2, 1};
    atom_picker turned(spheres, {}, meshes);
    EXPECT_FALSE(turned.pick(camera, {-0.25, -0.25}));
    EXPECT_FALSE(front_fragment(fragments_at(spheres, {}, camera, {-0.25, -0.25}, meshes)));
}

TEST(pick_test, fragments_follow_the_sphere_the_ring_and_the_depth_test) {
    // Two spheres of radius 2 (0.2 eye units) at x = -1 and +1 model units:
    // they overlap between -1 and 1 and the nearer surface wins there.
    const std::vector<sphere> spheres{{-1, 0, 0, 2}, {1, 0, -1, 2}, {1, 0, -1, 2}};
    atom_picker picker(spheres);
    const pick_camera camera = straight_camera();
    struct row {
        double x, y;           // device point
        int expected;          // -1: background
    };
    const row rows[] = {
        {0.0, 0.0, 1},     // both cover it; 1 is nearer (its centre 0.1 units in front)
        {-0.25, 0.0, 0},   // only 0
        {0.25, 0.0, 1},    // only 1 (2 is its later twin)
        {0.0, 0.5, -1},    // above both
        {0.31, 0.0, -1},   // just beyond 1's silhouette at 0.3
        {1.5, 0.0, -1},    // outside the canvas
    };
    for (const row& r : rows) {
        const auto hit = picker.pick(camera, {r.x, r.y});
        EXPECT_EQ(hit ? static_cast<int>(hit->index) : -1, r.expected) << r.x << ", " << r.y;
        EXPECT_EQ(front_fragment(fragments_at(spheres, {}, camera, {r.x, r.y})).has_value(), r.expected >= 0);
    }
    // With an outline 1 model unit wide the silhouette grows to sqrt(1.5)
    // radii; the ring lies behind the centre and loses to any surface.
    const pick_camera outlined = straight_camera(0.1f, 1);
    const auto ring = picker.pick(outlined, {0.31, 0});
    ASSERT_TRUE(ring);
    EXPECT_EQ(ring->index, 1u);
    EXPECT_TRUE(ring->on_outline);
    const auto beyond = picker.pick(outlined, {0.1 + 0.2 * std::sqrt(1.5) + 0.01, 0});
    EXPECT_FALSE(beyond);
}

TEST(pick_test, a_bond_names_the_atom_of_its_half) {
    // Balls of radius 1.5 at x = -2 and +2 model units joined by a stick of
    // radius 0.5, and a stick seen end-on at (5, 5), which draws nothing.
    const std::vector<sphere> spheres{{-2, 0, 0, 1.5f}, {2, 0, 0, 1.5f}, {5, 5, 0, 0}, {5, 5, 0, 0}};
    const std::vector<pick_cylinder> cylinders{{{-2, 0, 0, 2, 0, 0, 0.5f}, 0, 1}, {{5, 5, -1, 5, 5, 1, 0.5f}, 2, 3}};
    atom_picker picker(spheres, cylinders);
    struct row {
        double x, y;
        float outline_width;
        int expected;  // the atom; -1: background
        bool on_stick, on_outline;
    };
    const row rows[] = {
        {-0.03, 0, 0, 0, true, false},    // the first half
        {0.03, 0, 0, 1, true, false},     // the second half
        {-0.2, 0, 0, 0, false, false},    // the ball is nearer than the stick inside it
        {0.03, 0.06, 0, -1, false, false},  // beside the stick
        {0.03, 0.06, 0.5f, 1, true, true},  // on its outline ring (sqrt 2 radii wide)
        {0.5, 0.5, 0, -1, false, false},    // the end-on stick
    };
    for (const row& r : rows) {
        const pick_camera camera = straight_camera(0.1f, r.outline_width);
        const auto hit = picker.pick(camera, {r.x, r.y});
        const auto every = front_fragment(fragments_at(spheres, cylinders, camera, {r.x, r.y}));
        ASSERT_EQ(hit.has_value(), r.expected >= 0) << r.x << ", " << r.y;
        ASSERT_EQ(every.has_value(), r.expected >= 0) << r.x << ", " << r.y;
        if (!hit) continue;
        EXPECT_EQ(hit->index, static_cast<std::uint32_t>(r.expected)) << r.x << ", " << r.y;
        EXPECT_EQ(hit->order >= spheres.size(), r.on_stick) << r.x << ", " << r.y;
        EXPECT_EQ(hit->on_outline, r.on_outline) << r.x << ", " << r.y;
        EXPECT_EQ(hit->order, every->order);
    }
}

// A random cloud with ties, duplicates and spheres of many sizes.
std::vector<sphere> cloud(std::uint32_t n, std::uint32_t seed, float radius_scale) {
    std::uint32_t state = seed;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    std::vector<sphere> s;
    for (std::uint32_t i = 0; i < n; ++i) {
        s.push_back({20 * next() - 10, 20 * next() - 10, 20 * next() - 10, (0.5f + 1.5f * next()) * radius_scale});
        if (i % 13 == 0) s.push_back(s.back());
    }
    return s;
}

TEST(pick_test, the_grid_walk_equals_testing_every_sphere) {
    const quaternion rotations[] = {{1, 0, 0, 0}, {0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f},
                                    {0.5f, 0.5f, 0.5f, 0.5f}, {0.7071068f, 0, 0.7071068f, 0}};
    struct setting {
        float radius_scale, outline_width, zoom;
    };
    const setting settings[] = {{1, 0, 1}, {1, 0.8f, 1}, {1, 0, 6}, {8, 0.5f, 1}, {0.2f, 0, 3}};
    int compared = 0, hits = 0, on_sticks = 0;
    for (const setting& s : settings) {
        const std::vector<sphere> spheres = cloud(600, 7 + compared, s.radius_scale);
        // Sticks between neighbours in the list, every fifth across the
        // cloud (more cells than the grid lists an item in), one of no length.
        std::vector<pick_cylinder> cylinders;
        for (std::uint32_t i = 0; i + 1 < spheres.size(); i += 2) {
            const std::uint32_t j = i % 10 == 0 ? static_cast<std::uint32_t>(spheres.size()) - 1 - i : i + 1;
            const sphere& a = spheres[i];
            const sphere& b = spheres[j];
            cylinders.push_back({{a.x, a.y, a.z, b.x, b.y, b.z, 0.3f * s.radius_scale}, i, j});
        }
        cylinders.push_back({{1, 1, 1, 1, 1, 1, 0.5f}, 0, 0});
        atom_picker picker(spheres, cylinders);
        for (const quaternion& q : rotations) {
            pick_camera camera = straight_camera(1.0f / 18, s.outline_width, 1.5f);
            camera.model_view = rotation_matrix(q);
            camera.model_view[14] = 4;
            camera.projection = ortho(-1.4f / s.zoom, 1.4f / s.zoom, -1 / s.zoom, 1 / s.zoom, 1, 40);
            for (int i = 0; i <= 40; ++i) {
                for (int j = 0; j <= 30; ++j) {
                    const device_point at{-1 + i / 20.0, -1 + j / 15.0};
                    const auto fast = picker.pick(camera, at);
                    const auto every = front_fragment(fragments_at(spheres, cylinders, camera, at));
                    ASSERT_EQ(fast.has_value(), every.has_value()) << i << ", " << j;
                    ++compared;
                    if (!fast) continue;
                    ++hits;
                    EXPECT_EQ(fast->index, every->index);
                    EXPECT_EQ(fast->order, every->order);
                    on_sticks += fast->order >= spheres.size();
                    EXPECT_EQ(fast->depth, every->depth);
                    EXPECT_EQ(fast->on_outline, every->on_outline);
                }
            }
        }
    }
    // Most points hit something, so the comparison has substance.
    EXPECT_GT(hits, compared / 2);
    EXPECT_GT(on_sticks, hits / 50);
}

TEST(pick_test, pixels_map_to_device_points_from_the_top_left) {
    const device_point centre = device_point_of(50, 25, 100, 50);
    EXPECT_DOUBLE_EQ(centre.x, 0);
    EXPECT_DOUBLE_EQ(centre.y, 0);
    const device_point corner = device_point_of(0.5, 0.5, 100, 50);
    EXPECT_DOUBLE_EQ(corner.x, -0.99);
    EXPECT_DOUBLE_EQ(corner.y, 0.98);
    // Nothing is picked beyond the canvas, nor in an empty picker.
    atom_picker empty;
    EXPECT_FALSE(empty.pick(straight_camera(), {0, 0}));
    atom_picker one({{0, 0, 0, 100}});
    EXPECT_TRUE(one.pick(straight_camera(), {0.99, 0.99}));
    EXPECT_FALSE(one.pick(straight_camera(), {1.01, 0}));
}

}  // namespace
}  // namespace kesp
