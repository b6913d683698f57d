// What reaches the GPU buffers, what the setters rebuild, the projection of
// empty windows and the GL holders.

#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "molecule/bonds.hpp"
#include "render_test_support.hpp"

namespace kesp::testing {
namespace {

using geometry_gl_test = renderer_test;

// For each of the three styles, the renderer's vertex and index buffers must hold exactly what
// build_geometry returns for the same settings (radius scale 1.5, element colours, a 64 atlas) and
// the bonds find_bonds gives. The tile size, scale factor and view depth must match too.
TEST_F(geometry_gl_test, buffers_hold_the_built_geometry) {
    for (const style look : {style::space_filling, style::balls_and_sticks, style::sticks}) {
        SCOPED_TRACE(static_cast<int>(look));
        const molecule mol = built_in_molecule();
        auto r = make(mol, 64, 1.5f, look);
        // The braces follow the order radius scale, colour mode, style, atlas size, the same order
        // the settings helper in geometry_test.cpp uses.
        const impostor_geometry g = build_geometry(mol, {1.5f, color_mode::element, look, 64}, find_bonds(mol));
        const auto v = read_vertices(*r);
        ASSERT_EQ(v.size(), g.vertices.size());
        // memcmp compares raw bytes, so values that compare equal as floats but differ in bits,
        // such as 0 and -0, would fail here.
        EXPECT_EQ(std::memcmp(v.data(), g.vertices.data(), v.size() * sizeof(impostor_vertex)), 0);
        EXPECT_EQ(read_indices(*r), g.indices);
        EXPECT_EQ(r->get_tile_size(), g.layout.tile_size);
        EXPECT_EQ(r->get_scale_factor(), g.frame.scale_factor);
        // Only the depth of the view translation is compared; the built-in molecule's x and y
        // translation is 0.
        EXPECT_EQ(r->get_view_translation().z, g.frame.view_translation.z);
    }
}

// The three atoms span (1, -2, 10) to (5, 4, 12), so the box centre is (3, 1, 11). Construction
// alone counts as one geometry build and one atlas bake.
TEST_F(geometry_gl_test, setters_rebuild_what_they_change) {
    const molecule mol = make_molecule({{1, " C  ", 1, -2, 10}, {2, " O  ", 5, 4, 12}, {3, " N  ", 2, 0, 11}});
    auto r = make(mol);
    EXPECT_EQ(r->get_geometry_builds(), 1u);
    EXPECT_EQ(r->get_atlas_bakes(), 1u);
    // The renderer draws the molecule where it is but keeps it as read.
    EXPECT_EQ(r->get_molecule().atoms.at(1).x, 1.0f);
    EXPECT_EQ(r->get_centre().z, 11.0f);

    // set_radius_scale does not compare with the stored value, so both counters move even when the
    // scale is unchanged.
    r->set_radius_scale(1.0f);  // same value: still rebuilds and bakes
    EXPECT_EQ(r->get_geometry_builds(), 2u);
    EXPECT_EQ(r->get_atlas_bakes(), 2u);
    // set_color_mode skips equal values. From element to chain it rebuilds the geometry but not
    // the atlas, because both modes give the same radii.
    r->set_color_mode(color_mode::element);  // same value: nothing
    EXPECT_EQ(r->get_geometry_builds(), 2u);
    r->set_color_mode(color_mode::chain);
    EXPECT_EQ(r->get_geometry_builds(), 3u);
    EXPECT_EQ(r->get_atlas_bakes(), 2u);
    // make_molecule leaves the chain blank, so every vertex after the chain rebuild must carry
    // white.
    const auto v = read_vertices(*r);
    for (const impostor_vertex& x : v)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(x.color_radius[c], 1.0f);  // blank chain: white

    // The plain setters only store.
    r->set_border_width(3);
    r->set_border_variance(2);
    r->set_ambient_occlusion(0.5f);
    r->set_direct_lighting(0.25f);
    r->set_shininess(0.125f);
    r->set_glossiness(0.75f);
    r->set_flatness(0.5f);
    // Seven setter calls later, both counters still read 3 and 2.
    EXPECT_EQ(r->get_geometry_builds(), 3u);
    EXPECT_EQ(r->get_atlas_bakes(), 2u);
    // The border width is passed as the integer 3 and read back as the float 3.0.
    EXPECT_EQ(r->parameters().border_width, 3.0f);
    EXPECT_EQ(r->parameters().flatness, 0.5f);
}

// Each step edits the same copy of the looks, so the changes pile up: step five replaces the
// spheres that step four gave atom 3. The expected counts are the increase each step causes.
TEST_F(geometry_gl_test, new_looks_bake_again_only_when_what_is_drawn_changes_shape) {
    auto r = make(built_in_molecule());
    struct step {
        const char* label;
        void (*change)(molecule&);
        unsigned builds, bakes;  // added by the step
    };
    const step steps[] = {
        {"the same looks", [](molecule&) {}, 0, 0},
        {"a colour of the palette", [](molecule& m) {
             m.palette = {{1, 0.5f, 0}};
             m.atoms.at(1).look.colour = static_cast<std::uint8_t>(colour_rule::palette_first);
         }, 1, 0},
        {"an atom's own colour scheme", [](molecule& m) {
             m.atoms.at(2).look.colour = static_cast<std::uint8_t>(colour_rule::chain);
         }, 1, 0},
        {"spheres chosen as the style draws them",
         [](molecule& m) { m.atoms.at(3).look.representations = atom_look::chosen | atom_look::spheres; }, 1, 0},
        {"sticks for a hydrogen",
         [](molecule& m) { m.atoms.at(3).look.representations = atom_look::chosen | atom_look::sticks; }, 1, 1},
        {"a cartoon alone",
         [](molecule& m) { m.atoms.at(4).look.representations = atom_look::chosen | atom_look::cartoon; }, 1, 1},
    };
    // The copy starts from what the renderer already holds, so the first step changes nothing and
    // must cost nothing.
    molecule looks = r->get_molecule();
    for (const step& s : steps) {
        SCOPED_TRACE(s.label);
        const unsigned builds = r->get_geometry_builds(), bakes = r->get_atlas_bakes();
        s.change(looks);
        r->set_looks(looks);
        EXPECT_EQ(r->get_geometry_builds() - builds, s.builds);
        EXPECT_EQ(r->get_atlas_bakes() - bakes, s.bakes);
    }
    // The hydrogen in sticks draws its half of the bond to the iron.
    ASSERT_EQ(r->get_bond_count(), 1u);
    EXPECT_EQ(r->get_drawn_bonds()[0].first, 3u);
    EXPECT_EQ(r->get_drawn_bonds()[0].second, 3u);
    // A molecule without atom 1 no longer matches the renderer's atoms, and set_looks rejects it
    // with invalid_argument.
    molecule other = built_in_molecule();
    other.atoms.erase(1);
    EXPECT_THROW(r->set_looks(other), std::invalid_argument);
}

// Each step starts from the stored parameters, so the changes build on one another. "all at once"
// restores the defaults from the state the earlier steps left.
TEST_F(geometry_gl_test, set_parameters_does_only_the_work_a_change_needs) {
    auto r = make(built_in_molecule());
    struct step {
        const char* label;
        void (*change)(render_parameters&);
        unsigned builds, bakes;  // added by the step
    };
    const step steps[] = {
        {"nothing", [](render_parameters&) {}, 0, 0},
        {"lighting and outline", [](render_parameters& p) { p.border_width = 2, p.shininess = 0.5f; }, 0, 0},
        // Element, chain and B-factor colours share the element's radii.
        {"colour mode", [](render_parameters& p) { p.color_mode = color_mode::chain; }, 1, 0},
        {"to B-factors", [](render_parameters& p) { p.color_mode = color_mode::bfactor; }, 1, 0},
        // The atom-name mode takes its radii from the names too.
        {"to atom names", [](render_parameters& p) { p.color_mode = color_mode::name; }, 1, 1},
        {"back to chains", [](render_parameters& p) { p.color_mode = color_mode::chain; }, 1, 1},
        {"radius scale", [](render_parameters& p) { p.radius_scale = 1.5f; }, 1, 1},
        {"all at once", [](render_parameters& p) { p = render_parameters{}; }, 1, 1},
    };
    for (const step& s : steps) {
        SCOPED_TRACE(s.label);
        const unsigned builds = r->get_geometry_builds(), bakes = r->get_atlas_bakes();
        render_parameters p = r->parameters();
        s.change(p);
        r->set_parameters(p);
        // The whole parameter set is stored and read back equal, even on steps that cause no build
        // or bake.
        EXPECT_EQ(r->parameters(), p);
        EXPECT_EQ(r->get_geometry_builds() - builds, s.builds);
        EXPECT_EQ(r->get_atlas_bakes() - bakes, s.bakes);
    }
}

// The viewport origin (2, 3) and the zero sizes go to GL unchanged, while the projection must stay
// free of NaN and infinity.
TEST_F(geometry_gl_test, resize_keeps_a_finite_projection_for_empty_windows) {
    auto r = make(built_in_molecule(), 64);
    for (const auto& [w, h] : {std::pair{0u, 48u}, std::pair{48u, 0u}, std::pair{0u, 0u}}) {
        SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
        r->resize(2, 3, w, h);
        // A width or height of 0 in a width-over-height ratio would give an infinite or NaN
        // projection entry; none may appear.
        for (float m : r->get_projection().m) EXPECT_TRUE(std::isfinite(m));
        GLint vp[4];
        glGetIntegerv(GL_VIEWPORT, vp);
        EXPECT_EQ(vp[0], 2);
        EXPECT_EQ(vp[1], 3);
        EXPECT_EQ(vp[2], static_cast<GLint>(w));
        EXPECT_EQ(vp[3], static_cast<GLint>(h));
    }
    // 0 x 48 is drawn like a 1 x 48 window.
    r->resize(0, 0, 0, 48);
    // Elements 0 and 5 are the x and y entries on the diagonal of the flat 4 x 4 matrix. With the
    // width taken as 1, x is 1 and y is 1/48, the width over the height.
    EXPECT_FLOAT_EQ(r->get_projection()[0], 1.0f);
    EXPECT_FLOAT_EQ(r->get_projection()[5], 1.0f / 48);
}

// A GL name only counts as a buffer for glIsBuffer once it has been bound, so each name is bound
// and unbound before the checks.
TEST_F(geometry_gl_test, holders_move_their_names_and_leave_other_bindings_alone) {
    gl_buffer a = gl_buffer::create();
    const GLuint name = a.id();
    glBindBuffer(GL_ARRAY_BUFFER, name);  // a name becomes a buffer when first bound
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // Move construction hands the name over and leaves the source holding 0.
    gl_buffer b = std::move(a);
    EXPECT_EQ(a.id(), 0u);
    EXPECT_EQ(b.id(), name);
    // Assignment deletes the target's own buffer and empties the source.
    gl_buffer c = gl_buffer::create();
    const GLuint replaced = c.id();
    glBindBuffer(GL_ARRAY_BUFFER, replaced);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // This confirms the buffer exists before the assignment, so the later false result can only
    // come from the assignment deleting it.
    ASSERT_TRUE(glIsBuffer(replaced));
    c = std::move(b);
    EXPECT_FALSE(glIsBuffer(replaced));
    EXPECT_EQ(c.id(), name);
    EXPECT_EQ(b.id(), 0u);
    // release() hands the name over without deleting it; reset() deletes.
    const GLuint kept = c.release();
    EXPECT_EQ(c.id(), 0u);
    EXPECT_TRUE(glIsBuffer(kept));
    // reset(kept) takes ownership again, and reset() with no name then deletes the buffer.
    c.reset(kept);
    c.reset();
    EXPECT_FALSE(glIsBuffer(kept));

    texture t = create_texture(4, 4, GL_R16, GL_RED, GL_UNSIGNED_SHORT);
    const GLuint tex = t.id();
    texture u = create_texture(2, 2, GL_R16, GL_RED, GL_UNSIGNED_SHORT);
    const GLuint replaced_texture = u.id();
    // Move assignment between textures deletes the target's 2 x 2 texture and carries over the
    // source's name and its width of 4.
    u = std::move(t);
    EXPECT_FALSE(glIsTexture(replaced_texture));
    EXPECT_EQ(t.id(), 0u);
    EXPECT_EQ(u.id(), tex);
    EXPECT_EQ(u.width, 4);

    // An element buffer dying outside its vertex array leaves the array's
    // own element binding as it was.
    gl_vertex_array vao = gl_vertex_array::create();
    gl_buffer elements = gl_buffer::create();
    glBindVertexArray(vao.id());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, elements.id());
    {
        gl_buffer other = gl_buffer::create();
        glBindBuffer(GL_COPY_READ_BUFFER, other.id());
    }
    GLint bound = 0;
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), elements.id());
    // Unbinding the vertex array puts GL back in its default state for later tests.
    glBindVertexArray(0);
}

}  // namespace
}  // namespace kesp::testing
