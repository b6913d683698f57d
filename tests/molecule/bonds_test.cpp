// The bonds the stick styles draw: CONECT bonds and covalent distances,
// each pair once and in order, and the grid search against every pair.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "molecule/bonds.hpp"
#include "molecule/tables.hpp"

namespace kesp {
namespace {

struct atom_row {
    std::uint32_t serial;
    const char* name;
    const char* residue;
    float x, y, z;
    char alt_loc = ' ';
    const char* element = "";
};

molecule make(std::initializer_list<atom_row> atoms, std::initializer_list<bond> conect = {}) {
    molecule m;
    for (const atom_row& s : atoms) {
        atom a;
        a.name = s.name;
        a.chain = "A";
        a.x = s.x;
        a.y = s.y;
        a.z = s.z;
        a.residue = s.residue;
        a.element = s.element;
        a.alt_loc = s.alt_loc;
        m.atoms[s.serial] = a;
    }
    m.bonds.assign(conect.begin(), conect.end());
    return m;
}

using pairs = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

pairs as_pairs(const std::vector<bond>& bonds) {
    pairs out;
    for (const bond& b : bonds) out.push_back({b.first, b.second});
    return out;
}

TEST(bonds, rule_on_small_cases) {
    struct case_t {
        const char* label;
        molecule mol;
        pairs expected;
    };
    const case_t cases[] = {
        // C-H 1.09 bonds (0.31 + 0.76 + 0.45 = 1.52); H-H 1.78 apart does not (1.07).
        {"methane",
         make({{1, " C1 ", "LIG", 0, 0, 0},
               {2, " H1 ", "LIG", 0.629f, 0.629f, 0.629f},
               {3, " H2 ", "LIG", -0.629f, -0.629f, 0.629f},
               {4, " H3 ", "LIG", -0.629f, 0.629f, -0.629f},
               {5, " H4 ", "LIG", 0.629f, -0.629f, -0.629f}}),
         {{1, 2}, {1, 3}, {1, 4}, {1, 5}}},
        // Conformers A and B of one residue: each bonds within itself and to
        // the blank backbone nitrogen, never to the other conformer.
        {"alternate locations",
         make({{10, " N  ", "SER", 0, 0, 0},
               {11, " CA ", "SER", 1.47f, 0, 0, 'A'},
               {12, " CA ", "SER", 1.47f, 0.6f, 0, 'B'},
               {13, " CB ", "SER", 2.9f, 0, 0, 'A'},
               {14, " CB ", "SER", 2.9f, 0.6f, 0, 'B'}}),
         {{10, 11}, {10, 12}, {11, 13}, {12, 14}}},
        // Zinc to nitrogens at 2.05 (limit 2.38), not to an oxygen at 2.6
        // (limit 2.33); a left-justified "ZN" outside standard residues is zinc.
        {"metal",
         make({{20, "ZN  ", "ZN", 0, 0, 0},
               {21, " NE2", "HIS", 2.05f, 0, 0},
               {22, " ND1", "HIS", 0, 2.05f, 0},
               {23, " O  ", "HOH", 0, 0, 2.6f}}),
         {{20, 21}, {20, 22}}},
        // No element can be told for "X1", and uranium has no covalent
        // radius: both bond only through CONECT.
        {"unknown element",
         make({{30, "X1  ", "LIG", 0, 0, 0},
               {31, " C1 ", "LIG", 1.5f, 0, 0},
               {32, " U  ", "U", 0, 1.5f, 0, ' ', "U"},
               {33, " C2 ", "LIG", 1.5f, 1.5f, 0}},
              {{30, 33}}),
         {{30, 33}, {31, 33}}},
        // Listed both ways and found by distance: once. A CONECT bond
        // beyond any covalent distance is kept; one to a missing atom or to
        // the atom itself is not. Atoms 0.3 apart are too close to bond.
        {"CONECT and distance duplicates",
         make({{40, " C1 ", "LIG", 0, 0, 0},
               {41, " C2 ", "LIG", 1.54f, 0, 0},
               {42, " O1 ", "LIG", 6, 0, 0},
               {43, " O2 ", "LIG", 6.3f, 0, 0}},
              {{41, 40}, {40, 41}, {42, 40}, {40, 99}, {41, 41}}),
         {{40, 41}, {40, 42}}},
        // The element columns win over the name: "CA" of a calcium ion.
        {"element columns",
         make({{50, "CA  ", "CA", 0, 0, 0, ' ', "Ca"}, {51, " O  ", "HOH", 2.4f, 0, 0}}),
         {{50, 51}}},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(as_pairs(find_bonds(c.mol)), c.expected);
    }
}

// Every pair tested, straight from the rule.
pairs all_pairs(const molecule& mol) {
    pairs out;
    for (auto a = mol.atoms.begin(); a != mol.atoms.end(); ++a) {
        for (auto b = std::next(a); b != mol.atoms.end(); ++b) {
            const atom &p = a->second, &q = b->second;
            const float rp = covalent_radius(element_key(p)), rq = covalent_radius(element_key(q));
            if (rp == 0 || rq == 0) continue;
            if (p.alt_loc != ' ' && q.alt_loc != ' ' && p.alt_loc != q.alt_loc) continue;
            const double d = std::sqrt(double(p.x - q.x) * (p.x - q.x) + double(p.y - q.y) * (p.y - q.y) +
                                       double(p.z - q.z) * (p.z - q.z));
            if (d >= 0.4 && d <= double(rp) + rq + 0.45) out.push_back({a->first, b->first});
        }
    }
    return out;
}

TEST(bonds, grid_finds_what_every_pair_finds) {
    // Clouds dense enough for several bonds an atom, of elements with small
    // and large radii (caesium widens the cells), alternate locations, and
    // one far-away atom that stretches the grid.
    const char* names[] = {" C  ", " N  ", " O  ", " H  ", " S  ", "ZN  ", "CS  ", "X   "};
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> coordinate(-8, 8);
        molecule m;
        for (std::uint32_t serial = 1; serial <= 1500; ++serial) {
            atom a;
            a.name = names[random() % (seed == 1 ? 6 : 8)];
            a.residue = "LIG";
            a.x = coordinate(random);
            a.y = coordinate(random);
            a.z = coordinate(random);
            a.alt_loc = " AB"[random() % 3];
            m.atoms[serial * 3] = a;
        }
        if (seed == 3) m.atoms[2] = atom{" C  ", "A", 1e6f, -1e6f, 3};
        const pairs expected = all_pairs(m);
        EXPECT_GT(expected.size(), m.atoms.size());
        EXPECT_EQ(as_pairs(find_bonds(m)), expected);
    }
}

TEST(bonds, atoms_without_a_place_bond_only_through_conect) {
    molecule m = make({{1, " C1 ", "LIG", 0, 0, 0}, {2, " C2 ", "LIG", NAN, 0, 0}, {3, " C3 ", "LIG", 1.5f, 0, 0}},
                      {{2, 3}});
    EXPECT_EQ(as_pairs(find_bonds(m)), (pairs{{1, 3}, {2, 3}}));
    EXPECT_TRUE(find_bonds(molecule{}).empty());
}

}  // namespace
}  // namespace kesp
