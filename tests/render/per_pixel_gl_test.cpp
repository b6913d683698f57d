// The frame in two passes (which atom each pixel shows, then one shading per
// pixel) against the frame of the sphere screen pass: the same colours
// inside the outlines, and edges as close to a 4 x 4 supersampled picture as
// the viewer's multisampled frame comes, or closer.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "glload/headless_gl.hpp"
#include "glload/offscreen_framebuffer.hpp"
#include "render/picture.hpp"
#include "render_test_support.hpp"
#include "../support/multisampled_target.hpp"

namespace kesp::testing {
namespace {

using per_pixel_gl_test = renderer_test;

constexpr int width = 200, height = 160;

// Atoms of five elements at random in a box: deep enough for many to
// overlap, cross and hide one another.
molecule cloud(int count, float box) {
    molecule m;
    const char* names[] = {" C  ", " N  ", " O  ", " H  ", " S  "};
    std::uint32_t serial = 1, state = 12345;
    const auto next = [&] {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    };
    for (int i = 0; i < count; ++i) m.atoms[serial++] = atom{names[i % 5], "A", box * next(), box * next(), box * next()};
    return m;
}

// RGB rows top down, as the reduced pictures have them.
std::vector<std::uint8_t> top_down_rgb(const std::vector<std::uint8_t>& rgba) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                out[(static_cast<std::size_t>(y) * width + x) * 3 + c] =
                    rgba[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4 + c];
    return out;
}

int difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, std::size_t pixel) {
    int d = 0;
    for (std::size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[pixel * 3 + c]) - int(b[pixel * 3 + c])));
    return d;
}

// How far a picture lies from the supersampled one: the mean of each
// pixel's largest channel difference, as a share of full scale.
double mean_difference(const std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>& reference) {
    double sum = 0;
    for (std::size_t p = 0; p < static_cast<std::size_t>(width) * height; ++p) sum += difference(picture, reference, p);
    return sum / (static_cast<double>(width) * height * 255);
}

// Pixels whose 3 x 3 neighbourhood is one colour in the screen pass's
// picture, and how many of them the frame in two passes shows otherwise.
struct inside_count {
    int inside = 0;
    int changed = 0;
};

inside_count inside_pixels(const std::vector<std::uint8_t>& single, const std::vector<std::uint8_t>& other) {
    inside_count n;
    for (int y = 1; y < height - 1; ++y) {
        for (int x = 1; x < width - 1; ++x) {
            const std::size_t p = static_cast<std::size_t>(y) * width + x;
            bool uniform = true;
            for (int dy = -1; dy <= 1 && uniform; ++dy)
                for (int dx = -1; dx <= 1 && uniform; ++dx)
                    uniform = std::equal(&single[p * 3], &single[p * 3 + 3],
                                         &single[(static_cast<std::size_t>(y + dy) * width + x + dx) * 3]);
            if (!uniform) continue;
            ++n.inside;
            n.changed += difference(other, single, p) != 0;

        }
    }
    return n;
}

struct frames {
    std::vector<std::uint8_t> reference;  // 4 x 4 supersampled, as kesp-render --supersample 4
    std::vector<std::uint8_t> single;     // the screen pass, one sample
    std::vector<std::uint8_t> multi;      // the screen pass, 4 samples (the forward path's frame)
    std::vector<std::uint8_t> per_pixel;
};

frames draw_all(molecule_renderer& r, const quaternion& q) {
    frames f;
    f.reference = draw_picture(r, q, width, height, 4).pixels;
    f.single = draw_picture(r, q, width, height, 1).pixels;
    r.resize(0, 0, width, height);
    {
        multisampled_target target(width, height);
        EXPECT_TRUE(target.complete);
        target.bind();
        glClearColor(background_color[0], background_color[1], background_color[2], background_color[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        r.draw(q);
        f.multi = top_down_rgb(target.resolve());
    }

    const offscreen_framebuffer target(width, height);
    target.bind();
    r.draw_per_pixel(q);
    f.per_pixel = top_down_rgb(target.read_rgba());
    return f;
}

TEST_F(per_pixel_gl_test, matches_the_screen_pass_inside_and_supersampling_at_the_edges) {
    const quaternion start{0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f};
    struct scene {
        const char* name;
        molecule mol;
        float border_width;
        quaternion rotation;
        float zoom, pan_x, pan_y;
        bool lit;  // direct light, shininess, glossiness and flatness on
    };
    scene scenes[] = {
        {"two atoms, one in front", make_molecule({{1, " O  ", -2.5f, 0.8f, 0}, {2, " N  ", 0.3f, -0.6f, -2}}), 0,
         {1, 0, 0, 0}, 1, 0, 0, false},
        {"two atoms with outlines", make_molecule({{1, " O  ", -2.5f, 0.8f, 0}, {2, " N  ", 0.3f, -0.6f, -2}}), 4,
         {1, 0, 0, 0}, 1, 0, 0, false},
        {"300 crossing atoms", cloud(300, 12), 0, start, 1, 0, 0, false},
        {"300 atoms with outlines, lit", cloud(300, 12), 3, start, 1, 0, 0, true},
        {"3,000 atoms, a few pixels each", cloud(3000, 30), 0, start, 1, 0, 0, false},
        {"3,000 atoms, zoomed in and panned", cloud(3000, 30), 0, {0.9f, 0.1f, -0.3f, 0.2f}, 3, 0.4f, -0.2f, true},
        {"the built-in molecule", built_in_molecule(), 0, start, 1, 0, 0, true},
    };
    for (scene& s : scenes) {
        SCOPED_TRACE(s.name);
        auto r = make(std::move(s.mol), 256, 1, style::space_filling, color_mode::element, width, height);
        ASSERT_TRUE(r->shades_per_pixel());
        r->set_border_width(s.border_width);
        if (s.lit) {
            r->set_direct_lighting(0.6f);
            r->set_shininess(0.4f);
            r->set_glossiness(0.3f);
            r->set_flatness(0.2f);
        }
        r->set_zoom_and_pan(s.zoom, s.pan_x, s.pan_y);
        const frames f = draw_all(*r, s.rotation);
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // Inside: wherever the screen pass's 3 x 3 neighbourhood is one
        // colour, the colour is the screen pass's to the bit.
        const inside_count n = inside_pixels(f.single, f.per_pixel);
        EXPECT_GT(n.inside, 2000);
        EXPECT_EQ(n.changed, 0);

        // Edges: within 1.2% of the supersampled picture on the mean (the
        // single-sampled picture lies up to 1.5% away, the multisampled one
        // 1%), and no farther than the multisampled frame.
        const double per_pixel_off = mean_difference(f.per_pixel, f.reference);
        const double multi_off = mean_difference(f.multi, f.reference);
        const double single_off = mean_difference(f.single, f.reference);
        EXPECT_LT(per_pixel_off, 0.012);
        EXPECT_LE(per_pixel_off, multi_off) << "multisampled " << multi_off;
        EXPECT_LT(per_pixel_off * 1.5, single_off) << "single-sampled " << single_off;
    }
}

TEST_F(per_pixel_gl_test, a_bake_under_way_shows_alike_and_the_callers_state_stays) {
    auto r = std::make_unique<molecule_renderer>(library().get(), cloud(300, 12), 0, 0, width, height, 256, 1.0f,
                                                 style::space_filling, color_mode::element, bake_timing::in_steps);
    // Part of the way, ending inside an atlas pass: the atoms below the
    // split have one direction more.
    for (int i = 0; i < 40 && r->get_directions_baked() < 20; ++i) r->bake_step(20000);
    ASSERT_TRUE(r->is_baking());
    const quaternion q{0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f};
    const frames f = draw_all(*r, q);
    // The directions not done count as lit, so the ambient term still
    // saturates on many atoms: where two such atoms cross,
    // the screen pass's picture shows one flat colour over their edge, while
    // the edge pixel here blends in the other atom as shaded at the pixel's
    // centre, where it lies buried and dark (as the multisampled frame
    // does). So a few flat pixels differ; as a picture it is as close to the
    // supersampled one as the multisampled frame, or closer.
    const inside_count n = inside_pixels(f.single, f.per_pixel);
    EXPECT_GT(n.inside, 2000);
    EXPECT_LT(n.changed * 50, n.inside);
    EXPECT_LE(mean_difference(f.per_pixel, f.reference), mean_difference(f.multi, f.reference));

    // The caller's framebuffer, viewport and texture unit come back as they
    // were; the depth test is on, as after the screen pass.
    const offscreen_framebuffer target(width, height);
    target.bind();
    glViewport(3, 4, width - 6, height - 8);
    glActiveTexture(GL_TEXTURE0);
    r->resize(3, 4, width - 6, height - 8);
    r->draw_per_pixel(q);
    GLint bound = 0, viewport[4] = {}, active = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    EXPECT_EQ(static_cast<GLuint>(bound), target.id());
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[3], height - 8);
    EXPECT_EQ(active, GL_TEXTURE0);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(per_pixel_gl_test, chosen_where_spheres_overlap_many_times_and_never_for_bonds) {
    // The built-in molecule covers under a third of the canvas once; zoomed
    // in 6 times its quads cover it about 10 times over, past the point
    // where the two passes are the faster frame.
    struct row {
        const char* name;
        style drawn;
        float zoom;
        bool two_passes;
    };
    const row rows[] = {
        {"spheres at the start zoom", style::space_filling, 1, false},
        {"spheres zoomed in", style::space_filling, 6, true},
        {"balls and sticks zoomed in", style::balls_and_sticks, 6, false},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.name);
        auto r = make(built_in_molecule(), 64, 1, c.drawn, color_mode::element, width, height);
        EXPECT_EQ(r->shades_per_pixel(), c.drawn == style::space_filling);
        const double start = r->expected_overdraw();
        EXPECT_GT(start, c.drawn == style::space_filling ? 0.3 : 0.05);
        EXPECT_LT(start, 2);
        r->set_zoom_and_pan(c.zoom, 0, 0);
        EXPECT_EQ(r->prefers_per_pixel(), c.two_passes) << r->expected_overdraw();
    }
    // An outline widens every quad.
    auto r = make(built_in_molecule(), 64, 1, style::space_filling, color_mode::element, width, height);
    const double plain = r->expected_overdraw();
    r->set_border_width(5);
    EXPECT_GT(r->expected_overdraw(), plain * 1.2);
}

}  // namespace
}  // namespace kesp::testing
