/*
 * Builds shader_library under a live GL context, from either the built-in shader_sources or copies
 * with some stages replaced. Each error report goes through an error_reporter callback that
 * appends to messages. The tests check four things: that every entry links with the expected
 * uniform locations, sampler units, attribute numbers and colour output; that failures are
 * reported once each in build order; that no program is left current; and that a broken stage
 * leaves the other programs able to draw.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "shaders/shader_library.hpp"
#include "tests/shaders/impostor_drawing.hpp"
#include "tests/support/gl_test_fixture.hpp"

namespace kesp {
namespace {

using testing::impostor_vertex;

// This source fails at the compile step, unlike fragment_without_main, which fails only at link.
constexpr std::string_view broken_stage = "#version 150\nvoid main() { this is not GLSL }\n";
// Compiles on its own but cannot link: a fragment stage without main.
constexpr std::string_view fragment_without_main = "#version 150\nout vec4 color;\n";

class shader_library_gl_test : public testing::gl_test {
protected:
    std::vector<std::string> messages;
    error_reporter collect() {
        // The lambda captures this, so reports from any library built in a test land in that
        // test's messages.
        return [this](const std::string& m) { messages.push_back(m); };
    }

    static bool linked(const program_entry& entry) {
        GLint status = GL_FALSE;
        // The link status comes from the driver, not from anything the library records.
        glGetProgramiv(entry.program.id(), GL_LINK_STATUS, &status);
        return status == GL_TRUE;
    }
    static GLint current_program() {
        GLint id = -1;
        glGetIntegerv(GL_CURRENT_PROGRAM, &id);
        return id;
    }

    // Draws one head-on sphere with the screen program and returns the
    // centre colour of a 16x16 float target.
    static std::array<float, 4> draw_sphere(program_entry& entry) {
        // The target is created and cleared before the mesh and atlas, so its framebuffer is the
        // one bound when the draw happens.
        testing::float_target target(16);
        target.clear({0, 0, 0, 0});
        impostor_vertex v{};
        v.color_radius[0] = 1;
        v.color_radius[1] = 0.5f;
        v.color_radius[2] = 0.25f;
        v.color_radius[3] = 0.5f;
        v.uvquad[1] = 1;
        v.uvquad[3] = 1;
        testing::quad_mesh mesh(testing::quad_corners(v));
        // The atlas is 4x4, matching texlen 4 below, and is bound on unit 0, which is where
        // ao_atlas is expected to sample.
        testing::test_texture atlas(GL_R32F, GL_RED, 4, std::vector<float>(16, 0.0f));
        glEnable(GL_DEPTH_TEST);
        glUseProgram(entry.program.id());
        // The sphere sits at eye z 5, halfway into the 0..10 ortho range, so its depth falls well
        // inside the cleared depth of 1.
        testing::set_matrix(entry.model_view, testing::model_view_matrix({1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 5}));
        testing::set_matrix(entry.projection, testing::ortho_matrix(-1, 1, -1, 1, 0, 10));
        glUniform1f(entry.scale_factor, 1);
        glUniform1f(entry.texlen, 4);
        glUniform3f(entry.border_and_flatness, 0, 1, 0);
        glUniform4f(entry.lighting_params, 1, 0, 0, 0);
        glBindTexture(GL_TEXTURE_2D, atlas.id());
        mesh.draw();
        glBindTexture(GL_TEXTURE_2D, 0);
        glUseProgram(0);
        glDisable(GL_DEPTH_TEST);
        return target.colour(8, 8);
    }
};

TEST_F(shader_library_gl_test, built_in_sources_link_silently_with_the_location_table) {
    shader_library library(collect());
    // gtest evaluates the streamed message only when the expectation fails, so front() is reached
    // only when messages is not empty.
    EXPECT_TRUE(messages.empty()) << messages.front();

    // -1 where the entry does not look the uniform up.
    struct row {
        const char* name;
        const program_entry& entry;
        // The flags follow the order of the locations array below: model_view, projection,
        // scale_factor, texlen, border_and_flatness, lighting_params, edge_smoothing.
        std::array<bool, 7> valid;  // model_view .. edge_smoothing
        const char* sampler;
    };
    // A null sampler skips the sampler check. The shadowmap and ao_atlas entries expect only the
    // first three locations, and sphere_visibility adds border_and_flatness.
    const row rows[] = {
        {"sphere_draw_to_screen", library.sphere_draw_to_screen, {true, true, true, true, true, true, true}, "ao_atlas"},
        {"sphere_draw_to_shadowmap", library.sphere_draw_to_shadowmap, {true, true, true, false, false, false, false},
         nullptr},
        {"sphere_draw_to_ao_atlas", library.sphere_draw_to_ao_atlas, {true, true, true, false, false, false, false},
         "shadowmap"},
        {"cylinder_draw_to_screen", library.cylinder_draw_to_screen, {true, true, true, true, true, true, true},
         "ao_atlas"},
        {"cylinder_draw_to_shadowmap", library.cylinder_draw_to_shadowmap,
         {true, true, true, false, false, false, false}, nullptr},
        {"cylinder_draw_to_ao_atlas", library.cylinder_draw_to_ao_atlas, {true, true, true, false, false, false, false},
         "shadowmap"},
        {"sphere_visibility", library.sphere_visibility, {true, true, true, false, true, false, false}, nullptr},
        {"sphere_shading", library.sphere_shading, {true, true, true, true, true, true, true}, "ao_atlas"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const program_entry& e = r.entry;
        EXPECT_TRUE(linked(e));
        const std::array<GLint, 7> locations = {e.model_view,          e.projection,      e.scale_factor, e.texlen,
                                                e.border_and_flatness, e.lighting_params, e.edge_smoothing};
        // Only whether each location exists is compared, since the driver picks the actual values.
        for (std::size_t i = 0; i < locations.size(); ++i) EXPECT_EQ(locations[i] != -1, r.valid[i]) << "location " << i;
        if (r.sampler) {
            const GLint sampler = glGetUniformLocation(e.program.id(), r.sampler);
            ASSERT_NE(sampler, -1);
            GLint unit = -1;
            glGetUniformiv(e.program.id(), sampler, &unit);
            // The sampler's unit value must be 0, matching where draw_sphere binds the atlas.
            EXPECT_EQ(unit, 0);
        }
    }

    // Fixed attribute numbers wherever the program uses the attribute.
    const std::array<const char*, 6> attributes = {"position", "st", "color_radius", "uv", "uvquad", "dir"};
    for (const row& r : rows) {
        for (GLint number = 0; number < 6; ++number) {
            // An attribute the linker dropped returns -1 and is skipped. Any attribute that
            // remains must match the impostor_vertex field numbering that quad_mesh uses.
            const GLint location = glGetAttribLocation(r.entry.program.id(), attributes[static_cast<std::size_t>(number)]);
            if (location != -1) {
                EXPECT_EQ(location, number) << r.name << " " << attributes[static_cast<std::size_t>(number)];
            }
        }
    }
    EXPECT_EQ(glGetFragDataLocation(library.sphere_draw_to_screen.program.id(), "color"), 0);
    EXPECT_EQ(glGetFragDataLocation(library.sphere_draw_to_ao_atlas.program.id(), "color"), 0);
    EXPECT_EQ(glGetFragDataLocation(library.cylinder_draw_to_screen.program.id(), "color"), 0);
    EXPECT_EQ(glGetFragDataLocation(library.cylinder_draw_to_ao_atlas.program.id(), "color"), 0);
    EXPECT_EQ(glGetFragDataLocation(library.sphere_visibility.program.id(), "color"), 0);
    EXPECT_EQ(glGetFragDataLocation(library.sphere_shading.program.id(), "color"), 0);
    // The shading pass reads the visibility pass's atoms and the atoms'
    // data on units of their own, beside the atlas on 0.
    for (const auto& [sampler, wanted] : {std::pair{"atoms_seen", 1}, std::pair{"atom_data", 2}}) {
        GLint unit = -1;
        glGetUniformiv(library.sphere_shading.program.id(),
                       glGetUniformLocation(library.sphere_shading.program.id(), sampler), &unit);
        // The atoms_seen sampler must use unit 1 and atom_data unit 2, so neither collides with
        // the atlas on unit 0.
        EXPECT_EQ(unit, wanted) << sampler;
    }
    EXPECT_NE(library.sphere_shading.background, -1);
    // Any GL error raised while building the library or running the queries above fails the test.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(shader_library_gl_test, no_program_is_current_afterwards) {
    shader_library first(collect());
    glUseProgram(first.sphere_draw_to_screen.program.id());
    shader_library second(collect());
    // The second build leaves program 0 current; it does not restore the program that was current
    // before it.
    EXPECT_EQ(current_program(), 0);
}

TEST_F(shader_library_gl_test, failures_are_reported_once_each_in_build_order) {
    struct failure_case {
        const char* title;
        // Each pair is a member pointer to one string_view in shader_sources, plus the source text
        // that replaces it.
        std::vector<std::pair<std::string_view shader_sources::*, std::string_view>> replaced;
        std::vector<std::string> message_prefixes;
        // The flags follow the order of the entries array below.
        std::array<bool, 8> linked;
    };
    const failure_case cases[] = {
        {"shadow fragment stage does not compile",
         {{&shader_sources::sphere_draw_to_shadowmap_fs, broken_stage}},
         {"could not compile \"sphere_draw_to_shadowmap_fs\":"},
         {true, false, true, true, true, true, true, true}},
        {"stages of two entries do not compile",
         {{&shader_sources::cylinder_draw_to_screen_vs, broken_stage},
          {&shader_sources::sphere_draw_to_screen_vs, broken_stage}},
         {"could not compile \"sphere_draw_to_screen_vs\":", "could not compile \"cylinder_draw_to_screen_vs\":"},
         {false, true, true, false, true, true, true, true}},
        {"both stages of one entry do not compile",
         {{&shader_sources::sphere_draw_to_ao_atlas_vs, broken_stage},
          {&shader_sources::sphere_draw_to_ao_atlas_fs, broken_stage}},
         {"could not compile \"sphere_draw_to_ao_atlas_vs\":", "could not compile \"sphere_draw_to_ao_atlas_fs\":"},
         {true, true, false, true, true, true, true, true}},
        {"stages compile but do not link",
         {{&shader_sources::sphere_draw_to_screen_fs, fragment_without_main}},
         {"could not link \"sphere_draw_to_screen\":"},
         {false, true, true, true, true, true, true, true}},
        {"a bond bake stage does not compile",
         {{&shader_sources::cylinder_draw_to_ao_atlas_fs, broken_stage}},
         {"could not compile \"cylinder_draw_to_ao_atlas_fs\":"},
         {true, true, true, true, true, false, true, true}},
        {"the shading pass does not compile",
         {{&shader_sources::sphere_shading_fs, broken_stage}},
         {"could not compile \"sphere_shading_fs\":"},
         {true, true, true, true, true, true, true, false}},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.title);
        messages.clear();
        shader_sources sources = shader_sources::built_in();
        for (const auto& [stage, text] : c.replaced) sources.*stage = text;
        shader_library library(collect(), sources);

        // A count mismatch ends the whole test here, before messages are indexed below.
        ASSERT_EQ(messages.size(), c.message_prefixes.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            // Calling rfind with position 0 matches only at the start, so this is a starts-with
            // check.
            EXPECT_EQ(messages[i].rfind(c.message_prefixes[i], 0), 0u) << messages[i];
            // Text past the prefix shows that the driver's log was appended.
            EXPECT_GT(messages[i].size(), c.message_prefixes[i].size()) << "driver log missing";
        }
        const std::array<const program_entry*, 8> entries = {
            &library.sphere_draw_to_screen,   &library.sphere_draw_to_shadowmap,   &library.sphere_draw_to_ao_atlas,
            &library.cylinder_draw_to_screen, &library.cylinder_draw_to_shadowmap, &library.cylinder_draw_to_ao_atlas,
            &library.sphere_visibility,       &library.sphere_shading};
        for (std::size_t i = 0; i < entries.size(); ++i) {
            EXPECT_EQ(linked(*entries[i]), c.linked[i]) << "entry " << i;
            if (!c.linked[i]) {
                // A program that did not link keeps its locations at -1.
                EXPECT_EQ(entries[i]->model_view, -1) << "entry " << i;
            }
        }
        EXPECT_EQ(current_program(), 0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }
}

TEST_F(shader_library_gl_test, other_programs_still_draw_when_one_stage_fails) {
    shader_sources sources = shader_sources::built_in();
    sources.sphere_draw_to_shadowmap_fs = broken_stage;
    shader_library library(collect(), sources);
    // Only the broken shadowmap fragment stage is reported.
    ASSERT_EQ(messages.size(), 1u);
    // Atlas value 0 means fully open: ao 1 times the base colour.
    const std::array<float, 4> centre = draw_sphere(library.sphere_draw_to_screen);
    EXPECT_NEAR(centre[0], 1.0f, 1e-4f);
    EXPECT_NEAR(centre[1], 0.5f, 1e-4f);
    EXPECT_NEAR(centre[2], 0.25f, 1e-4f);
    // Alpha is compared exactly, because a float target neither rounds nor clamps.
    EXPECT_EQ(centre[3], 1.0f);
}

TEST_F(shader_library_gl_test, empty_reporter_builds_silently) {
    shader_sources sources = shader_sources::built_in();
    sources.sphere_draw_to_screen_fs = fragment_without_main;
    sources.cylinder_draw_to_screen_fs = broken_stage;
    // Construction must not throw when one link failure and one compile failure are both sent to a
    // default-constructed reporter.
    EXPECT_NO_THROW(shader_library(error_reporter{}, sources));
}

}  // namespace
}  // namespace kesp
