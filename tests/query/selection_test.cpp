// The selection language on a small fixture whose atoms are checked by
// hand (and against PyMOL 2.5, whose reading of a selection this follows):
// keywords, precedence, errors with their columns, and the grid behind
// within and around against the plain definition.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "molecule/mmcif_reader.hpp"
#include "molecule/structure_file.hpp"
#include "query/atom_filter.hpp"
#include "query/neighbour_grid.hpp"
#include "query/selection_eval.hpp"
#include "query/selection_syntax.hpp"

namespace kesp {
namespace {

// selection.pdb, serial by serial:
//   chain A: ALA 1 (1 N, 2 H, 3 CA, 4 HA, 5 C, 6 O, 7 CB, 8 HB1), GLY 2 (9-12),
//     SER 3 (13-17, OG at 18 alt A q 0.6 and 19 alt B q 0.4), MSE 4 as
//     HETATM (20-27, 26 SE), GLY 52 (28-31), GLY 52A (32-35),
//     LYS 53 (36-45, 40 OXT, 45 NZ)
//   chain B: VAL 10 (46-52), GLY 11 (53-57, 57 OXT)
//   chain C: DA 1 (58 P, 59 OP1, 60 OP2, 61 O5', 62 C5', 63 C4', 64 O4',
//     65 C3', 66 O3', 67 C2', 68 C1', 69 N9)
//   HETATM: LIG 101 (70 C1, 71 C2, 72 N1, 73 O1) above SER 3's OG, ZN 74,
//     SO4 (75-79), HOH 301 (80 O, 81 H1, 82 H2 without element columns),
//     HOH 302 (83, q 0.5), HOH 303 in chain B (84)
// B-factors repeat 88 94 46 70 58 64 16 40 28 34 76 10 from serial 1 to
// 69; the ligand has 55-58, ZN 30, SO4 40-44, the waters 60 61 62 70 80.
const std::filesystem::path fixture = std::filesystem::path(KESP_QUERY_TEST_DATA) / "selection.pdb";

using serials = std::vector<std::uint32_t>;

serials range(std::uint32_t first, std::uint32_t last) {
    serials out;
    for (std::uint32_t s = first; s <= last; ++s) out.push_back(s);
    return out;
}

serials join(std::initializer_list<serials> parts) {
    std::set<std::uint32_t> all;
    for (const serials& p : parts) all.insert(p.begin(), p.end());
    return {all.begin(), all.end()};
}

serials all_but(const serials& left_out) {
    serials out;
    for (std::uint32_t s = 1; s <= 84; ++s)
        if (std::find(left_out.begin(), left_out.end(), s) == left_out.end()) out.push_back(s);
    return out;
}

class selection_test : public testing::Test {
protected:
    static void SetUpTestSuite() { mol = new molecule(molecule_of_model(read_structure_file(fixture).content, 0)); }
    static void TearDownTestSuite() { delete mol; }

public:
    static molecule* mol;
};
molecule* selection_test::mol = nullptr;

struct selection_case {
    std::string text;
    serials expected;
};

void expect_selections(const std::vector<selection_case>& cases) {
    const selection_atoms atoms(*selection_test::mol);
    for (const selection_case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            EXPECT_EQ(chosen_serials(evaluate(parse_selection(c.text), atoms), atoms), c.expected);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
        }
    }
}

TEST_F(selection_test, keywords_choose_the_atoms_checked_by_hand) {
    const serials protein = range(1, 57), nucleic = range(58, 69), waters = range(80, 84);
    const std::vector<selection_case> cases = {
        {"all", range(1, 84)},
        {"*", range(1, 84)},
        {"none", {}},
        {"name CA", {3, 10, 14, 21, 29, 33, 37, 47, 54}},
        {"name ca+cb", {3, 7, 10, 14, 17, 21, 24, 29, 33, 37, 41, 47, 50, 54}},
        {"name N*", {1, 9, 13, 20, 28, 32, 36, 45, 46, 53, 69, 72}},
        {"name C1'", {68}},
        {"name \"C1'\"+C1", {68, 70}},
        {"elem se", {26}},
        {"elem H", {2, 4, 8, 81, 82}},  // the waters' hydrogens by their names
        {"elem zn+S", {74, 75}},
        {"resn gly", join({range(9, 12), range(28, 35), range(53, 57)})},
        {"resn G*", join({range(9, 12), range(28, 35), range(53, 57)})},
        {"resi 52", range(28, 31)},
        {"resi 52a", range(32, 35)},  // insertion codes in any case
        {"resi 1-3", join({range(1, 19), nucleic})},
        {"resi 1:3", join({range(1, 19), nucleic})},
        {"resi 52A-53", range(28, 45)},  // ranges compare numbers only
        {"resi 1+53", join({range(1, 8), range(36, 45), nucleic})},
        {"resi 10+52A+101", join({range(32, 35), range(46, 52), range(70, 73)})},
        {"resi \\-5", {}},
        {"chain B", join({range(46, 57), {84}})},
        {"chain a", {}},  // chain names keep their case
        {"chain A+C", join({range(1, 45), range(58, 83)})},
        {"alt b", {19}},
        {"alt ''", all_but({18, 19})},
        {"id 5+80-82", {5, 80, 81, 82}},
        {"b > 90", {2, 14, 26, 38, 50, 62}},
        {"b >= 88", {1, 2, 13, 14, 25, 26, 37, 38, 49, 50, 61, 62}},
        {"b<=10", {12, 24, 36, 48, 60}},
        {"b = 58", {5, 17, 29, 41, 53, 65, 73}},
        {"q < 1", {18, 19, 83}},
        {"q=0.4", {19}},
        {"q >= 0.6", all_but({19, 83})},
        {"hetatm", join({range(20, 27), range(70, 84)})},
        {"hydrogens", {2, 4, 8, 81, 82}},
        {"h.", {2, 4, 8, 81, 82}},
        {"protein", protein},  // MSE as HETATM too: bonded into the chain
        {"polymer.protein", protein},
        {"nucleic", nucleic},
        {"polymer", join({protein, nucleic})},
        {"solvent", waters},
        {"organic", range(70, 73)},  // not the zinc nor the sulphate
        {"ligand", range(70, 73)},
        {"backbone", join({{1, 2, 3, 5, 6}, range(9, 16), range(20, 23), range(28, 40), range(46, 49), range(53, 68)})},
        {"sidechain", {4, 7, 8, 17, 18, 19, 24, 25, 26, 27, 41, 42, 43, 44, 45, 50, 51, 52, 69}},
        {"byres name OG", range(13, 19)},
        {"br. name SE", range(20, 27)},
        {"model 1", range(1, 84)},
        {"model 2", {}},
        {"model 2+1", range(1, 84)},
        {"name OG around 3", {14, 17, 70}},
        {"name OG within 3 of resn LIG", {18, 19}},
        {"resn LIG within 0 of resn LIG", range(70, 73)},  // each atom is within 0 of itself
        {"resn HOH within 4 of resn LIG", {80, 81, 82}},
        {"poly and back", join({{1, 2, 3, 5, 6}, range(9, 16), range(20, 23), range(28, 40), range(46, 49), range(53, 68)})},
        {"NAME Ca AND Chain B", {47, 54}},
    };
    expect_selections(cases);
}

// PyMOL's precedence, high to low: not; and; or; around and within; byres;
// two selections side by side (an 'or'). Operators of one level group from
// the left. Each set was checked against PyMOL 2.5.
TEST_F(selection_test, operators_bind_as_in_pymol) {
    const std::vector<selection_case> cases = {
        {"not chain A and resn HOH", {84}},
        {"not (chain A and resn HOH)", all_but({80, 81, 82, 83})},
        {"chain B or chain C and name P", join({range(46, 58), {84}})},
        {"(chain B or chain C) and name P", {58}},
        {"name CA and byres name OG or resn LIG", {14}},  // byres takes 'name OG or resn LIG'
        {"resn LIG or name OG around 3", {14, 17, 26, 27, 80}},
        {"not name OG around 3", {18, 19}},  // (not name OG) around 3
        {"byres name OG around 3", join({range(13, 19), range(70, 73)})},
        {"(byres name OG) around 3", {10, 11, 12, 20, 21, 70}},
        {"name O within 4 of resn LIG around 1", {81, 82}},  // (... within 4 of resn LIG) around 1
        {"resn LIG around 1 within 4 of name O", {}},
        {"resn HOH within 4 of resn LIG and chain A", {80, 81, 82}},
        {"not not chain B", join({range(46, 57), {84}})},
        {"! chain A & resn HOH", {84}},
        {"chain B | chain C", join({range(46, 69), {84}})},
        {"chain B chain C", join({range(46, 69), {84}})},
        {"chain B and chain C name P", {58}},  // (B and C) or P
        {"not byres name OG", all_but(range(13, 19))},
        {"byres not name OG", range(1, 84)},
        {"not chain A or chain B", join({range(46, 69), {84}})},
    };
    expect_selections(cases);
}

TEST_F(selection_test, syntax_errors_name_the_column_and_what_was_expected) {
    const std::pair<std::string, std::string> cases[] = {
        {"resi 10-", "resi 10-: a number expected at column 9"},
        {"", "a selection expected at column 1"},
        {"name CA and", "name CA and: a selection expected at column 12"},
        {"(name CA", "(name CA: ')' expected at column 9"},
        {"(name CA name", "(name CA name: an atom name expected at column 14"},
        {"name CA)", "name CA): ')' without its '(' at column 8"},
        {")", "): a selection expected at column 1"},
        {"chain A and (", "chain A and (: a selection expected at column 14"},
        {"within 3 of name CA", "within 3 of name CA: a selection expected before 'within' at column 1"},
        {"name CA or and name CB", "name CA or and name CB: a selection expected before 'and' at column 12"},
        {"name CA within x of name CB", "name CA within x of name CB: a distance expected at column 16"},
        {"name CA within -1 of name CB", "name CA within -1 of name CB: a distance expected at column 16"},
        {"name CA within 3 name CB", "name CA within 3 name CB: 'of' expected at column 18"},
        {"name CA around", "name CA around: a distance expected at column 15"},
        {"b > x", "b > x: a number expected at column 5"},
        {"b 50", "b 50: a comparison (<, >, =, <=, >=) expected at column 3"},
        {"resi", "resi: a residue number expected at column 5"},
        {"resi 5.5", "resi 5.5: '+' expected at column 7"},
        {"resi 1+x", "resi 1+x: a number expected at column 8"},
        {"name CA+", "name CA+: an atom name expected at column 9"},
        {"id -5", "id -5: a serial number expected at column 4"},
        {"id 4294967296", "id 4294967296: a serial number expected at column 4"},
        {"model x", "model x: a model number expected at column 7"},
        {"not", "not: a selection expected at column 4"},
    };
    for (const auto& [text, message] : cases) {
        try {
            (void)parse_selection(text);
            ADD_FAILURE() << "no error for [" << text << "]";
        } catch (const syntax_error& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

TEST_F(selection_test, named_selections_come_from_the_caller) {
    const named_selections names{{"site", {14, 17, 70}}, {"gone", {1000}}};
    const selection_atoms atoms(*mol);
    const auto run = [&](const std::string& text) {
        return chosen_serials(evaluate(parse_selection(text), atoms, names), atoms);
    };
    EXPECT_EQ(run("site"), (serials{14, 17, 70}));
    EXPECT_EQ(run("SITE and name CA"), (serials{14}));
    EXPECT_EQ(run("%site or id 1"), (serials{1, 14, 17, 70}));
    EXPECT_EQ(run("gone"), serials{});  // serials this model lacks
    EXPECT_EQ(run("sele"), serials{});  // the usual name, empty until made
    try {
        (void)run("chain A and nosuch");
        ADD_FAILURE() << "no error";
    } catch (const syntax_error& e) {
        EXPECT_EQ(std::string(e.what()), "chain A and nosuch: 'nosuch' is no keyword and no selection's name at column 13");
    }
}

// One tree, read once, evaluated against other atoms: here the model
// without its waters, as after hiding them; and a model whose number
// differs.
TEST_F(selection_test, a_read_selection_is_evaluated_against_any_model) {
    const selection_expression s = parse_selection("model 1 and name SE or byres resn HOH within 4 of resn LIG");
    const selection_atoms whole(*mol);
    EXPECT_EQ(chosen_serials(evaluate(s, whole), whole), (serials{26, 80, 81, 82}));
    atom_filter no_water;
    no_water.hide_waters = true;
    const molecule dry = shown_atoms(*mol, no_water);
    const selection_atoms fewer(dry);
    EXPECT_EQ(chosen_serials(evaluate(s, fewer), fewer), (serials{26}));
    molecule second = *mol;
    for (auto& entry : second.atoms) entry.second.model = 2;
    const selection_atoms other(second);
    EXPECT_EQ(chosen_serials(evaluate(s, other), other), (serials{80, 81, 82}));
}

// Whatever is typed is read or refused, never more: random runs of the
// language's words and characters, and selections deep or long beyond use.
TEST_F(selection_test, any_text_is_read_or_refused) {
    const std::vector<std::string> words = {"(", ")", "not", "and", "or", "byres", "around", "within", "of", "3.5",
                                            "-1", "name", "CA+", "resi", "10-", "52A", "b", ">", "<=", "=", "q",
                                            "chain", "''", "\"A", "*", "%", "sele", "x", "!", "&", "|", "\\-5"};
    std::mt19937 random(11);
    const selection_atoms atoms(*mol);
    int read = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string text;
        const int count = static_cast<int>(random() % 9);
        for (int w = 0; w < count; ++w) text += words[random() % words.size()] + (random() % 4 ? " " : "");
        try {
            (void)evaluate(parse_selection(text), atoms);
            ++read;
        } catch (const syntax_error& e) {
            EXPECT_GE(e.column(), 1u);
            EXPECT_LE(e.column(), text.size() + 1) << text;
        }
    }
    EXPECT_GT(read, 20);  // some are read and evaluated too

    std::string deep(10000, '(');
    EXPECT_THROW((void)parse_selection(deep + "all"), syntax_error);
    std::string long_or = "id 1";
    for (int i = 2; i < 20000; ++i) long_or += " or id " + std::to_string(i);
    EXPECT_THROW((void)parse_selection(long_or), syntax_error);
    std::string fine = "id 1";
    for (int i = 2; i < 1000; ++i) fine += " or id " + std::to_string(i);
    EXPECT_EQ(chosen_serials(evaluate(parse_selection(fine), atoms), atoms).size(), 84u);
}

// Chains of several characters (mmCIF auth_asym_id) are matched whole.
TEST(selection, multi_character_chains_from_mmcif) {
    const std::string cif =
        "data_x\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
        "_atom_site.label_comp_id\n_atom_site.auth_asym_id\n_atom_site.auth_seq_id\n_atom_site.Cartn_x\n"
        "_atom_site.Cartn_y\n_atom_site.Cartn_z\n"
        "ATOM 1 C CA ALA A 1 0 0 0\nATOM 2 C CA ALA AA 1 4 0 0\nATOM 3 C CA ALA AB 1 8 0 0\n"
        "ATOM 4 C CA ALA BA 1 12 0 0\nATOM 5 C CA ALA aa 1 16 0 0\n";
    const molecule m = read_mmcif(cif);
    const selection_atoms atoms(m);
    const auto run = [&](const std::string& text) { return chosen_serials(evaluate(parse_selection(text), atoms), atoms); };
    EXPECT_EQ(run("chain AA"), (serials{2}));
    EXPECT_EQ(run("chain AA+BA"), (serials{2, 4}));
    EXPECT_EQ(run("chain A"), (serials{1}));
    EXPECT_EQ(run("chain A*"), (serials{1, 2, 3}));
    EXPECT_EQ(run("chain aa"), (serials{5}));
    EXPECT_EQ(run("byres chain AB"), (serials{3}));  // a residue of its own, though numbered as the others
    EXPECT_EQ(chains_of(m), (std::vector<std::string>{"A", "AA", "AB", "BA", "aa"}));
}

// The grid against the definition: every pair compared.
TEST(selection, within_and_around_match_every_pair_compared) {
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::uniform_real_distribution<float> coordinate(-8.0f, round % 3 == 0 ? 60.0f : 8.0f);
        molecule m;
        const int count = 20 + round * 7;
        for (int i = 0; i < count; ++i) {
            atom a{" C  ", "A", coordinate(random), coordinate(random), coordinate(random)};
            if (i % 11 == 5) a = m.atoms.rbegin()->second;  // the same place twice
            m.atoms[static_cast<std::uint32_t>(i + 1)] = a;
        }
        const selection_atoms atoms(m);
        std::vector<std::uint8_t> in_s(static_cast<std::size_t>(count)), in_t(static_cast<std::size_t>(count));
        named_selections names{{"s", {}}, {"t", {}}};
        for (int i = 0; i < count; ++i) {
            // Sets of very different sizes, so that either goes into the grid.
            in_s[static_cast<std::size_t>(i)] = random() % (round % 2 ? 2 : 9) == 0;
            in_t[static_cast<std::size_t>(i)] = random() % (round % 2 ? 7 : 2) == 0;
            if (in_s[static_cast<std::size_t>(i)]) names["s"].push_back(static_cast<std::uint32_t>(i + 1));
            if (in_t[static_cast<std::size_t>(i)]) names["t"].push_back(static_cast<std::uint32_t>(i + 1));
        }
        for (const float d : {0.0f, 0.5f, 2.0f, 3.7f, 11.0f, 100.0f}) {
            serials within, around;
            const std::vector<vec3>& p = atoms.positions();
            for (std::size_t i = 0; i < atoms.size(); ++i) {
                bool near_t = false, near_s = false;
                for (std::size_t j = 0; j < atoms.size(); ++j) {
                    near_t = near_t || (in_t[j] && within_distance(p[i], p[j], d));
                    near_s = near_s || (in_s[j] && within_distance(p[i], p[j], d));
                }
                if (in_s[i] && near_t) within.push_back(atoms.serial(i));
                if (!in_s[i] && near_s) around.push_back(atoms.serial(i));
            }
            const std::string distance = std::to_string(d);
            SCOPED_TRACE("round " + std::to_string(round) + ", distance " + distance);
            EXPECT_EQ(chosen_serials(evaluate(parse_selection("s within " + distance + " of t"), atoms, names), atoms), within);
            EXPECT_EQ(chosen_serials(evaluate(parse_selection("s around " + distance), atoms, names), atoms), around);
        }
    }
}

// Points the grid must not lose: on cell borders, far apart (wide cells),
// at the edge of the reach, and not finite.
TEST(selection, the_grid_finds_every_point_in_reach) {
    std::vector<vec3> points = {{0, 0, 0},    {1, 0, 0},    {2, 0, 0},          {1e6f, 0, 0},
                                {0, 0, 1e6f}, {0.5f, 0.5f, 0.5f}, {NAN, 0, 0}, {-3, -3, -3}};
    std::vector<std::uint32_t> all(points.size());
    for (std::uint32_t i = 0; i < all.size(); ++i) all[i] = i;
    for (const float reach : {0.0f, 1.0f, 1.5f, 1e6f}) {
        const neighbour_grid grid(points, all, reach);
        for (const vec3& q : std::vector<vec3>{{0, 0, 0}, {1, 0, 0}, {1e6f, 0, 0}, {-1, -1, -1}, {NAN, 1, 1}}) {
            std::set<std::uint32_t> found, expected;
            grid.any_near(points, q, [&](std::uint32_t i) {
                found.insert(i);
                return false;
            });
            for (std::uint32_t i = 0; i < points.size(); ++i)
                if (within_distance(points[i], q, reach)) expected.insert(i);
            EXPECT_EQ(found, expected) << "reach " << reach << " at " << q.x << "," << q.y << "," << q.z;
        }
    }
}

}  // namespace
}  // namespace kesp
