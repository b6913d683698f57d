// The command field's keys without the field: the history Up and Down walk
// through, what Tab writes, and the commands the view runs.

#include "viewer/command_line.hpp"
#include "viewer/molecule_session.hpp"
#include "viewer/view_commands.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace kesp {
namespace {

TEST(command_history, up_and_down_walk_back_and_return_to_what_was_typed) {
    command_history h;
    EXPECT_EQ(h.older("typed"), std::nullopt);  // nothing run yet
    for (const char* c : {"count all", "count chain A", "count chain A", "  ", "zoom"}) h.add(c);
    EXPECT_EQ(h.entries(), (std::vector<std::string>{"count all", "count chain A", "zoom"}));

    // The keys in turn, and what the field shows after each (none: it stays).
    struct row {
        bool up;
        std::optional<std::string> shown;
    };
    const row rows[] = {
        {false, std::nullopt},  // Down before Up: nothing to return to
        {true, "zoom"},          {true, "count chain A"}, {true, "count all"},
        {true, std::nullopt},   // the oldest
        {false, "count chain A"}, {false, "zoom"},
        {false, "cou"},         // back to what was being typed
        {false, std::nullopt},
    };
    for (const row& r : rows) EXPECT_EQ(r.up ? h.older("cou") : h.newer(), r.shown);

    // Running a command starts the walk again from the end.
    h.older("x");
    h.add("reset");
    EXPECT_EQ(h.older(""), "reset");
    for (std::size_t i = 0; i < command_history::most_kept + 10; ++i) h.add("turn y, " + std::to_string(i));
    EXPECT_EQ(h.entries().size(), command_history::most_kept);
}

TEST(command_line, tab_writes_one_candidate_whole_and_several_to_their_common_beginning) {
    struct row {
        const char* text;
        std::size_t cursor;
        const char* written;
        std::size_t written_cursor;
        std::vector<std::string> shown;
    };
    const row rows[] = {
        {"cou", 3, "count ", 6, {}},
        {"COU", 3, "count ", 6, {}},  // the command's spelling
        {"co", 2, "co", 2, {"color", "count"}},
        {"s", 1, "s", 1, {"save", "select", "set", "show"}},
        {"se", 2, "se", 2, {"select", "set"}},
        {"show sti", 8, "show sticks ", 12, {}},
        {"count chain A and prot", 22, "count chain A and protein ", 26, {}},
        {"cou all", 3, "count all", 5, {}},  // a blank after it already
        {"xyz", 3, "xyz", 3, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        const completed_text out = apply_completion(r.text, r.cursor, complete_command(r.text, r.cursor));
        EXPECT_EQ(out.text, r.written);
        EXPECT_EQ(out.cursor, r.written_cursor);
        EXPECT_EQ(out.shown, r.shown);
    }
}

const char* three_chains = R"(ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.00  0.00           N
ATOM      2  CA  ALA A   1       1.458   0.000   0.000  1.00  0.00           C
ATOM      3  N   GLY B   2       4.000   0.000   0.000  1.00  0.00           N
HETATM    4  O   HOH C 101       6.000   2.000   0.000  1.00  0.00           O
)";

TEST(view_commands, commands_run_on_the_file_shown_and_errors_point_at_their_column) {
    molecule_session session;
    view_commands commands;
    std::istringstream input(three_chains);
    atom_filter no_water;
    no_water.hide_waters = true;
    session.open(read_molecule_stream(input), "three.pdb", no_water);
    render_parameters parameters;
    int looks = 0, parameters_set = 0;
    const scene_hooks hooks{[&] { ++looks; }, [&] { ++parameters_set; }, [] {}, [](const camera_pose&, bool) {},
                            [](std::size_t) {}, [](const save_command&) {}, [](const std::string&) {}};
    const auto run = [&](const std::string& text) {
        atom_filter filter = session.filter();
        scene_state scene{session.content_to_change(), session.shown_model(), filter, parameters,
                          commands.selections(), camera_pose{}};
        return commands.run(text, scene, hooks);
    };

    struct row {
        const char* text;
        const char* result;
        bool failed;
        std::size_t column;
    };
    const row rows[] = {
        {"count all", "4 atoms", false, 0},  // hidden atoms count
        {"count chain A", "2 atoms", false, 0},
        {"count solvent", "1 atom", false, 0},
        {"select two, chain A+B and not name CA", "two: 2 atoms", false, 0},
        {"count two", "2 atoms", false, 0},
        {"count resi 10-", "count resi 10-: a number expected at column 15", true, 15},
        {"count ligandz", "count ligandz: 'ligandz' is no keyword and no selection's name at column 7", true, 7},
        {"count chain A and ligandz", "", true, 19},
        {"set border_width, 25", "set: border_width takes 0 to 20, not 25", true, 0},
        {"model 4", "", true, 0},
        {"colr red", "", true, 1},
        {"show sticks, chain A", "", false, 0},
        {"set style, sticks", "", false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        const command_result out = run(r.text);
        if (*r.result) {
            EXPECT_EQ(out.text, r.result);
        }
        EXPECT_EQ(out.failed, r.failed) << out.text;
        EXPECT_EQ(out.column, r.column) << out.text;
    }
    EXPECT_EQ(looks, 2);  // show, then the style every atom follows again
    EXPECT_EQ(parameters_set, 1);
    EXPECT_EQ(parameters.style, style::sticks);
    // The drawn molecule follows the looks: hiding chain A leaves chain B.
    run("hide everything, chain A");
    EXPECT_EQ(session.drawn_molecule(0).atoms.size(), 1u);

    // Completion offers the parameters and the saved selections; another
    // file forgets them.
    EXPECT_EQ(commands.complete("set border_w", 12).candidates, (std::vector<std::string>{"border_width"}));
    EXPECT_EQ(commands.complete("count tw", 8).candidates, (std::vector<std::string>{"two"}));
    commands.forget();
    EXPECT_TRUE(run("count two").failed);
}

}  // namespace
}  // namespace kesp
