// The bake in steps: whatever the step size and the shortcuts, the atlas
// ends bit for bit as the one-shot bake without shortcuts leaves it; a new
// radius drops a bake under way; progress reaches its end; and the picture
// of a partial atlas is already as bright as the finished one.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "glload/headless_gl.hpp"
#include "render_test_support.hpp"

namespace kesp::testing {
namespace {

constexpr bake_shortcuts no_shortcuts{false, false, false};

class bake_steps_gl_test : public renderer_test {
protected:
    // A renderer whose bake has started but not run.
    std::unique_ptr<molecule_renderer> stepped(molecule mol, std::uint32_t atlas, float radius_scale = 1,
                                               style look = style::space_filling) {
        return std::make_unique<molecule_renderer>(library().get(), std::move(mol), 0, 0, 64, 64, atlas,
                                                   radius_scale, look, color_mode::element, bake_timing::in_steps);
    }
};

// Steps of `budget` units to the end; the number of steps taken.
std::size_t bake_in_steps(molecule_renderer& r, std::uint64_t budget) {
    std::size_t steps = 0;
    while (r.is_baking()) {
        r.bake_step(budget);
        ++steps;
    }
    return steps;
}

// A 5 x 5 x 5 block of carbons 1.5 apart: discs hide one another from every
// direction, and inner tiles lie in shadow.
molecule block() {
    molecule m;
    std::uint32_t serial = 1;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k)
                m.atoms[serial++] = atom{" C  ", "A", i * 1.5f + 0.1f * (j % 3), j * 1.5f, k * 1.5f - 0.07f * (i % 2)};
    return m;
}

// Atoms on one centre with the radii of four elements, twice over, and one
// atom beside them.
molecule co_located() {
    molecule m;
    const char* names[] = {" C  ", " O  ", " N  ", " S  "};
    for (std::uint32_t n = 1; n <= 8; ++n) m.atoms[n] = atom{names[n % 4], "A", 1, 1, 1};
    m.atoms[9] = atom{" O  ", "A", 3.5f, 1, 1};
    return m;
}

TEST_F(bake_steps_gl_test, every_step_size_and_shortcut_gives_the_atlas_of_the_plain_bake) {
    struct fixture {
        const char* label;
        molecule mol;
        float radius_scale;
        std::uint32_t atlas;
        std::uint64_t small_budget;  // splits directions into single discs and tiles, or a few
        style look = style::space_filling;
    };
    const fixture cases[] = {
        {"three overlapping spheres",
         make_molecule({{1, " C  ", 0, 0, 0}, {2, " O  ", 2.2f, 0.4f, 0}, {3, " N  ", 0.5f, 2.0f, 1.2f}}), 1.0f, 64, 1},
        {"co-located atoms", co_located(), 1.0f, 64, 1},
        {"block", block(), 1.0f, 128, 3000},
        // Every disc covers the whole shadow map.
        {"built-in molecule at radius scale 99.99", built_in_molecule(), 99.99f, 64, 1},
        // Beyond the standard depth range of the bake.
        {"wide molecule", make_molecule({{1, " C  ", 0, 0, 0}, {2, " C  ", 0, 0, 280}, {3, " C  ", 2000, 0, 0}}),
         130.0f, 64, 1},
        // Bonds: bands hide bands and discs, and tiles of both lie in
        // their shadow; every step switches between the atoms' and the
        // bonds' programs.
        {"block in sticks", block(), 1.0f, 128, 3000, style::sticks},
        {"block in balls and sticks", block(), 1.0f, 128, 3000, style::balls_and_sticks},
        {"bonded spheres in balls and sticks",
         make_molecule({{1, " C  ", 0, 0, 0}, {2, " O  ", 2.2f, 0.4f, 0}, {3, " N  ", 0.5f, 2.0f, 1.2f}},
                       {{1, 2}, {1, 3}, {2, 3}}),
         1.0f, 64, 1, style::balls_and_sticks},
        // Bonds wider than the molecule cover the whole shadow map.
        {"built-in molecule in balls and sticks at radius scale 99.99", built_in_molecule(), 99.99f, 64, 1,
         style::balls_and_sticks},
        // Bonds that reach beyond the standard depth range.
        {"wide molecule in sticks",
         make_molecule({{1, " C  ", 0, 0, 0}, {2, " C  ", 0, 0, 280}, {3, " C  ", 2000, 0, 0}}, {{1, 2}, {1, 3}}),
         130.0f, 64, 1, style::sticks},
    };
    for (const fixture& f : cases) {
        SCOPED_TRACE(f.label);
        auto plain = stepped(f.mol, f.atlas, f.radius_scale, f.look);
        plain->set_bake_shortcuts(no_shortcuts);
        plain->finish_bake();
        const auto expected = read_atlas(*plain, static_cast<int>(f.atlas));

        auto at_once = make(f.mol, f.atlas, f.radius_scale, f.look);
        EXPECT_EQ(read_atlas(*at_once, static_cast<int>(f.atlas)), expected);

        for (std::uint64_t budget : {f.small_budget, std::uint64_t{100000}}) {
            SCOPED_TRACE(budget);
            auto r = stepped(f.mol, f.atlas, f.radius_scale, f.look);
            const std::size_t steps = bake_in_steps(*r, budget);
            if (budget == f.small_budget) {
                EXPECT_GT(steps, 2 * ao_direction_count);  // directions were split
            }
            EXPECT_EQ(read_atlas(*r, static_cast<int>(f.atlas)), expected);
        }

        // The plain bake in split steps as well.
        auto split_plain = stepped(f.mol, f.atlas, f.radius_scale, f.look);
        split_plain->set_bake_shortcuts(no_shortcuts);
        bake_in_steps(*split_plain, f.small_budget);
        EXPECT_EQ(read_atlas(*split_plain, static_cast<int>(f.atlas)), expected);
    }
}

TEST_F(bake_steps_gl_test, progress_climbs_to_its_end_and_a_new_radius_starts_over) {
    auto r = stepped(block(), 64);
    EXPECT_TRUE(r->is_baking());
    EXPECT_EQ(r->get_directions_baked(), 0u);
    EXPECT_EQ(r->bake_progress(), 0.0);
    EXPECT_EQ(r->get_atlas_bakes(), 1u);

    double last = 0;
    unsigned directions = 0;
    while (r->is_baking() && r->bake_progress() < 0.4) {
        r->bake_step(20000);  // may be 0 while the next direction is planned
        EXPECT_GE(r->bake_progress(), last);
        EXPECT_GE(r->get_directions_baked(), directions);
        last = r->bake_progress();
        directions = r->get_directions_baked();
    }
    ASSERT_TRUE(r->is_baking());

    // Dropped and started again, for the new spheres.
    r->set_radius_scale(1.2f);
    EXPECT_TRUE(r->is_baking());
    EXPECT_EQ(r->get_atlas_bakes(), 2u);
    EXPECT_EQ(r->get_directions_baked(), 0u);
    EXPECT_LT(r->bake_progress(), last);
    // A colour change keeps the bake going: the spheres stay as they are.
    r->bake_step(20000);
    const double before = r->bake_progress();
    r->set_color_mode(color_mode::chain);
    EXPECT_EQ(r->get_atlas_bakes(), 2u);
    EXPECT_EQ(r->bake_progress(), before);

    last = before;
    while (r->is_baking()) {
        r->bake_step(20000);
        EXPECT_GE(r->bake_progress(), last);
        last = r->bake_progress();
    }
    EXPECT_EQ(r->bake_progress(), 1.0);
    EXPECT_EQ(r->get_directions_baked(), ao_direction_count);
    EXPECT_EQ(r->bake_step(20000), 0u);  // nothing left

    auto fresh = make(block(), 64, 1.2f);
    EXPECT_EQ(read_atlas(*r, 64), read_atlas(*fresh, 64));
}

// Frames as the viewer draws them, head-on.
std::vector<std::uint8_t> frame_of(molecule_renderer& r, offscreen_framebuffer& target) {
    target.bind();
    r.resize(0, 0, static_cast<std::uint32_t>(target.width()), static_cast<std::uint32_t>(target.height()));
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r.draw(quaternion{});
    return target.read_rgba();
}

// Pixels of a frame inside a sphere's outline.
struct sphere_pixels {
    int centre_x, centre_y, radius;
};

// Share of the pixels within the radius that pass `test` (index of the
// pixel's first byte in the frame).
template <class pixel_test>
double share_of(const sphere_pixels& s, int width, pixel_test test) {
    int passed = 0, all = 0;
    for (int y = s.centre_y - s.radius; y <= s.centre_y + s.radius; ++y) {
        for (int x = s.centre_x - s.radius; x <= s.centre_x + s.radius; ++x) {
            if ((x - s.centre_x) * (x - s.centre_x) + (y - s.centre_y) * (y - s.centre_y) > s.radius * s.radius)
                continue;
            ++all;
            passed += test(4 * (static_cast<std::size_t>(y) * width + x)) ? 1 : 0;
        }
    }
    return static_cast<double>(passed) / all;
}

// Red within `levels` of the reference's.
double share_close(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width,
                   const sphere_pixels& s, int levels) {
    return share_of(s, width, [&](std::size_t i) { return std::abs(int(a[i]) - int(b[i])) <= levels; });
}

// Red below half the reference's: unlit.
double share_dark(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int width,
                  const sphere_pixels& s) {
    return share_of(s, width, [&](std::size_t i) { return 2 * int(a[i]) < int(b[i]); });
}

TEST_F(bake_steps_gl_test, a_partial_atlas_is_as_bright_as_the_finished_one) {
    // Two carbons apart: finished, they are lit from nearly every direction
    // they face; only the sides facing each other lose a few. In a 96 x 48
    // frame their discs lie around pixels (24, 24) and (72, 24), about 12
    // pixels in radius; the middle parts face the viewer.
    offscreen_framebuffer target(96, 48);
    const molecule pair = make_molecule({{1, " C  ", -3, 0, 0}, {2, " C  ", 3, 0, 0}});
    const sphere_pixels left{24, 24, 7}, right{72, 24, 7};
    // The finished tiles sample a direction every few degrees; where a
    // texel's directions straddle the rim of a light's hemisphere it may
    // count one more or less, a few levels of 255 in the picture. Unscaled
    // or unlit, a partial atlas is off by far more.
    constexpr int tolerance = 6;
    auto done = make(pair, 128);
    const auto finished = frame_of(*done, target);
    ASSERT_GT(finished[4 * (24 * 96 + 24)], 100);  // a lit sphere where expected

    auto r = stepped(pair, 128);
    // No direction yet: taken as open.
    auto partial = frame_of(*r, target);
    EXPECT_GT(share_close(partial, finished, 96, left, tolerance), 0.95);
    EXPECT_GT(share_close(partial, finished, 96, right, tolerance), 0.95);

    // One step per disc or tile. Within the first direction's atlas pass,
    // after one tile: that atom has one direction, lighting only the half
    // that faces it, the other none yet, so it still looks open.
    while (r->get_directions_baked() == 0 && r->current_ao_weighting().split != 1) r->bake_step(1);
    ASSERT_EQ(r->get_directions_baked(), 0u);
    partial = frame_of(*r, target);
    const sphere_pixels whole_left{24, 24, 11}, whole_right{72, 24, 11};
    EXPECT_GT(share_dark(partial, finished, 96, whole_left), 0.1);
    EXPECT_EQ(share_dark(partial, finished, 96, whole_right), 0.0);

    // After an opposite pair every texel has its share of light, scaled
    // up to the whole: as the finished picture.
    while (r->get_directions_baked() < 2) r->bake_step(1);
    partial = frame_of(*r, target);
    EXPECT_GT(share_close(partial, finished, 96, left, tolerance), 0.95);
    EXPECT_GT(share_close(partial, finished, 96, right, tolerance), 0.95);
}

}  // namespace
}  // namespace kesp::testing
