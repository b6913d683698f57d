// Baking only what a picture samples: the picture is the whole bake's byte
// for byte, for a table of molecules, views, styles, looks and
// supersampling on a 512 atlas; a movie's frames take the union of what
// they sample; a kept partial atlas goes on with what it lacks; and the
// viewer's bake in two parts ends with the whole bake's atlas.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "glload/headless_gl.hpp"
#include "math/camera.hpp"
#include "render/cached_atlas.hpp"
#include "render/picture.hpp"
#include "render/sampled_texels.hpp"
#include "render_test_support.hpp"

namespace kesp::testing {
namespace {

using sampled_bake_gl_test = renderer_test;

// The atlas is 512 x 512 = 262,144 texels for every renderer here; half of that bounds the sampled
// count below.
constexpr std::uint32_t atlas_edge = 512;

// Carbons and oxygens on a jittered grid, 1.5 apart: atoms hide one
// another, the stick styles find bonds.
molecule lattice(int n) {
    molecule m;
    // Serials run from 1 with one per atom, so lattice(4) gives serials 1 to 64. An atom is oxygen
    // where i + j + k is a multiple of 3. Serial 8 is offset by 0.013, 0.033 and 0.034.
    std::uint32_t serial = 1;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            for (int k = 0; k < n; ++k, ++serial)
                m.atoms[serial] = atom{(i + j + k) % 3 ? " C  " : " O  ", "A",
                                       i * 1.5f + 0.013f * static_cast<float>(serial % 7),
                                       j * 1.5f + 0.011f * static_cast<float>(serial % 5),
                                       k * 1.5f + 0.017f * static_cast<float>(serial % 3)};
    return m;
}

// The renderer draws at width and height times factor. lighting supplies every render parameter
// except style, which look replaces.
struct picture_case {
    const char* label;
    molecule mol;
    style look;
    quaternion rotation;
    std::uint32_t width, height, factor;
    render_parameters lighting;
};

std::unique_ptr<molecule_renderer> renderer_for(const shader_library* library, const picture_case& c) {
    render_parameters p = c.lighting;
    p.style = c.look;
    // A 96 x 64 case with factor 2 gets a 192 x 128 renderer. Baking runs in steps, driven here by
    // finish_bake or bake_step.
    return std::make_unique<molecule_renderer>(library, c.mol, c.width * c.factor, c.height * c.factor, atlas_edge,
                                               p, bake_timing::in_steps);
}

TEST_F(sampled_bake_gl_test, the_picture_is_the_whole_bakes_byte_for_byte) {
    // Mixed is applied over default parameters, and the border width of 2 adds an outline to the
    // case.
    render_parameters mixed = apply_preset(*find_preset("Mixed"), {});
    mixed.border_width = 2;
    quaternion turned{0.8f, 0.2f, -0.5f, 0.3f};
    // Made a unit quaternion before it is used as a rotation.
    normalize(turned);
    const picture_case cases[] = {
        {"built-in, start view", built_in_molecule(), style::space_filling, initial_rotation(), 96, 64, 2, {}},
        {"lattice, head-on, no supersampling", lattice(4), style::space_filling, quaternion{}, 80, 80, 1, {}},
        {"lattice, turned, Mixed with outline", lattice(4), style::space_filling, turned, 96, 64, 2, mixed},
        {"lattice in balls and sticks", lattice(3), style::balls_and_sticks, initial_rotation(), 96, 64, 2, {}},
        {"lattice in sticks, supersampled 3", lattice(3), style::sticks, turned, 64, 48, 3, mixed},
    };
    for (const picture_case& c : cases) {
        SCOPED_TRACE(c.label);
        auto whole = renderer_for(library().get(), c);
        // The complete bake is the reference for both the picture and the atlas.
        whole->finish_bake();
        EXPECT_TRUE(whole->atlas_complete());
        const rgb_image expected = draw_picture(*whole, c.rotation, c.width, c.height, c.factor);

        auto part = renderer_for(library().get(), c);
        auto wanted =
            std::make_shared<texel_mask>(sampled_texels(*part, c.rotation, c.width, c.height, c.factor));
        const std::size_t count = wanted->count();
        EXPECT_GT(count, 0u);
        // The mask must be non-empty and cover fewer than 131,072 texels, so the restricted bake
        // does less work.
        EXPECT_LT(count, std::size_t{atlas_edge} * atlas_edge / 2);
        restrict_bake(*part, wanted, false);
        part->finish_bake();
        // Only the masked texels were baked, so the atlas does not count as complete.
        EXPECT_FALSE(part->atlas_complete());
        const rgb_image got = draw_picture(*part, c.rotation, c.width, c.height, c.factor);
        EXPECT_TRUE(got.pixels == expected.pixels);

        // The texels sampled are the whole bake's; the others were not drawn.
        const std::vector<float> a = read_atlas(*whole, atlas_edge), b = read_atlas(*part, atlas_edge);
        std::size_t same = 0, untouched = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            // Sampled texels must match the whole bake exactly. Unsampled ones must still read
            // 1.0, their value before baking.
            if (wanted->texels[i] != 0) same += a[i] == b[i] ? 1 : 0;
            else untouched += b[i] == 1.0f ? 1 : 0;
        }
        EXPECT_EQ(same, count);
        EXPECT_EQ(untouched, a.size() - count);
    }
}

TEST_F(sampled_bake_gl_test, a_movie_takes_what_any_frame_samples_and_a_kept_part_goes_on) {
    const picture_case c{"lattice", lattice(4), style::space_filling, initial_rotation(), 64, 48, 2, {}};
    auto whole = renderer_for(library().get(), c);
    whole->finish_bake();

    // Four frames of a turn about the vertical axis.
    std::vector<quaternion> frames;
    for (int k = 0; k < 4; ++k)
        frames.push_back(from_axis_angle({0, 1, 0}, 1.5707964f * static_cast<float>(k)) * initial_rotation());
    auto movie = renderer_for(library().get(), c);
    // The mask starts empty at the atlas edge, and add unions each frame's texels into it.
    auto wanted = std::make_shared<texel_mask>(atlas_edge);
    for (const quaternion& q : frames) wanted->add(sampled_texels(*movie, q, c.width, c.height, c.factor));
    restrict_bake(*movie, wanted, false);
    movie->finish_bake();
    // Every frame of the movie must match the whole bake pixel for pixel.
    for (const quaternion& q : frames)
        EXPECT_TRUE(draw_picture(*movie, q, c.width, c.height, c.factor).pixels ==
                    draw_picture(*whole, q, c.width, c.height, c.factor).pixels);

    // The first frame baked alone and kept as a partial atlas; the last
    // frame then bakes only what it lacks, onto the kept texels.
    auto first = renderer_for(library().get(), c);
    auto first_set = std::make_shared<texel_mask>(sampled_texels(*first, frames[0], c.width, c.height, c.factor));
    restrict_bake(*first, first_set, false);
    first->finish_bake();
    // Texels outside first_set come back as unfinished_texel, so their count is the atlas size
    // minus the mask's count.
    const atlas_texels kept = partial_atlas(*first, *first_set);
    EXPECT_EQ(std::count(kept.texels.begin(), kept.texels.end(), unfinished_texel),
              static_cast<std::ptrdiff_t>(kept.texels.size() - first_set->count()));

    auto later = renderer_for(library().get(), c);
    std::vector<std::uint16_t> texels = kept.texels;
    for (std::uint16_t& t : texels)
        if (t == unfinished_texel) t = 0xffff;
    later->install_atlas_texels(texels, false);
    EXPECT_FALSE(later->atlas_complete());
    auto missing = std::make_shared<texel_mask>(sampled_texels(*later, frames[3], c.width, c.height, c.factor));
    // Removing what the first frame baked leaves only what the last frame lacks. The turned view
    // must still need some of it.
    missing->remove(*first_set);
    EXPECT_GT(missing->count(), 0u);
    restrict_bake(*later, missing, false, true);
    later->finish_bake();
    EXPECT_TRUE(draw_picture(*later, frames[3], c.width, c.height, c.factor).pixels ==
                draw_picture(*whole, frames[3], c.width, c.height, c.factor).pixels);
    // The first frame still matches, so the second bake left the kept texels as they were.
    EXPECT_TRUE(draw_picture(*later, frames[0], c.width, c.height, c.factor).pixels ==
                draw_picture(*whole, frames[0], c.width, c.height, c.factor).pixels);
    // The partial atlas gets a cache key different from the complete atlas's key.
    EXPECT_NE(partial_cache_key_of(*later, shader_sources::built_in()),
              cache_key_of(*later, shader_sources::built_in()));
}

TEST_F(sampled_bake_gl_test, two_parts_end_with_the_whole_atlas) {
    for (const style look : {style::space_filling, style::balls_and_sticks}) {
        SCOPED_TRACE(static_cast<int>(look));
        const picture_case c{"lattice", lattice(3), look, initial_rotation(), 64, 48, 1, {}};
        auto whole = renderer_for(library().get(), c);
        whole->finish_bake();
        auto parts = renderer_for(library().get(), c);
        // The restricted bake is started with its third argument true, unlike the tests above.
        restrict_bake(*parts, std::make_shared<texel_mask>(sampled_texels(*parts, c.rotation, 64, 48, 1)), true);
        double last = 0;
        bool second_part = false;
        while (parts->is_baking()) {
            // Each step gets a budget of 50,000, and progress must never fall between steps.
            parts->bake_step(50000);
            EXPECT_GE(parts->bake_progress(), last);
            last = parts->bake_progress();
            // Records whether any step reports running_part 0, which the test takes as the second
            // part.
            second_part |= parts->current_ao_weighting().running_part == 0;
        }
        EXPECT_TRUE(second_part);
        EXPECT_TRUE(parts->atlas_complete());
        // After both parts the atlas equals the whole bake texel for texel.
        EXPECT_EQ(read_atlas(*parts, atlas_edge), read_atlas(*whole, atlas_edge));
    }
}

}  // namespace
}  // namespace kesp::testing
