// The bake's plans without GL: the order of the light directions, and that
// the shortcuts really leave out what they may, atoms and bonds alike (the
// GL tests show that the atlas stays the same).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "render/ao_directions.hpp"
#include "render/bake_plan.hpp"

namespace kesp {
namespace {

double angle(const vec3& a, const vec3& b) { return std::acos(std::clamp(double{dot(a, b)}, -1.0, 1.0)); }

TEST(bake_plan, directions_come_in_opposite_pairs_spread_over_the_sphere) {
    const auto& order = ao_direction_order();
    const auto& d = ao_directions();
    std::vector<bool> seen(ao_direction_count, false);
    for (std::uint8_t i : order) {
        ASSERT_LT(i, ao_direction_count);
        EXPECT_FALSE(seen[i]);
        seen[i] = true;
    }
    for (std::size_t k = 0; k < ao_direction_count; k += 2)
        EXPECT_NEAR(dot(d[order[k]], d[order[k + 1]]), -1.0f, 1e-4f) << k;  // unit to five decimals

    // How far the farthest table direction lies from the nearest one taken:
    // every prefix of the bake covers the sphere about as evenly as so many
    // points can (n points leave a gap of at least about 2 / sqrt(n) radians).
    for (std::size_t taken : {12u, 42u, 100u}) {
        double gap = 0;
        for (const vec3& v : d) {
            double nearest = 4;
            for (std::size_t k = 0; k < taken; ++k) nearest = std::min(nearest, angle(v, d[order[k]]));
            gap = std::max(gap, nearest);
        }
        EXPECT_LT(gap, 1.5 * 2 / std::sqrt(static_cast<double>(taken))) << taken;
    }
}

TEST(bake_plan, discs_behind_nearer_ones_and_tiles_in_their_shadow_are_left_out) {
    // Seen from the light at +z (nearer means smaller z): a large disc A, a
    // small one B right behind it, a small one C peeking out past its rim,
    // and D on A's centre, inside it.
    bake_scene scene;
    scene.spheres = {
        {0, 0, -5, 4},    // A
        {0, 0, 5, 1},     // B
        {3.8f, 0, 5, 1},  // C
        {0, 0, -5, 2},    // D
    };
    scene.scale_factor = 0.1f;
    scene.view_translation = {0, 0, 10};
    scene.shadow_size = 256;
    scene.depth_bits = 24;
    const vec3 light{0, 0, 1};

    direction_plan plan;
    bake_planner(scene, {}).plan(light, plan);
    EXPECT_EQ(plan.shadow_quads, (std::vector<std::uint32_t>{0, 2}));
    // D's points lie in front of A's disc, so they are lit.
    EXPECT_EQ(plan.atlas_quads, (std::vector<std::uint32_t>{0, 2, 3}));

    bake_planner(scene, {false, false, false}).plan(light, plan);
    std::sort(plan.shadow_quads.begin(), plan.shadow_quads.end());
    EXPECT_EQ(plan.shadow_quads, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(plan.atlas_quads, (std::vector<std::uint32_t>{0, 1, 2, 3}));

    // Without knowing the depth precision no tile can be proven dark.
    scene.depth_bits = 0;
    bake_planner(scene, {}).plan(light, plan);
    EXPECT_EQ(plan.atlas_quads, (std::vector<std::uint32_t>{0, 1, 2, 3}));
}

// Seen from the light at +z: a large disc A with a bond E right behind
// it, and a bond H behind it that reaches out past its rim; beside A a
// thick near bond F with a small sphere G behind it.
bake_scene hiding_scene() {
    bake_scene scene;
    scene.spheres = {
        {0, 0, -5, 4},  // A, quad 0
        {0, 8, 0, 1},   // G, quad 1
    };
    scene.cylinders = {
        {-1, 0, 5, 1, 0, 5, 0.5f},      // E, quad 2
        {-3, 8, -8, 3, 8, -8, 2},       // F, quad 3
        {3.5f, 0, 5, 6, 0, 5, 0.5f},    // H, quad 4
    };
    scene.scale_factor = 0.1f;
    scene.view_translation = {0, 0, 10};
    scene.shadow_size = 256;
    scene.depth_bits = 24;
    return scene;
}

const vec3 light{0, 0, 1};

TEST(bake_plan, bonds_hide_and_are_hidden_like_discs) {
    const bake_scene scene = hiding_scene();
    direction_plan plan;
    bake_planner(scene, {}).plan(light, plan);
    // Discs first, then bonds nearest first.
    EXPECT_EQ(plan.shadow_quads, (std::vector<std::uint32_t>{0, 3, 4}));
    EXPECT_EQ(plan.atlas_quads, (std::vector<std::uint32_t>{0, 3, 4}));

    bake_planner(scene, {false, false, false}).plan(light, plan);
    EXPECT_EQ(plan.shadow_quads, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
    EXPECT_EQ(plan.atlas_quads, (std::vector<std::uint32_t>{0, 1, 2, 3, 4}));
}

TEST(bake_plan, a_mask_of_needed_tiles_leaves_every_shadow) {
    // A restricted bake draws only the marked quads' tiles, but every
    // shadow they may read.
    const bake_scene scene = hiding_scene();
    const std::vector<std::uint8_t> needed{1, 1, 0, 0, 1};
    direction_plan plan;
    bake_planner(scene, {}).plan(light, plan, &needed);
    EXPECT_EQ(plan.shadow_quads, (std::vector<std::uint32_t>{0, 3, 4}));
    EXPECT_EQ(plan.atlas_quads, (std::vector<std::uint32_t>{0, 4}));
}

TEST(bake_plan, later_directions_draw_everything_where_the_shortcuts_spare_little) {
    // The scene above, and with a ring of small spheres around A, in front
    // of everything and apart from each other, which hide nothing: there
    // the first directions' plans leave out 4 of 130 quads, and planning
    // stops paying.
    bake_scene crowded = hiding_scene();
    for (int i = 0; i < 60; ++i) {
        const float a = 0.1f * static_cast<float>(i);
        crowded.spheres.push_back({5 * std::cos(a), 5 * std::sin(a), -6, 0.2f});
    }
    for (const bool spare_little : {false, true}) {
        SCOPED_TRACE(spare_little);
        const bake_scene scene = spare_little ? crowded : hiding_scene();
        const std::uint32_t quads = static_cast<std::uint32_t>(scene.spheres.size() + scene.cylinders.size());
        bake_planner planner(scene, {});
        direction_plan plan;
        for (int d = 0; d < 8; ++d) {
            planner.plan(light, plan);
            EXPECT_EQ(plan.atlas_quads.size(), quads - 2);  // behind A: G and E
        }
        planner.plan(light, plan);
        EXPECT_EQ(plan.atlas_quads.size(), spare_little ? quads : quads - 2);
        EXPECT_EQ(plan.shadow_quads.size(), spare_little ? quads : quads - 2);
    }
}

}  // namespace
}  // namespace kesp
