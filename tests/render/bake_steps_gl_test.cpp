// The bake in steps: whatever the step size and the shortcuts, the atlas
// ends bit for bit as the one-shot bake without shortcuts leaves it, in any
// order of the directions; a new radius drops a bake under way; progress
// reaches its end; and the pictures of a partial atlas only ever move
// towards the finished one.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "glload/headless_gl.hpp"
#include "glload/offscreen_framebuffer.hpp"
#include "render/ao_directions.hpp"
#include "render/bake_plan.hpp"
#include "shaders/shader.hpp"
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

// The block with a ligand in sticks through its middle, bonded to the
// spheres around it, and a row of atoms shown by no impostor (a cartoon's).
molecule block_with_ligand() {
    molecule m = block();
    std::uint32_t serial = 200;
    for (int i = 0; i < 4; ++i) {
        atom a{" C  ", "L", 7.5f + 1.4f * i, 3.0f, 3.0f};
        a.look.representations = atom_look::chosen | atom_look::sticks;
        m.atoms[serial + i] = a;
        if (i > 0) m.bonds.push_back({serial + i - 1, serial + i});
    }
    m.bonds.push_back({serial, 63});  // into a sphere of the block
    for (std::uint32_t n = 1; n <= 25; ++n) m.atoms[n].look.representations = atom_look::chosen | atom_look::cartoon;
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
        // Spheres, a ligand's sticks with its half bond into a sphere, and
        // atoms without impostors: tiles of two edges and none.
        {"ligand in sticks in spheres", block_with_ligand(), 1.0f, 128, 3000},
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

// Frames as the viewer draws them, head-on: by the screen pass, or in two
// passes with one shading per pixel.
std::vector<std::uint8_t> frame_of(molecule_renderer& r, offscreen_framebuffer& target, bool per_pixel = false) {
    target.bind();
    r.resize(0, 0, static_cast<std::uint32_t>(target.width()), static_cast<std::uint32_t>(target.height()));
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (per_pixel)
        r.draw_per_pixel(quaternion{});
    else
        r.draw(quaternion{});
    return target.read_rgba();
}

// Mean absolute difference of the colour channels over the pixels the
// molecule covers in `finished`.
double distance(const std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>& finished) {
    double sum = 0;
    std::size_t pixels = 0;
    for (std::size_t i = 0; i < finished.size(); i += 4) {
        if (finished[i + 3] == 0) continue;
        ++pixels;
        for (std::size_t c = 0; c < 3; ++c) sum += std::abs(int(picture[i + c]) - int(finished[i + c]));
    }
    return pixels > 0 ? sum / (3.0 * static_cast<double>(pixels)) : 0;
}

// Bake steps of one quad each until the next light direction is whole.
void bake_one_direction(molecule_renderer& r) {
    const unsigned k = r.get_directions_baked();
    while (r.is_baking() && r.get_directions_baked() == k) r.bake_step(1);
}

TEST_F(bake_steps_gl_test, partial_pictures_only_move_towards_the_finished_one) {
    // Before any direction the ambient term is 1 everywhere: the unshaded
    // picture. The directions come in opposite pairs and every texel is
    // tested against exactly one direction of each pair; counting the
    // directions not done for a texel as lit bounds its final value from
    // above. While a pair is half done, each fragment's normal tells
    // whether its texel had the pair's first direction, so after every
    // direction, odd counts included, every pixel darkens or stays, never
    // below the finished picture, and the last picture is the finished
    // one. Each of the four texels a lookup blends is counted as its own
    // direction says (the screen shaders decode it from its place in the
    // tile), with the lookup's weights worked out again, a level or two off
    // the filter's. Surface points square to both directions of a pair take
    // light from both (the bake counts them lit from more than 81): the
    // texels where the octahedral map of a tile has a coordinate 0 are
    // square to the directions in that coordinate plane, so when such a
    // pair begins they may brighten by a step; and the
    // first texel column of a bond's half tile is square to the axis its
    // basis is built from, so with bonds a few pixels may brighten by a step
    // anywhere, and only the mean distance is held to.
    struct scene {
        const char* label;
        molecule mol;
        style look;
        render_parameters lighting;
        bool per_pixel;
        bool every_pixel = true;
    };
    render_parameters mixed = apply_preset(*find_preset("Mixed"), {});
    mixed.border_width = 2;
    // No two atoms share a coordinate: a bond in a plane of two axes has
    // surface points square to both directions of an axis pair, which both
    // light them (the bake counts such points lit from more than 81).
    molecule cluster;
    std::uint32_t serial = 1;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 2; ++k, ++serial)
                cluster.atoms[serial] = atom{(i + j + k) % 2 ? " O  " : " C  ", "A",
                                             i * 1.6f + 0.2f * k + 0.013f * static_cast<float>(serial % 7),
                                             j * 1.5f - 0.1f * i + 0.011f * static_cast<float>(serial % 5),
                                             k * 1.7f + 0.07f * j + 0.017f * static_cast<float>(serial % 3)};
    const scene scenes[] = {
        {"built-in molecule", built_in_molecule(), style::space_filling, {}, false},
        {"cluster", cluster, style::space_filling, {}, false},
        {"cluster, one shading per pixel", cluster, style::space_filling, {}, true},
        {"cluster in balls and sticks, mixed light and outline", cluster, style::balls_and_sticks, mixed, false,
         false},
    };
    // Levels a pixel near the half-done pair's terminator may be off (the
    // lookup's weights are the filter's, to a few bits), and one step of
    // 1/81 (with the rounding of two pictures).
    constexpr int near_terminator = 2;
    constexpr int one_step = 255 / 81 + 2;
    offscreen_framebuffer target(96, 96);
    for (const scene& sc : scenes) {
        SCOPED_TRACE(sc.label);
        render_parameters p = sc.lighting;
        p.style = sc.look;
        auto done = std::make_unique<molecule_renderer>(library().get(), sc.mol, 96, 96, 128, p);
        const auto finished = frame_of(*done, target, sc.per_pixel);
        auto r = std::make_unique<molecule_renderer>(library().get(), sc.mol, 96, 96, 128, p, bake_timing::in_steps);
        std::vector<std::uint8_t> last = frame_of(*r, target, sc.per_pixel);
        const double unshaded = distance(last, finished);
        ASSERT_GT(unshaded, 1.0);  // the scene has occlusion to show
        double last_distance = unshaded;
        while (r->is_baking()) {
            bake_one_direction(*r);
            const unsigned k = r->get_directions_baked();
            SCOPED_TRACE(k);
            const auto partial = frame_of(*r, target, sc.per_pixel);
            const double d = distance(partial, finished);
            EXPECT_LT(d, unshaded);
            EXPECT_LE(d, last_distance);
            // The first direction of a pair in a coordinate plane: texels
            // on the lines of the tiles' octahedral maps where a coordinate
            // is 0 are square to it and may take its light as well as the
            // other's, a step brighter.
            const vec3 first = ao_directions()[ao_direction_order()[k - 1]];
            const bool plane_pair_begun = k % 2 == 1 && (first.x == 0 || first.y == 0 || first.z == 0);
            const int brighter_by = plane_pair_begun ? one_step : near_terminator;
            std::size_t brighter = 0, darker_than_finished = 0;
            for (std::size_t i = 0; i < partial.size(); i += 4) {
                for (std::size_t c = 0; c < 3; ++c) {
                    brighter += partial[i + c] > last[i + c] + brighter_by ? 1 : 0;
                    darker_than_finished += partial[i + c] + near_terminator < finished[i + c] ? 1 : 0;
                }
            }
            if (sc.every_pixel) {
                EXPECT_EQ(brighter, 0u);
                EXPECT_EQ(darker_than_finished, 0u);
            }
            last = partial;
            last_distance = d;
        }
        EXPECT_EQ(last, finished);
    }
}

// The atlas takes 1/81 off a texel for every direction that lights it, in
// 16-bit fixed point and never below 0. Every step subtracts the same, so
// the order of the directions cannot change the finished atlas: shown here
// on the blend itself, with the atlas program's step, for sequences of lit
// and unlit steps in several orders, up to more lit steps than 81.
TEST_F(bake_steps_gl_test, the_atlas_blend_is_the_same_in_any_order) {
    constexpr int steps = static_cast<int>(ao_direction_count);
    const int lit_counts[] = {0, 1, 2, 40, 80, 81, 82, 100, steps};
    constexpr int orders = 6;
    const int columns = static_cast<int>(std::size(lit_counts)) * orders;
    // Column c, row s: whether step s lights texel c.
    std::vector<std::uint8_t> lit(static_cast<std::size_t>(columns) * steps, 0);
    std::uint32_t seed = 12345;
    for (std::size_t n = 0; n < std::size(lit_counts); ++n) {
        for (int o = 0; o < orders; ++o) {
            std::vector<std::uint8_t> sequence(steps, 0);
            std::fill_n(sequence.begin(), lit_counts[n], 1);
            // Lit first, lit last, then shuffled.
            if (o == 1) std::reverse(sequence.begin(), sequence.end());
            for (int i = steps - 1; o > 1 && i > 0; --i) {
                seed = seed * 1664525u + 1013904223u;
                std::swap(sequence[static_cast<std::size_t>(i)], sequence[seed % static_cast<std::uint32_t>(i + 1)]);
            }
            const int c = static_cast<int>(n) * orders + o;
            for (int s = 0; s < steps; ++s) lit[static_cast<std::size_t>(s) * columns + c] = sequence[s];
        }
    }

    program prog;
    std::string log;
    program_builder(([&](const std::string& m) { log += m; }), prog)
        .compile("whole target", GL_VERTEX_SHADER,
                 "#version 150\nvoid main() { vec2 p = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 "
                 ": -1.0); gl_Position = vec4(p, 0.0, 1.0); }\n")
        .compile("step", GL_FRAGMENT_SHADER,
                 "#version 150\nuniform usampler2D lit; uniform int step; out vec4 color;\n"
                 "const float lit_step = 1.0 / 81.0;\n"
                 "void main() { float c = texelFetch(lit, ivec2(int(gl_FragCoord.x), step), 0).r != 0u ? lit_step "
                 ": 0.0; color = vec4(c, c, c, 0.0); }\n");
    glLinkProgram(prog.id());
    GLint linked = GL_FALSE;
    glGetProgramiv(prog.id(), GL_LINK_STATUS, &linked);
    ASSERT_EQ(linked, GL_TRUE) << info_log(prog.id(), true);
    ASSERT_EQ(log, "");

    gl_texture pattern = gl_texture::create();
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, pattern.id());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8UI, columns, steps, 0, GL_RED_INTEGER, GL_UNSIGNED_BYTE, lit.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    const texture atlas = create_texture(columns, 1, GL_R16, GL_RED, GL_UNSIGNED_SHORT);
    gl_framebuffer target = gl_framebuffer::create();
    glBindFramebuffer(GL_FRAMEBUFFER, target.id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas.id(), 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, columns, 1);
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
    gl_vertex_array empty = gl_vertex_array::create();
    glBindVertexArray(empty.id());
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, pattern.id());  // making the atlas unbound it
    glUseProgram(prog.id());
    glUniform1i(prog.uniform_location("lit"), 0);
    for (int s = 0; s < steps; ++s) {
        glUniform1i(prog.uniform_location("step"), s);
        glDrawArrays(GL_TRIANGLES, 0, 3);
    }
    glUseProgram(0);
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    std::vector<std::uint16_t> texels(static_cast<std::size_t>(columns));
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, columns, 1, GL_RED, GL_UNSIGNED_SHORT, texels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindTexture(GL_TEXTURE_2D, 0);

    for (std::size_t n = 0; n < std::size(lit_counts); ++n) {
        SCOPED_TRACE(lit_counts[n]);
        const std::uint16_t first = texels[n * orders];
        for (int o = 1; o < orders; ++o) EXPECT_EQ(texels[n * orders + static_cast<std::size_t>(o)], first) << o;
        // One fixed step each, down to 0.
        EXPECT_EQ(first, std::max(0, 65535 - 809 * lit_counts[n]));
    }
}

}  // namespace
}  // namespace kesp::testing
