// Leaving out the atoms hidden from the current view changes no pixel, on a
// single-sampled target (kesp-render's) and on a multisampled one (the
// viewer's), whatever the rotation, zoom and pan.

#include <cstdint>
#include <vector>

#include "glload/headless_gl.hpp"
#include "render_test_support.hpp"
#include "../support/multisampled_target.hpp"

namespace kesp::testing {
namespace {

using view_cull_gl_test = renderer_test;

constexpr int width = 160, height = 120;

// A cloud of 1,600 atoms of four radii in a 20 unit box, deep enough that
// most of it hides behind its front, with the cases that decide ties: an
// exact duplicate now and then, and a hydrogen on a carbon's centre.
molecule cloud() {
    molecule m;
    const char* names[] = {" C  ", " N  ", " O  ", " H  "};
    std::uint32_t serial = 1, state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < 1600; ++i) {
        const atom a{names[i % 4], "A", 20 * next(), 20 * next(), 20 * next()};
        m.atoms[serial++] = a;
        if (i % 97 == 0) m.atoms[serial++] = a;
        if (i % 89 == 0) m.atoms[serial++] = atom{" H  ", "B", a.x, a.y, a.z};
    }
    return m;
}

TEST_F(view_cull_gl_test, culled_frames_equal_the_frames_of_every_exposed_atom) {
    auto r = make(cloud(), 256, 1.0f, style::space_filling, color_mode::element, width, height);
    r->set_direct_lighting(0.5f);
    r->set_shininess(0.3f);
    offscreen_framebuffer single(width, height);
    testing::multisampled_target multi(width, height);
    ASSERT_TRUE(multi.complete);
    const std::uint32_t exposed = r->get_visible_atom_count();

    struct view {
        quaternion rotation;
        float zoom, pan_x, pan_y;
    };
    const view views[] = {
        {{1, 0, 0, 0}, 1, 0, 0},
        {{0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f}, 1, 0, 0},
        {{0.5f, 0.5f, 0.5f, 0.5f}, 1, 0, 0},
        {{0.7071068f, 0, 0.7071068f, 0}, 0.3f, 0, 0},      // small: spheres of a few pixels
        {{0.9f, 0.1f, -0.3f, 0.2f}, 4, 0.5f, -0.3f},       // zoomed in, most atoms off the canvas
    };
    std::uint32_t fewest_drawn = exposed;
    for (const view& v : views) {
        r->set_zoom_and_pan(v.zoom, v.pan_x, v.pan_y);
        for (const bool multisampled : {false, true}) {
            const auto frame = [&](bool cull) {
                r->set_view_culling(cull);
                if (multisampled) multi.bind();
                else single.bind();
                r->resize(0, 0, width, height);
                glClearColor(0.4f, 0.5f, 0.6f, 1);
                glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                r->draw(v.rotation);
                return multisampled ? multi.resolve() : single.read_rgba();
            };
            const auto every = frame(false);
            EXPECT_EQ(r->get_atoms_drawn(), exposed);
            const auto culled = frame(true);
            fewest_drawn = std::min(fewest_drawn, r->get_atoms_drawn());
            // Exact: the same fragments win every sample.
            EXPECT_TRUE(culled == every) << "zoom " << v.zoom << (multisampled ? ", 4 samples" : ", 1 sample");
        }
    }
    // The search did leave atoms out, not merely keep them all.
    EXPECT_LT(fewest_drawn, exposed / 2);
}

}  // namespace
}  // namespace kesp::testing
