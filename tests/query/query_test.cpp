// Labels, measurements, filters and the selection, without a display.

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "query/atom_filter.hpp"
#include "query/atom_label.hpp"
#include "query/measurement.hpp"
#include "query/selection.hpp"

namespace kesp {
namespace {

// Residue number 1, a blank insertion code, ATOM rather than HETATM and an empty element are the
// defaults. All other fields, coordinates included, keep the atom's own defaults.
atom make_atom(const char* name, const char* residue, const char* chain, std::int32_t number = 1, char insertion = ' ',
               bool hetero = false, const char* element = "") {
    atom a;
    a.name = name;
    a.residue = residue;
    a.chain = chain;
    a.residue_number = number;
    a.insertion_code = insertion;
    a.hetero = hetero;
    a.element = element;
    return a;
}

TEST(query_test, labels_name_chain_residue_atom_serial_and_element) {
    struct row {
        atom a;
        std::uint32_t serial;
        bool with_model;
        const char* expected;
    };
    atom second_model = make_atom(" N  ", "GLY", "B", 7);
    second_model.model = 2;
    // Padded atom names are trimmed, and the insertion code follows the number. Without an element
    // field the element comes from the name's columns: " CA " reads as carbon but left-justified
    // "CA  " reads as calcium. Deuterium is shown as H, and with_model appends the model.
    const row rows[] = {
        {make_atom(" CA ", "ALA", "A", 42), 1234, false, "A ALA 42 CA #1234 (C)"},
        {make_atom(" CA ", "ALA", "A", 42, 'B'), 1235, false, "A ALA 42B CA #1235 (C)"},
        {make_atom(" CA ", "ALA", " ", -3), 7, false, "ALA -3 CA #7 (C)"},                   // blank chain
        {make_atom(" CA ", "ALA", "AB1", 42), 8, false, "AB1 ALA 42 CA #8 (C)"},             // mmCIF's longer names
        {make_atom("FE  ", "HEM", "A", 201, ' ', true), 4001, false, "A HEM 201 FE #4001 (Fe)"},
        {make_atom("CA  ", "CA", "C", 1, ' ', true), 9, false, "C CA 1 CA #9 (Ca)"},          // calcium
        {make_atom(" O  ", "HOH", "W", 5, ' ', true, "O"), 100000, false, "W HOH 5 O #100000 (O)"},
        {make_atom(" D1 ", "DOD", "W", 5, ' ', true, "D"), 3, false, "W DOD 5 D1 #3 (H)"},      // deuterium
        {make_atom("XX  ", "UNL", "A"), 11, false, "A UNL 1 XX #11"},                         // no element
        {second_model, 12, true, "B GLY 7 N #12 (N), model 2"},
    };
    for (const row& r : rows) EXPECT_EQ(atom_label(r.a, r.serial, r.with_model), r.expected);
}

TEST(query_test, measurements_of_two_three_and_four_atoms) {
    struct row {
        std::vector<vec3> points;
        const char* text;
    };
    // Two points give a distance to two decimals in Å, three an angle and four a signed dihedral,
    // both to one decimal in degrees. Any other count gives empty text, and a degenerate set gives
    // an "undefined" sentence.
    const row rows[] = {
        {{{0, 0, 0}, {3, 4, 0}}, "distance 5.00 \u00c5"},
        {{{1.5f, 2, 3}, {1.5f, 2, 3}}, "distance 0.00 \u00c5"},                              // coincident
        {{{0, 0, 0}, {1.525f, 0, 0}}, "distance 1.52 \u00c5"},                              // float 1.52499998
        {{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}}, "angle 90.0\u00b0"},
        {{{1, 1, 1}, {0, 0, 0}, {1, -1, -1}}, "angle 109.5\u00b0"},                         // tetrahedral
        {{{-1, 0, 0}, {0, 0, 0}, {2, 0, 0}}, "angle 180.0\u00b0"},
        {{{1, 0, 0}, {0, 0, 0}, {2, 0, 0}}, "angle 0.0\u00b0"},
        {{{0, 0, 0}, {0, 0, 0}, {1, 0, 0}}, "angle undefined: its atoms coincide"},
        {{{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, "dihedral 0.0\u00b0"},              // cis
        {{{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, -1, 0}}, "dihedral 180.0\u00b0"},           // trans
        {{{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}}, "dihedral 90.0\u00b0"},
        {{{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, -1}}, "dihedral -90.0\u00b0"},
        {{{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, "dihedral undefined: three of its atoms lie on a line"},
        {{{0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, "dihedral undefined: three of its atoms lie on a line"},
        {{{0, 1, 0}, {0, 0, 0}, {0, 0, 0}, {1, 1, 0}}, "dihedral undefined: three of its atoms lie on a line"},
        {{{0, 0, 0}}, ""},
        {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}, ""},
    };
    for (const row& r : rows) EXPECT_EQ(measurement_text(measure(r.points)), r.text) << r.points.size() << " points";
    // The label in the view carries the value alone.
    EXPECT_EQ(measurement_value_text(measure({{0, 0, 0}, {0, 0, 2}})), "2.00 \u00c5");
    // An undefined measurement shows just "undefined" in the view.
    EXPECT_EQ(measurement_value_text(measure({{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}})), "undefined");
}

// Ten atoms, each written so that a filter must look past one clue: hydrogens in both
// justifications, water as HETATM, as ATOM and as heavy water, heme iron, a sugar, and a glycine
// in chain C.
molecule filter_fixture() {
    molecule m;
    m.atoms[1] = make_atom(" N  ", "ALA", "A");
    m.atoms[2] = make_atom(" CA ", "ALA", "A");
    m.atoms[3] = make_atom(" H  ", "ALA", "A");
    m.atoms[4] = make_atom("HG21", "THR", "A");                          // left-justified hydrogen
    m.atoms[5] = make_atom(" O  ", "HOH", "A", 301, ' ', true);
    m.atoms[6] = make_atom(" O  ", "WAT", "B", 302, ' ', false);         // water written as ATOM
    m.atoms[7] = make_atom(" D1 ", "DOD", "B", 303, ' ', true, "D");
    m.atoms[8] = make_atom("FE  ", "HEM", "B", 401, ' ', true);
    m.atoms[9] = make_atom(" C1 ", "NAG", "C", 501, ' ', true);
    m.atoms[10] = make_atom(" CA ", "GLY", "C");
    // Both bonds touch atoms that some filters hide.
    m.bonds = {{8, 9}, {5, 1}};
    return m;
}

std::vector<std::uint32_t> serials(const molecule& m) {
    std::vector<std::uint32_t> out;
    // The expected lists are ascending, so this relies on atoms iterating in serial order.
    for (const auto& entry : m.atoms) out.push_back(entry.first);
    return out;
}

TEST(query_test, filters_hide_waters_hydrogens_hetero_groups_and_chains) {
    const molecule m = filter_fixture();
    struct row {
        atom_filter filter;
        std::vector<std::uint32_t> shown;
    };
    // A default filter hides nothing.
    atom_filter none, waters, hydrogens, hetero, chains, everything;
    waters.hide_waters = true;
    hydrogens.hide_hydrogens = true;
    hetero.hide_hetero = true;
    chains.hidden_chains = {"A", "C"};
    // Copying waters first makes everything combine the water filter with hiding all three chains.
    everything = waters;
    everything.hidden_chains = {"A", "B", "C"};
    // The water filter drops 5, 6 and 7 by residue name, whatever the record. The hydrogen filter
    // drops 3, 4 and 7. The hetero filter drops only 8 and 9. The chain filter keeps chain B
    // alone.
    const row rows[] = {
        {none, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {waters, {1, 2, 3, 4, 8, 9, 10}},
        {hydrogens, {1, 2, 5, 6, 8, 9, 10}},  // the deuterium of heavy water too
        {hetero, {1, 2, 3, 4, 5, 6, 7, 10}},  // water stays: it is not a hetero group
        {chains, {6, 7, 8}},
        {everything, {}},
    };
    for (const row& r : rows) {
        const molecule shown = shown_atoms(m, r.filter);
        EXPECT_EQ(serials(shown), r.shown);
        // The bonds stay as the file lists them, as in a file without the records.
        EXPECT_EQ(shown.bonds.size(), m.bonds.size());
    }
    // Distinct chain names come back sorted.
    EXPECT_EQ(chains_of(m), (std::vector<std::string>{"A", "B", "C"}));
    // Thousands are grouped with commas, and one atom is singular.
    EXPECT_EQ(nothing_shown_text(1234), "nothing shown: 1,234 atoms hidden");
    EXPECT_EQ(nothing_shown_text(1), "nothing shown: 1 atom hidden");

    atom_filter parsed;
    // Group names are comma-separated and exact, so a plural, a capital or an empty entry throws.
    hide_groups(parsed, "hetero,water");
    EXPECT_TRUE(parsed.hide_waters && parsed.hide_hetero && !parsed.hide_hydrogens);
    for (const char* bad : {"", "waters", "water,", "water,,hetero", "Water"})
        EXPECT_THROW(hide_groups(parsed, bad), std::invalid_argument) << bad;
}

// --chains: whole names between commas; a list without commas that names
// no chain is read a character at a time, as before names grew longer.
TEST(query_test, chain_lists_name_whole_chains) {
    const std::vector<std::string> short_names{"A", "B", "C"}, long_names{"A", "AA", "AB", "B", "BA"};
    struct row {
        std::string list;
        const std::vector<std::string>& chains;
        std::vector<std::string> names;
    };
    // A lone " " is the blank chain rather than an empty entry. "BAA" names no long chain, so it
    // is read per character and the repeated A is kept.
    const row rows[] = {
        {"A", short_names, {"A"}},
        {"AB", short_names, {"A", "B"}},   // no chain AB: A and B
        {"AB", long_names, {"AB"}},        // the chain named AB wins
        {"A,B", long_names, {"A", "B"}},
        {"AA,BA", long_names, {"AA", "BA"}},
        {" AA , B", long_names, {"AA", "B"}},
        {"ZZ", long_names, {"ZZ"}},        // unknown either way: refused by its whole name
        {"AZ", short_names, {"A", "Z"}},   // ... or by its letter where all chains have one
        {"BAA", long_names, {"B", "A", "A"}},
        {"ZZ,A", long_names, {"ZZ", "A"}},
        {" ", short_names, {" "}},          // the blank chain
        {" , A", short_names, {" ", "A"}},
    };
    for (const row& r : rows) EXPECT_EQ(chain_list(r.list, r.chains), r.names) << "[" << r.list << "]";
    // An empty name before, after or between commas throws.
    for (const char* bad : {"A,", ",A", "A,,B"}) EXPECT_THROW(chain_list(bad, long_names), std::invalid_argument) << bad;
}

TEST(query_test, the_selection_measures_what_it_holds) {
    molecule m;
    m.atoms[1] = make_atom(" CA ", "ALA", "A", 42);
    m.atoms[2] = make_atom(" CB ", "ALA", "A", 42);
    m.atoms[2].x = 1.53f;
    // Only atom 2 is moved, so atoms 1 and 3 share the default place and measure 0.00 Å apart.
    m.atoms[3] = make_atom(" C  ", "ALA", "A", 42);  // on atom 1
    atom_selection s;
    EXPECT_EQ(status_text(describe(s, m)), "");
    s.select_only(1);
    EXPECT_EQ(status_text(describe(s, m)), "A ALA 42 CA #1 (C)");
    s.toggle(3);
    EXPECT_EQ(status_text(describe(s, m)), "distance 0.00 \u00c5: A ALA 42 CA #1 (C) \u2013 A ALA 42 C #3 (C)");
    s.toggle(2);
    // Atoms are measured in the order chosen (1, 3, 2), so the angle's vertex is atom 3, which
    // sits on atom 1.
    EXPECT_EQ(status_text(describe(s, m)),
              "angle undefined: its atoms coincide: A ALA 42 CA #1 (C) \u2013 A ALA 42 C #3 (C) \u2013 A ALA 42 CB #2 (C)");
    s.toggle(3);  // taken out again
    // Toggling an atom already chosen removes it.
    EXPECT_EQ(s.serials(), (std::vector<std::uint32_t>{1, 2}));
    // The copy puts one label per line, then the measurement, each ending in a newline.
    EXPECT_EQ(copy_text(describe(s, m)), "A ALA 42 CA #1 (C)\nA ALA 42 CB #2 (C)\ndistance 1.53 \u00c5\n");
    s.toggle(3);
    s.toggle(10);  // not in the molecule: dropped once it is checked
    EXPECT_TRUE(s.keep_present(m));
    // keep_present reports whether it dropped anything: true while serial 10 is removed, false
    // once nothing is left to drop.
    EXPECT_FALSE(s.keep_present(m));
    s.select_only(2);
    EXPECT_EQ(s.serials(), (std::vector<std::uint32_t>{2}));
    for (std::uint32_t serial : {1u, 3u, 4u, 5u}) s.toggle(serial);
    m.atoms[4] = m.atoms[5] = m.atoms[1];
    // Five atoms have no measurement, so only the count is shown. Atoms 4 and 5 are copies of atom
    // 1 so that they exist in the molecule.
    EXPECT_EQ(status_text(describe(s, m)), "5 atoms selected");
    s.clear();
    EXPECT_TRUE(s.empty());
}

}  // namespace
}  // namespace kesp
