// Secondary structure: the assignment against the reference DSSP program's
// answers on real fragments, the residues it looks at, the file's ranges,
// and the grid of close pairs against all pairs.
//
// The fixtures are the N, CA, C and O atoms of 1ubq (ubiquitin, all of it),
// of chain H of 1a0q up to residue 105 (insertion codes, a chain break
// after 97), and an ideal backbone (standard bond lengths and angles) of 3
// extended residues, 8 of alpha helix (phi -57, psi -47), 12 of pi helix
// (-57.1, -69.7), 8 alpha and 3 extended, where the pi helix takes residues
// from the alpha helices; the expected texts are mkdssp 4.2.2's codes for
// those very files (run with a HEADER and a CRYST1 record added,
// polyproline P as -).

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "molecule/secondary_structure.hpp"
#include "molecule/structure_file.hpp"

namespace kesp {
namespace {

const std::string data_dir = KESP_MOLECULE_TEST_DATA;

std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// "A\t52A\tSER\tH\n" per residue, as kesp-render lists them.
std::string listing(const std::vector<backbone_residue>& residues) {
    std::string text;
    for (const backbone_residue& r : residues) {
        text += std::string(r.id.chain.view()) + "\t" + std::to_string(r.id.number);
        if (r.id.insertion_code != ' ') text += r.id.insertion_code;
        text += "\t" + std::string(r.name.view()) + "\t" + static_cast<char>(r.code) + "\n";
    }
    return text;
}

TEST(secondary_structure, assignment_matches_the_reference_program) {
    for (const char* name : {"ubiquitin_backbone", "fab_heavy_backbone", "pi_helix_backbone"}) {
        SCOPED_TRACE(name);
        const structure_file file = read_structure_file(data_dir + "/" + name + ".pdb");
        const std::vector<backbone_residue> residues =
            secondary_structure_of(file.content.models[0].atoms, file.content.secondary_structure);
        EXPECT_EQ(listing(residues), read_text(data_dir + "/" + name + ".dssp.txt"));
    }
}

// A residue's backbone along x, 3.8 A from the one before, with its atoms
// at fixed offsets: a peptide bond of 1.33 A between residues.
void add_residue(std::map<std::uint32_t, atom>& atoms, const char* chain, int number, double x, const char* skip = "",
                 char alt = ' ') {
    const std::pair<const char*, double> names[] = {{" N  ", 0.0}, {" CA ", 1.2}, {" C  ", 2.47}, {" O  ", 2.47}};
    for (const auto& [name, dx] : names) {
        if (std::string(skip) == name) continue;
        atom a{name, chain, static_cast<float>(x + dx), std::string(name) == " O  " ? 1.2f : 0.0f, 0, "ALA", ""};
        a.residue_number = number;
        a.alt_loc = alt;
        atoms.emplace(static_cast<std::uint32_t>(atoms.size() + 1), a);
    }
}

TEST(secondary_structure, residues_and_segments) {
    std::map<std::uint32_t, atom> atoms;
    add_residue(atoms, "A", 1, 0);
    add_residue(atoms, "A", 2, 3.8);
    add_residue(atoms, "A", 3, 7.6, " O  ");  // no O: left out, and the chain is broken there
    add_residue(atoms, "A", 4, 11.4);
    add_residue(atoms, "A", 5, 15.2);
    add_residue(atoms, "A", 6, 25);  // C to N 7.3 A
    add_residue(atoms, "B", 1, 28.8);  // 1.33 A from the last C, but another chain
    // Alternate locations of residue B 2: the first of each name counts.
    add_residue(atoms, "B", 2, 32.6, "", 'A');
    add_residue(atoms, "B", 2, 90, "", 'B');
    // A water, and a HETATM amino acid.
    atom water{" O  ", "B", 50, 50, 50, "HOH", "O"};
    water.residue_number = 100;
    atoms.emplace(100, water);
    add_residue(atoms, "B", 3, 36.4);
    atoms.rbegin()->second.hetero = true;

    const std::vector<backbone_residue> residues = backbone_residues(atoms);
    std::string got;
    for (const backbone_residue& r : residues)
        got += std::string(r.segment_start ? "|" : " ") + std::string(r.id.chain.view()) + std::to_string(r.id.number);
    EXPECT_EQ(got, "|A1 A2|A4 A5|A6|B1 B2 B3");
    // Indices are places among the atoms handed in, in their order.
    EXPECT_EQ(residues[1].index[backbone_ca], 5u);
    EXPECT_EQ(residues[5].position[backbone_n][0], 28.8f);
    EXPECT_EQ(residues[6].position[backbone_ca][0], 33.8f);
}

TEST(secondary_structure, degenerate_backbones_assign_without_fault) {
    // Every atom at one place, on one line, a single residue not marked as a
    // segment's start, and one residue three times over.
    std::vector<std::vector<backbone_residue>> cases(4);
    for (int i = 0; i < 40; ++i) {
        backbone_residue r;
        r.id = {"A", i, ' '};
        r.name = i % 7 == 0 ? "PRO" : "GLY";
        r.segment_start = i == 0;
        cases[0].push_back(r);
        for (std::size_t k = 0; k < 4; ++k) r.position[k] = {static_cast<float>(i) * 3.8f + static_cast<float>(k) * 0.5f, 0, 0};
        cases[1].push_back(r);
    }
    cases[2].push_back(cases[1][3]);  // not marked as a segment's start
    cases[3] = {cases[1][5], cases[1][5], cases[1][5]};  // one residue thrice
    for (auto& residues : cases) {
        assign_secondary_structure(residues);
        for (const backbone_residue& r : residues) EXPECT_NE(std::string("HGIEBTS-").find(static_cast<char>(r.code)), std::string::npos);
    }
    EXPECT_EQ(cases[1][5].code, ss_code::none);  // a straight line bends nowhere
}

TEST(secondary_structure, file_ranges) {
    using enum ss_code;
    std::vector<backbone_residue> residues;
    const std::pair<const char*, int> ids[] = {{"A", 1}, {"A", 2}, {"A", 3}, {"A", 5}, {"A", 6}, {"B", 1}, {"B", 2}};
    for (const auto& [chain, number] : ids) {
        backbone_residue r;
        r.id = {chain, number, ' '};
        residues.push_back(r);
    }
    residues[2].id.insertion_code = 'A';  // A 3A
    struct range_case {
        const char* name;
        std::vector<ss_range> ranges;
        std::string codes;  // of the seven residues
    };
    const range_case cases[] = {
        {"none", {}, "-------"},
        {"a helix and a strand", {{alpha_helix, {"A", 1, ' '}, {"A", 2, ' '}}, {strand, {"B", 1, ' '}, {"B", 2, ' '}}},
         "HH---EE"},
        {"an end the model lacks: by number and insertion code",
         {{helix_3_10, {"A", 3, ' '}, {"A", 5, ' '}}, {pi_helix, {"B", 0, ' '}, {"B", 1, ' '}}},
         "--GG-I-"},
        {"overlaps: H B E G I T S", {{helix_3_10, {"A", 1, ' '}, {"A", 6, ' '}}, {strand, {"A", 2, ' '}, {"A", 3, 'A'}},
                                      {alpha_helix, {"A", 3, 'A'}, {"A", 5, ' '}}},
         "GEHHG--"},
        {"a range of another chain", {{alpha_helix, {"C", 1, ' '}, {"C", 9, ' '}}}, "-------"},
    };
    for (const range_case& c : cases) {
        SCOPED_TRACE(c.name);
        apply_secondary_structure(residues, c.ranges);
        std::string got;
        for (const backbone_residue& r : residues) got += static_cast<char>(r.code);
        EXPECT_EQ(got, c.codes);
    }
}

TEST(secondary_structure, the_file_wins_unless_assignment_is_asked_for) {
    const structure_file file = read_structure_file(data_dir + "/ubiquitin_backbone.pdb");
    const auto& atoms = file.content.models[0].atoms;
    const std::vector<ss_range> helix{{ss_code::alpha_helix, {"A", 1, ' '}, {"A", 3, ' '}}};
    const auto stated = secondary_structure_of(atoms, helix);
    EXPECT_EQ(stated[0].code, ss_code::alpha_helix);
    EXPECT_EQ(stated[5].code, ss_code::none);
    const auto assigned = secondary_structure_of(atoms, helix, true);
    EXPECT_EQ(assigned[0].code, ss_code::none);
    EXPECT_EQ(assigned[5].code, ss_code::strand);
}

TEST(secondary_structure, grid_pairs_equal_all_pairs) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> near(-30, 30);
    for (int round = 0; round < 4; ++round) {
        std::vector<std::array<float, 3>> points;
        for (int i = 0; i < 300; ++i) points.push_back({near(random), near(random), near(random)});
        // Far out, where cells are clamped together, and repeated points.
        if (round == 1) points.push_back({1e30f, -1e30f, 1e30f}), points.push_back({1e30f, -1e30f, 1e30f});
        if (round == 2) points.push_back(points[4]);
        std::vector<std::pair<std::uint32_t, std::uint32_t>> all;
        for (std::uint32_t i = 0; i < points.size(); ++i)
            for (std::uint32_t j = i + 1; j < points.size(); ++j) {
                float d = 0;
                for (int k = 0; k < 3; ++k) d += (points[i][k] - points[j][k]) * (points[i][k] - points[j][k]);
                if (d <= 81) all.emplace_back(i, j);
            }
        EXPECT_EQ(close_pairs(points, 9), all);
    }
}

}  // namespace
}  // namespace kesp
