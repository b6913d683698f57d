// Impostor edges on a multisampled target: the coverage from the distance to
// the silhouette brings the picture close to a supersampled one, leaves the
// pixels inside the silhouette as they were, and the single-sampled picture
// (kesp-render's) untouched.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "glload/headless_gl.hpp"
#include "render/picture.hpp"
#include "render_test_support.hpp"
#include "../support/multisampled_target.hpp"

namespace kesp::testing {
namespace {

using edge_smoothing_gl_test = renderer_test;

constexpr int width = 96, height = 64;

// The frame drawn with 4 samples, as the viewer's window does, resolved.
std::vector<std::uint8_t> draw_multisampled(molecule_renderer& r) {
    testing::multisampled_target target(width, height);
    EXPECT_TRUE(target.complete);
    target.bind();
    r.resize(0, 0, width, height);
    glClearColor(background_color[0], background_color[1], background_color[2], background_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    r.draw(quaternion{});
    return target.resolve();
}

// The RGB of a picture's pixel; the read-back has rows bottom up with
// alpha, the reduced picture rows top down without.
const std::uint8_t* rgba_at(const std::vector<std::uint8_t>& rgba, int x, int y) {
    return &rgba[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
}

int largest_difference(const std::uint8_t* a, const std::uint8_t* b) {
    int d = 0;
    for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(a[c]) - int(b[c])));
    return d;
}

TEST_F(edge_smoothing_gl_test, edges_come_close_to_supersampling_and_the_inside_stays) {
    struct row {
        const char* name;
        float border_width;
    };
    for (const row& r : {row{"plain silhouettes", 0}, row{"outline rings", 4}}) {
        SCOPED_TRACE(r.name);
        // An oxygen and a nitrogen, the nitrogen partly in front: edges against
        // the background and against another sphere.
        auto renderer = make(make_molecule({{1, " O  ", -2.5f, 0.8f, 0}, {2, " N  ", 0.3f, -0.6f, -2}}), 64, 1,
                             style::space_filling, color_mode::element, width, height);
        renderer->set_border_width(r.border_width);

        // What kesp-render draws with --supersample 4, and without supersampling.
        const rgb_image reference = draw_picture(*renderer, quaternion{}, width, height, 4);
        const rgb_image single = draw_picture(*renderer, quaternion{}, width, height, 1);
        const std::vector<std::uint8_t> smooth = draw_multisampled(*renderer);
        EXPECT_FALSE(glIsEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE));  // left as found
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        // Inside: pixels whose whole 3 x 3 neighbourhood shows one sphere (no
        // background, no other sphere's edge nearby) come out exactly alike.
        // Edges: pixels more than 32 levels away from the supersampled value.
        // Four samples give coverage in quarters, which can be off by an
        // eighth of the largest contrast (255 / 8, about 32 levels); beyond
        // that lie only stair steps that were not smoothed.
        int inside = 0, inside_changed = 0, single_far = 0, smooth_far = 0;
        for (int y = 1; y < height - 1; ++y) {
            for (int x = 1; x < width - 1; ++x) {
                bool uniform = true;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        uniform = uniform && largest_difference(single.at(x + dx, y + dy), single.at(x, y)) < 48 &&
                                  largest_difference(single.at(x + dx, y + dy), reference.at(x, y)) < 48 &&
                                  !(single.at(x + dx, y + dy)[0] == 102 && single.at(x + dx, y + dy)[2] == 153);
                if (uniform) {
                    ++inside;
                    if (largest_difference(rgba_at(smooth, x, y), single.at(x, y)) != 0) ++inside_changed;
                }
                single_far += largest_difference(single.at(x, y), reference.at(x, y)) > 32;
                smooth_far += largest_difference(rgba_at(smooth, x, y), reference.at(x, y)) > 32;
            }
        }
        EXPECT_GT(inside, 1000);
        EXPECT_EQ(inside_changed, 0);
        // Today about a quarter (silhouettes) and an eighth (thin rings) of
        // the single-sampled count remain; half leaves room.
        EXPECT_GT(single_far, 40);
        EXPECT_LT(smooth_far * 2, single_far) << "single-sampled " << single_far << ", smoothed " << smooth_far;
    }
}

}  // namespace
}  // namespace kesp::testing
