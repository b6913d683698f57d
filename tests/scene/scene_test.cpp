// Commands carried out without a display: what each does to the atoms'
// looks, the saved selections, the parameters and the camera, what it says
// back, what it refuses; and the view's line, which travels exactly.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "molecule/structure_file.hpp"
#include "render/geometry.hpp"
#include "scene/command_runner.hpp"
#include "scene/scene_looks.hpp"
#include "scene/view_line.hpp"

namespace kesp {
namespace {

// Each call reads the fixture file again and keeps only its content, so every scene_fixture starts
// from its own untouched copy that commands may change.
structure fixture() {
    return read_structure_file(std::string(KESP_QUERY_TEST_DATA) + "/selection.pdb").content;
}

// A scene of the fixture with everything the hooks were told.
struct scene_fixture {
    structure content = fixture();
    atom_filter filter;
    render_parameters parameters;
    named_selections selections;
    // Members are initialised in declaration order, so state has to come after content, filter,
    // parameters and selections. The tests read those members directly after each run, so they
    // expect the commands to act on them.
    scene_state state{content, 0, filter, parameters, selections, {}};
    command_runner runner;
    // Each counter goes up once per call of its hook. The tests compare the counters with the
    // number of commands that changed something, so a command that alters nothing must not call
    // its hook.
    int looks_changed = 0, parameters_changed = 0, filter_changed = 0;
    std::vector<std::pair<camera_pose, bool>> poses;
    // The hooks capture this, so a copy of the fixture would still report to the original. The
    // first four record looks, parameter and filter changes and every camera pose with its glide
    // flag; the other three are ignored here.
    scene_hooks hooks{[this] { ++looks_changed; }, [this] { ++parameters_changed; }, [this] { ++filter_changed; },
                      [this](const camera_pose& p, bool glide) { poses.push_back({p, glide}); },
                      [](std::size_t) {}, [](const save_command&) {}, [](const std::string&) {}};

    // Starting from initial_rotation lets the camera test check that reset returns to exactly this
    // rotation.
    scene_fixture() { state.pose.rotation = initial_rotation(); }
    std::string run(const std::string& text) { return runner.run(text, state, hooks); }
    // Gives the representation bits atom `serial` of model 0 shows under the current style; at()
    // throws if the serial is absent, which fails the test.
    std::uint8_t shown(std::uint32_t serial) {
        return shown_representations(content.models[0].atoms.at(serial), parameters.style);
    }
};

TEST(scene, commands_set_the_looks_of_the_atoms_they_choose) {
    constexpr std::uint8_t spheres = atom_look::spheres, sticks = atom_look::sticks, cartoon = atom_look::cartoon,
                           balls = atom_look::balls;
    struct row {
        const char* command;
        std::uint32_t serial;
        std::uint8_t shown;  // after the command
    };
    // The rows run in order on one scene, so each builds on the last. Atom 3 becomes cartoon only
    // (as replaces), gains balls, then loses cartoon and keeps balls; a hidden solvent atom shows
    // 0.
    const row rows[] = {
        {"show sticks, organic", 70, spheres | sticks},  // the ligand keeps its spheres
        {"show sticks, organic", 1, spheres},            // the protein follows the style
        {"as cartoon, polymer", 3, cartoon},
        {"show balls, resi 1", 3, cartoon | balls},
        {"hide cartoon, resi 1", 3, balls},
        {"hide everything, solvent", 80, 0},
        {"as spheres, chain B", 47, spheres},
        {"set style, sticks", 70, sticks},  // a style for the whole molecule: every atom follows it
        {"set style, sticks", 80, sticks},
    };
    scene_fixture s;
    for (const row& r : rows) {
        s.run(r.command);
        EXPECT_EQ(s.shown(r.serial), r.shown) << r.command << " #" << r.serial;
    }
    // Nine commands ran, and each called the looks hook once, including both style changes.
    EXPECT_EQ(s.looks_changed, 9);
    // The atoms drawn are those that show anything; the frame follows them.
    s.run("set style, space-filling");
    s.run("hide everything, solvent or chain C");
    // drawn_molecule keys atoms by serial and leaves out any atom that shows nothing: hidden
    // solvent 80 and atom 58 are gone, while ligand atom 70 stays.
    const molecule drawn = drawn_molecule(s.content, 0, s.filter, s.parameters.style);
    EXPECT_EQ(drawn.atoms.count(80), 0u);
    EXPECT_EQ(drawn.atoms.count(58), 0u);
    EXPECT_EQ(drawn.atoms.count(70), 1u);
}

TEST(scene, colours_name_palette_entries_or_schemes_and_a_colour_mode_resets_them) {
    scene_fixture s;
    s.run("color salmon, chain B");
    s.run("color #ff8000, resn LIG");
    s.run("color salmon, resn SO4");  // the same colour: the same entry
    s.run("color by_chain, resn HOH");
    // Salmon takes the first entry, #ff8000 the second, and salmon again reuses the first;
    // by_chain is a scheme and adds no entry, so the palette holds two.
    ASSERT_EQ(s.content.palette.size(), 2u);
    EXPECT_FLOAT_EQ(s.content.palette[1].g, 128.0f / 255.0f);
    const auto colour = [&](std::uint32_t serial) { return s.content.models[0].atoms.at(serial).look.colour; };
    // An atom's colour stores palette_first plus the entry's index, so atom 70 (second entry) gets
    // first + 1. Atom 1 was never coloured and keeps 0.
    const auto first = static_cast<std::uint8_t>(colour_rule::palette_first);
    EXPECT_EQ(colour(47), first);
    EXPECT_EQ(colour(70), first + 1);
    EXPECT_EQ(colour(75), first);
    EXPECT_EQ(colour(80), static_cast<std::uint8_t>(colour_rule::chain));
    EXPECT_EQ(colour(1), 0);
    // Setting a colour mode resets every per-atom colour to 0 and empties the palette, as atom 47
    // and the palette show.
    s.run("set color_mode, chain");
    EXPECT_EQ(s.parameters.color_mode, color_mode::chain);
    EXPECT_EQ(colour(47), 0);
    EXPECT_TRUE(s.content.palette.empty());
}

TEST(scene, selections_counts_models_and_parameters_say_back_or_refuse) {
    scene_fixture s;
    EXPECT_EQ(s.run("count chain B"), "13 atoms");
    // select answers with the name, a colon and the same text count gives for that expression, so
    // the saved selection holds exactly those atoms.
    EXPECT_EQ(s.run("select site, resn LIG around 3"), "site: " + s.run("count resn LIG around 3"));
    EXPECT_EQ(s.run("count site"), s.run("count resn LIG around 3"));
    EXPECT_EQ(s.run("count none"), "0 atoms");
    s.run("set border_width, 2.5");
    EXPECT_EQ(s.parameters.border_width, 2.5f);
    EXPECT_EQ(s.parameters_changed, 1);
    s.run("set surface_type, sas");
    s.run("set probe_radius, 1.6");
    EXPECT_EQ(s.parameters.surface_type, surface_kind::accessible);
    EXPECT_EQ(s.parameters.probe_radius, 1.6f);
    struct refusal {
        const char* command;
        const char* words;  // in the message
    };
    const refusal refusals[] = {
        {"set border_width, 25", "0 to 20"},
        {"set style, cartoonish", "styles are"},
        {"set surface_type, vdw", "surface types are ses, sas"},
        {"set probe_radius, 11", "0 to 10"},
        {"model 4", "no model 4"},
        {"count nosuchname", "nosuchname"},
    };
    // Each refusal must throw a std::exception whose message contains the given words; a command
    // that runs without throwing is recorded as a failure.
    for (const refusal& r : refusals) {
        try {
            s.run(r.command);
            ADD_FAILURE() << r.command << " was not refused";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(r.words), std::string::npos) << r.command << ": " << e.what();
        }
    }
    // The refused `set border_width, 25` left the earlier 2.5 in place, so a refusal changes
    // nothing.
    EXPECT_EQ(s.parameters.border_width, 2.5f);
}

TEST(scene, the_view_menus_settings_set_the_filter_even_with_no_file_open) {
    scene_fixture s;
    const std::vector<std::string> chains{"A", "B", "C"};
    struct step {
        const char* command;
        bool waters, hydrogens, hetero;  // hidden
        const char* chains_value;        // what `set chains` would say back
        int changes;                     // filter changes so far
    };
    // The steps are cumulative. "WATERS, off" shows names ignore case and that off means hidden;
    // it repeats the current value, so the change count stays at 1.
    const step steps[] = {
        {"set waters, hidden", true, false, false, "all", 1},
        {"set WATERS, off", true, false, false, "all", 1},  // no change, none told
        {"set hydrogens, off", true, true, false, "all", 2},
        {"set hetero, hidden", true, true, true, "all", 3},
        {"set waters, on", false, true, true, "all", 4},
        {"set chains, A+C", false, true, true, "A+C", 5},
        {"set chains, none", false, true, true, "none", 6},
        {"set chains, all", false, true, true, "all", 7},
    };
    for (const step& st : steps) {
        s.run(st.command);
        EXPECT_EQ(s.filter.hide_waters, st.waters) << st.command;
        EXPECT_EQ(s.filter.hide_hydrogens, st.hydrogens) << st.command;
        EXPECT_EQ(s.filter.hide_hetero, st.hetero) << st.command;
        // chains_setting_value is given the file's chain list, so every chain shown reads back as
        // "all" and none shown as "none".
        EXPECT_EQ(chains_setting_value(s.filter, chains), st.chains_value) << st.command;
        EXPECT_EQ(s.filter_changed, st.changes) << st.command;
    }
    const std::pair<const char*, const char*> refusals[] = {
        {"set chains, D", "the file has no chain 'D'; its chains are 'A', 'B', 'C'"},
        {"set chains, a", "no chain 'a'"},  // chain names count case
        {"set chains, A++B", "an empty chain name"},
        {"set waters, maybe", "waters takes shown or hidden, not 'maybe'"},
    };
    for (const auto& [command, words] : refusals) {
        try {
            s.run(command);
            ADD_FAILURE() << command << " was not refused";
        } catch (const std::exception& e) {
            EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << command << ": " << e.what();
        }
    }
    // Still 7 after the refusals: a refused command calls no filter hook.
    EXPECT_EQ(s.filter_changed, 7);

    // Before any file: the setting holds for the next; the rest needs one.
    structure nothing;
    atom_filter filter;
    render_parameters parameters;
    named_selections selections;
    // A scene over an empty structure, standing for no file open.
    scene_state empty{nothing, 0, filter, parameters, selections, {}};
    s.runner.run("set waters, hidden", empty, s.hooks);
    s.runner.run("set style, sticks", empty, s.hooks);
    EXPECT_TRUE(filter.hide_waters);
    EXPECT_EQ(parameters.style, style::sticks);
    // Choosing chains and counting atoms need atoms, so both throw; the waters and style settings
    // above were still kept.
    EXPECT_THROW(s.runner.run("set chains, A", empty, s.hooks), std::runtime_error);
    EXPECT_THROW(s.runner.run("count all", empty, s.hooks), std::runtime_error);
}

// What the sidebar sends is read back as the values it holds.
TEST(scene, changed_parameters_are_set_commands_that_give_the_same_parameters) {
    render_parameters before, after;
    after.ambient_occlusion = 0.35f;
    after.radius_scale = 1.1f;
    after.style = style::cartoon_and_ligands;
    after.color_mode = color_mode::chain;
    scene_fixture s;
    s.parameters = before;
    // changed_parameters gives a name and text value for each field that differs. Replaying them
    // as set commands has to rebuild `after` exactly, which the equality below checks.
    for (const auto& [name, value] : changed_parameters(before, after)) s.run("set " + name + ", " + value);
    EXPECT_EQ(s.parameters, after);
    EXPECT_TRUE(changed_parameters(after, after).empty());
    // Every value the sidebar's boxes hold (two decimals) reads back exactly.
    for (int hundredths = 0; hundredths <= 500; ++hundredths) {
        render_parameters p;
        // Each value from 0.00 to 5.00 is computed in double and then rounded to float, as a
        // two-decimal box would hold it. The text written for it must parse back to that same
        // float.
        p.glossiness = static_cast<float>(hundredths / 100.0);
        render_parameters got;
        // set_parameter is applied straight to a default render_parameters, without going through
        // the command runner.
        for (const auto& [name, value] : changed_parameters(render_parameters{}, p)) set_parameter(got, name, value);
        ASSERT_EQ(got.glossiness, p.glossiness) << hundredths;
    }
}

TEST(scene, atoms_drawn_only_as_a_surface_stand_in_as_spheres) {
    scene_fixture s;
    // Chain A ends up with surface alone except the ligand atoms given sticks, and chain B with
    // cartoon alone.
    s.run("as surface, chain A");
    s.run("show sticks, resn LIG");
    s.run("as cartoon, chain B");
    const molecule drawn = drawn_molecule(s.content, 0, s.filter, s.parameters.style);
    const std::optional<molecule> standing = with_surface_stand_ins(drawn, s.parameters.style);
    ASSERT_TRUE(standing);
    std::size_t stand_ins = 0;
    for (const auto& [serial, a] : drawn.atoms) {
        const std::uint8_t before = shown_representations(a, s.parameters.style);
        const std::uint8_t after = shown_representations(standing->atoms.at(serial), s.parameters.style);
        // Only surface-alone atoms change, and they keep their surface.
        const bool alone = before == atom_look::surface;
        // An atom showing only surface gains spheres and keeps surface; an atom with surface plus
        // sticks, or cartoon alone, comes back unchanged.
        EXPECT_EQ(after, alone ? (atom_look::surface | atom_look::spheres) : before) << serial;
        stand_ins += alone ? 1 : 0;
    }
    EXPECT_GT(stand_ins, 0u);
    // Applied to its own result there is nothing left to stand in, so it returns an empty
    // optional.
    EXPECT_FALSE(with_surface_stand_ins(*standing, s.parameters.style));
    s.run("as spheres, all");
    EXPECT_FALSE(with_surface_stand_ins(drawn_molecule(s.content, 0, s.filter, s.parameters.style), s.parameters.style));
}

TEST(scene, center_zoom_orient_and_turn_move_the_camera) {
    scene_fixture s;
    const molecule drawn = drawn_molecule(s.content, 0, s.filter, s.parameters.style);
    const molecule_frame frame = frame_of(drawn);
    s.run("zoom resn LIG");
    ASSERT_EQ(s.poses.size(), 1u);
    // zoom asks the viewer to glide to the new pose; turn, checked below, does not.
    EXPECT_TRUE(s.poses.back().second);  // the viewer may glide there
    const camera_pose zoomed = s.state.pose;
    // The ligand's centre is the turning point, at the canvas's centre.
    EXPECT_NEAR(zoomed.centre.x + frame.centre.x, (9.06 + 10.5 + 9.0 + 11.2) / 4, 1e-4);
    EXPECT_EQ(zoomed.pan[0], 0.0f);
    EXPECT_GT(zoomed.zoom, 2.0f);
    s.run("center all");
    EXPECT_EQ(s.state.pose.zoom, zoomed.zoom);  // center keeps the zoom
    s.run("turn y, 90");
    const float w = s.state.pose.rotation.w;
    EXPECT_FALSE(s.poses.back().second);
    s.run("turn y, -90");
    // Turning back by the same angle restores the rotation up to float rounding, while the
    // half-way w differed from the start.
    EXPECT_NEAR(s.state.pose.rotation.w, zoomed.rotation.w, 1e-5);
    EXPECT_NE(w, zoomed.rotation.w);
    // Orient lays the chain's long axis (along x in the file) across the
    // canvas.
    s.run("orient chain A and name CA");
    const mat4 r = rotation_matrix(s.state.pose.rotation);
    // The first matrix element near ±1 means file x maps onto eye x, up to sign.
    EXPECT_NEAR(std::abs(r[0]), 1.0f, 1e-3);  // file x goes to eye x
    s.run("reset");
    EXPECT_EQ(s.state.pose.zoom, 1.0f);
    EXPECT_EQ(s.state.pose.rotation.w, initial_rotation().w);
}

TEST(scene, the_view_line_reproduces_the_view_exactly_and_stays_when_atoms_are_hidden) {
    const structure content = fixture();
    const molecule whole = molecule_of_model(content, 0);
    const molecule_frame all = frame_of(whole);
    camera_pose pose;
    pose.rotation = {0.8f, 0.2f, -0.5f, 0.26457513f};
    // The quaternion is normalised before use, so the line carries a unit rotation.
    normalize(pose.rotation);
    pose.zoom = 3.7f;
    pose.pan = {0.1234567f, -0.3f};
    pose.centre = {-4.25f, 1.5f, 0.125f};
    // Nothing hidden: the camera's own numbers, each written so it reads
    // back to the same float.
    const std::string line = view_line(pose, all, all);
    // With the same frame on both sides, every number must come back bit for bit, and writing the
    // result again gives the identical text.
    const camera_pose back = pose_of(parse_view_line(line), all, all);
    EXPECT_EQ(back.rotation.w, pose.rotation.w);
    EXPECT_EQ(back.rotation.z, pose.rotation.z);
    EXPECT_EQ(back.zoom, pose.zoom);
    EXPECT_EQ(back.pan[0], pose.pan[0]);
    EXPECT_EQ(back.centre.x, pose.centre.x);
    EXPECT_EQ(view_line(back, all, all), line);

    // Chain B hidden: the same picture of the atoms that stay has another
    // pose in their frame, and the same line.
    atom_filter no_b;
    no_b.hidden_chains = {"B"};
    const molecule_frame fewer = frame_of(shown_atoms(whole, no_b));
    // same_picture re-expresses the pose for the smaller frame of atoms without chain B. view_of,
    // given that frame and the whole one, has to yield the original line's numbers.
    const camera_pose kept = same_picture(pose, all.centre, all.scale_factor, fewer.centre, fewer.scale_factor);
    const view_numbers a = parse_view_line(line), b = view_of(kept, fewer, all);
    // The tolerance grows with each number's size: 1e-4 near zero, about 4.7e-4 for a zoom of 3.7.
    for (std::size_t i = 0; i < a.size(); ++i) EXPECT_NEAR(a[i], b[i], 1e-4 * (1 + std::abs(a[i]))) << i;

    // The line needs ten numbers: nine are refused, and so is a non-number in the tenth place.
    EXPECT_THROW(parse_view_line("1 0 0 0 1 0 0 0 0"), std::invalid_argument);
    EXPECT_THROW(parse_view_line("1 0 0 0 1 0 0 0 0 x"), std::invalid_argument);
    // These lines parse, but pose_of refuses them: one whose first four numbers are all zero, and
    // one with 1000 in the fifth place.
    EXPECT_THROW(pose_of(parse_view_line("0 0 0 0 1 0 0 0 0 0"), all, all), std::invalid_argument);
    EXPECT_THROW(pose_of(parse_view_line("1 0 0 0 1000 0 0 0 0 0"), all, all), std::invalid_argument);
}

}  // namespace
}  // namespace kesp
