// Which spheres the screen pass may leave out: only those whose whole
// surface lies inside other spheres.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "render/occlusion.hpp"

namespace kesp {
namespace {

std::vector<std::uint32_t> all_of(std::size_t n) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t i = 0; i < n; ++i) v.push_back(i);
    return v;
}

// A unit sphere at the origin wrapped by six unit spheres 0.9 out along the
// axes: every point of its surface is at most ~0.86 from the nearest
// neighbour centre, so it is buried. (At 1.0 out it is still buried, by
// 0.92 against 1, but too narrowly for the finder's margin: it stays, which
// is the safe side.)
std::vector<sphere> wrapped() {
    const float d = 0.9f;
    return {{0, 0, 0, 1}, {d, 0, 0, 1}, {-d, 0, 0, 1}, {0, d, 0, 1}, {0, -d, 0, 1}, {0, 0, d, 1}, {0, 0, -d, 1}};
}

TEST(occlusion, small_cases) {
    struct case_ {
        std::string what;
        std::vector<sphere> spheres;
        std::vector<std::uint32_t> exposed;
    };
    std::vector<sphere> opened = wrapped();
    opened.pop_back();  // the -z side uncovered
    const std::vector<case_> cases = {
        {"lone sphere", {{0, 0, 0, 1}}, {0}},
        {"small inside big", {{0, 0, 0, 5}, {1, 1, 0, 1}}, {0}},
        // The first of identical spheres wins every pixel: the second ties.
        {"identical pair", {{1, 2, 3, 1.5f}, {1, 2, 3, 1.5f}}, {0}},
        // Placeholder coordinates: a pile on one spot shows only the first
        // of its largest spheres.
        {"pile on one spot",
         {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 1}, {0, 0, 0, 2}, {0, 0, 0, 2}}, {2}},
        // Cells of coordinates near the ends of the float range.
        {"far apart", {{-9e18f, 0, 0, 0.46f}, {9e18f, 0, 0, 0.46f}, {9e18f, 0, 0, 0.2f}}, {0, 1}},
        {"touching pair", {{0, 0, 0, 1}, {2, 0, 0, 1}}, {0, 1}},
        {"small sphere touching the big one from inside", {{0, 0, 0, 5}, {4, 0, 0, 1}}, {0, 1}},
        {"wrapped by six", wrapped(), {1, 2, 3, 4, 5, 6}},
        {"one side open", opened, all_of(6)},
        {"zero radius proves nothing", {{0, 0, 0, 5}, {0, 0, 0, 0}}, {0, 1}},
        {"not a number proves nothing", {{0, 0, 0, 5}, {0, 0, 0, std::nanf("")}}, {0, 1}},
        {"empty", {}, {}},
    };
    for (const case_& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(exposed_spheres(c.spheres), c.exposed);
    }
}

TEST(occlusion, grid_cells_stay_within_the_integer_range) {
    struct case_ {
        double v, cell;
        std::int64_t expected;
    };
    constexpr auto far = static_cast<std::int64_t>(1) << 52;
    const case_ cases[] = {
        {3.5, 1, 3}, {-0.5, 1, -1}, {-2, 2, -1}, {9e18, 0.92, far}, {-9e18, 0.92, -far},
        {3e38, 1e-30, far}, {-3e38, 1e-30, -far},
    };
    for (const case_& c : cases) EXPECT_EQ(grid_cell(c.v, c.cell), c.expected) << c.v << " / " << c.cell;
}

// Soundness against sampling: every sphere reported hidden really has every
// sampled surface point strictly inside another sphere. Dense random
// clusters with mixed radii, as in a protein's interior.
TEST(occlusion, hidden_spheres_have_no_uncovered_surface_point) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> coordinate(0, 9);
    std::uniform_real_distribution<float> radius(1.0f, 1.9f);
    std::normal_distribution<double> gauss;
    std::size_t hidden_total = 0;
    for (int cluster = 0; cluster < 4; ++cluster) {
        std::vector<sphere> s;
        for (int i = 0; i < 250; ++i) s.push_back({coordinate(rng), coordinate(rng), coordinate(rng), radius(rng)});
        const std::vector<std::uint32_t> exposed = exposed_spheres(s);
        std::vector<bool> shown(s.size(), false);
        for (std::uint32_t i : exposed) shown[i] = true;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (shown[i]) continue;
            ++hidden_total;
            for (int k = 0; k < 4000; ++k) {
                double w[3] = {gauss(rng), gauss(rng), gauss(rng)};
                const double l = std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
                const double p[3] = {s[i].x + s[i].radius * w[0] / l, s[i].y + s[i].radius * w[1] / l,
                                     s[i].z + s[i].radius * w[2] / l};
                bool inside = false;
                for (std::size_t j = 0; j < s.size() && !inside; ++j) {
                    if (j == i) continue;
                    const double dx = p[0] - s[j].x, dy = p[1] - s[j].y, dz = p[2] - s[j].z;
                    inside = dx * dx + dy * dy + dz * dz < double(s[j].radius) * s[j].radius;
                }
                ASSERT_TRUE(inside) << "sphere " << i << " of cluster " << cluster << " has a visible point";
            }
        }
    }
    // The clusters are dense enough that the check above is not vacuous.
    EXPECT_GT(hidden_total, 100u);
}

}  // namespace
}  // namespace kesp
