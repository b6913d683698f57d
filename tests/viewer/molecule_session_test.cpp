// The file on screen and the user's choices about it, without a window:
// what a renderer is handed, what a click does to the selection, what a new
// file or another model resets, and what the status bar is told.

#include "viewer/molecule_session.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace kesp {
namespace {

// Two models; chains A and B, a water and a hydrogen in the first.
const char* two_models = R"(MODEL        1
ATOM      1  N   ALA A   1       0.000   0.000   0.000  1.00  0.00           N
ATOM      2  CA  ALA A   1       1.458   0.000   0.000  1.00  0.00           C
ATOM      3  H   ALA A   1      -0.500   0.800   0.000  1.00  0.00           H
ATOM      4  N   GLY B   2       4.000   0.000   0.000  1.00  0.00           N
HETATM    5  O   HOH B 101       6.000   2.000   0.000  1.00  0.00           O
ENDMDL
MODEL        2
ATOM      1  N   ALA A   1       0.100   0.000   0.000  1.00  0.00           N
ATOM      2  CA  ALA A   1       1.558   0.000   0.000  1.00  0.00           C
ENDMDL
)";

molecule_session opened(const atom_filter& filter = {}) {
    std::istringstream input(two_models);
    molecule_session session;
    session.open(read_molecule_stream(input), "two.pdb", filter);
    return session;
}

TEST(molecule_session, a_new_file_opens_on_its_first_model_with_every_chain_and_the_other_choices_kept) {
    atom_filter before;
    before.hide_waters = true;
    before.hidden_chains = {"B"};
    molecule_session session = opened(before);
    const atom_filter fresh = session.filter_for_new_file();
    EXPECT_TRUE(fresh.hidden_chains.empty());
    EXPECT_TRUE(fresh.hide_waters);

    session = opened(fresh);
    EXPECT_EQ(session.shown_model(), 0u);
    EXPECT_EQ(session.atoms_read(), 5u);
    EXPECT_TRUE(session.several_models());
    EXPECT_EQ(session.chains(), (std::vector<std::string>{"A", "B"}));
    // The renderer is handed what the filter shows, and nothing else.
    const molecule drawn = session.drawn_molecule(0);
    EXPECT_EQ(drawn.atoms.size(), 4u);
    EXPECT_EQ(drawn.atoms.count(5), 0u);
    const molecule_summary summary = session.summary();
    EXPECT_EQ(summary.model_number, 1);
    EXPECT_EQ(summary.model_count, 2u);
}

TEST(molecule_session, clicks_select_ctrl_adds_or_takes_out_and_the_background_lets_go) {
    molecule_session session = opened();
    const molecule drawn = session.drawn_molecule(0);
    session.set_drawn(&drawn);
    EXPECT_EQ(session.atoms_shown(), 5u);
    struct row {
        std::optional<std::uint32_t> serial;
        bool adding;
        bool changed;
        std::vector<std::uint32_t> selected;
    };
    const row rows[] = {
        {1, false, true, {1}},
        {2, true, true, {1, 2}},
        {3, true, true, {1, 2, 3}},
        {2, true, true, {1, 3}},          // taken out again
        {std::nullopt, true, false, {1, 3}},  // Ctrl on the background keeps them
        {4, false, true, {4}},            // a plain click: this atom alone
        {std::nullopt, false, true, {}},  // the background lets go
        {std::nullopt, false, false, {}},
    };
    for (const row& r : rows) {
        EXPECT_EQ(session.click(r.serial, r.adding), r.changed);
        EXPECT_EQ(session.selection().serials(), r.selected);
    }
    session.click(1, false);
    session.click(2, true);
    EXPECT_EQ(session.selection_status(drawn).substr(0, 9), "distance ");
    EXPECT_NE(session.selection_copy_text(drawn).find("A ALA 1 CA #2 (C)"), std::string::npos);

    // Atoms hidden since go from the selection; another model lets go of all.
    atom_filter no_hydrogens;
    no_hydrogens.hide_hydrogens = true;
    session.click(3, true);
    const molecule fewer = molecule_session::drawn_molecule(session.content(), 0, no_hydrogens, style::space_filling);
    EXPECT_TRUE(session.keep_drawn_selection(&fewer));
    EXPECT_EQ(session.selection().serials(), (std::vector<std::uint32_t>{1, 2}));
    session.set_shown_model(1);
    EXPECT_TRUE(session.selection().empty());
    EXPECT_EQ(session.atoms_read(), 2u);
    EXPECT_EQ(session.summary().model_number, 2);
}

TEST(molecule_session, the_counts_are_of_what_is_drawn) {
    molecule_session session = opened();
    EXPECT_EQ(session.shown(), shown_counts{});
    const molecule all = session.drawn_molecule(0);
    session.set_drawn(&all, 3);
    EXPECT_EQ(session.shown(), (shown_counts{5, 2, 3}));
    atom_filter no_chain_b;
    no_chain_b.hidden_chains = {"B"};
    const molecule fewer = molecule_session::drawn_molecule(session.content(), 0, no_chain_b, style::space_filling);
    session.set_drawn(&fewer, 2);
    EXPECT_EQ(session.shown(), (shown_counts{3, 1, 2}));
    session.set_drawn(nullptr, 7);
    EXPECT_EQ(session.shown(), shown_counts{});
}

TEST(molecule_session, a_residue_is_selected_whole_from_any_of_its_atoms) {
    molecule_session session = opened();
    const molecule drawn = session.drawn_molecule(0);
    session.set_drawn(&drawn);
    EXPECT_TRUE(session.select_residue(2, drawn));
    EXPECT_EQ(session.selection().serials(), (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_FALSE(session.select_residue(3, drawn));  // the same residue again
    EXPECT_TRUE(session.select_residue(4, drawn));
    EXPECT_EQ(session.selection().serials(), (std::vector<std::uint32_t>{4}));
    EXPECT_FALSE(session.select_residue(99, drawn));  // no such atom drawn
    EXPECT_EQ(session.selection().serials(), (std::vector<std::uint32_t>{4}));
}

}  // namespace
}  // namespace kesp
