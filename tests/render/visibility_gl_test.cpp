// Leaving buried atoms out of an outline-free frame changes no pixel.

#include <cstdint>
#include <vector>

#include "glload/headless_gl.hpp"
#include "render_test_support.hpp"

namespace kesp::testing {
namespace {

using visibility_gl_test = renderer_test;

// A 6 x 6 x 6 block of carbons 1.5 units apart (radius 1.548): its interior
// atoms are buried, its faces are not.
molecule block() {
    molecule m;
    std::uint32_t serial = 1;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            for (int k = 0; k < 6; ++k)
                m.atoms[serial++] = atom{" C  ", "A", i * 1.5f + 0.1f * (j % 3), j * 1.5f, k * 1.5f - 0.07f * (i % 2)};
    return m;
}

std::vector<std::uint8_t> frame(molecule_renderer& r, offscreen_framebuffer& fb, const quaternion& q) {
    fb.bind();
    glClearColor(0.4f, 0.5f, 0.6f, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r.draw(q);
    return fb.read_rgba();
}

TEST_F(visibility_gl_test, culled_frame_equals_the_frame_of_every_atom) {
    offscreen_framebuffer fb(160, 120);
    auto r = make(block(), 256, 1.0f, style::space_filling, color_mode::element, 160, 120);
    // 4 x 4 x 4 interior atoms can be hidden; the 152 on the faces cannot.
    EXPECT_LT(r->get_visible_atom_count(), 216u);
    EXPECT_GE(r->get_visible_atom_count(), 152u);
    r->set_direct_lighting(0.5f);
    r->set_shininess(0.3f);
    const quaternion views[] = {{1, 0, 0, 0}, {0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f}, {0.5f, 0.5f, 0.5f, 0.5f}};
    for (const quaternion& q : views) {
        r->set_border_width(0);
        const auto culled = frame(*r, fb, q);
        // A vanishing outline draws every atom yet adds no ring pixel: the
        // ring lies between 1 and 1 + w / radius, which rounds to nothing.
        r->set_border_width(1e-30f);
        const auto full = frame(*r, fb, q);
        EXPECT_EQ(culled, full);  // exact: the same fragments win every pixel
    }
}

TEST_F(visibility_gl_test, radius_change_finds_the_hidden_atoms_anew) {
    auto r = make(block(), 256);
    const std::uint32_t at_one = r->get_visible_atom_count();
    // Shrunk to 0.4, the carbons no longer touch: nothing is buried.
    r->set_radius_scale(0.4f);
    EXPECT_EQ(r->get_visible_atom_count(), 216u);
    r->set_radius_scale(1.0f);
    EXPECT_EQ(r->get_visible_atom_count(), at_one);
    // A colour change keeps the spheres, so the list too.
    r->set_color_mode(color_mode::chain);
    EXPECT_EQ(r->get_visible_atom_count(), at_one);
}

}  // namespace
}  // namespace kesp::testing
