// mmCIF to molecule: the twin of a PDB file gives the same atoms; how rows
// map, what is counted, and the errors with their line numbers.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "molecule/mmcif_reader.hpp"
#include "molecule/pdb_reader.hpp"
#include "molecule/tables.hpp"
#include "molecule_matchers.hpp"

namespace kesp {
namespace {

using testing::bits;

// Directory of the fixture files, set by the KESP_MOLECULE_TEST_DATA macro that the build must
// define.
const std::filesystem::path data_dir = KESP_MOLECULE_TEST_DATA;

// Reads the whole file in binary mode, so line endings reach the readers unchanged; a file that
// cannot be opened gives an empty string, and the failure then shows up in the atom counts checked
// later.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The fields both formats write; serials and the record type aside.
void expect_same_atom(const atom& a, const atom& b) {
    EXPECT_EQ(a.residue_number, b.residue_number);
    EXPECT_EQ(a.insertion_code, b.insertion_code);
    EXPECT_EQ(a.alt_loc, b.alt_loc);
    // Floats are compared through their bits, so 0.0 and -0.0 count as different and a NaN
    // coordinate matches only a NaN with the same bytes, which plain == would never allow.
    EXPECT_EQ(bits(a.occupancy), bits(b.occupancy));
    EXPECT_EQ(bits(a.b_factor), bits(b.b_factor));
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.chain, b.chain);
    EXPECT_EQ(a.residue, b.residue);
    EXPECT_EQ(a.element, b.element);
    EXPECT_EQ(bits(a.x), bits(b.x));
    EXPECT_EQ(bits(a.y), bits(b.y));
    EXPECT_EQ(bits(a.z), bits(b.z));
}

// twin.cif is what `gemmi convert twin.pdb twin.cif` writes. Its ids are
// renumbered past the TER record, so atoms are compared in order.
TEST(read_mmcif, twin_of_a_pdb_file_gives_the_same_atoms) {
    // The PDB reading is the reference here; only the mmCIF reader's report is collected, and it
    // must stay empty.
    const molecule pdb = read_pdb(std::string_view(read_file(data_dir / "twin.pdb")));
    read_report report;
    const molecule cif = read_mmcif(read_file(data_dir / "twin.cif"), &report);
    EXPECT_TRUE(report.empty()) << report_text(report);
    // Checking both counts before the walk below keeps the cif iterator from passing its map's end
    // when a fixture changes.
    ASSERT_EQ(pdb.atoms.size(), 31u);
    ASSERT_EQ(cif.atoms.size(), pdb.atoms.size());
    EXPECT_TRUE(cif.bonds.empty());
    // Both maps are ordered by serial, so c steps through the cif atoms in the same order as the
    // loop steps through the PDB atoms, pairing them by rank rather than by key.
    auto c = cif.atoms.begin();
    for (const auto& [serial, p] : pdb.atoms) {
        const atom& a = (c++)->second;
        SCOPED_TRACE(serial);
        expect_same_atom(a, p);
        // The derived element key must match too, so name padding and element columns lead the
        // tables to the same element from either format.
        EXPECT_EQ(element_key(a), element_key(p));
    }
    // The keys the tables see, left- and right-justified as in the PDB file.
    EXPECT_EQ(cif.atoms.at(2).name, " CA ");
    EXPECT_EQ(cif.atoms.at(15).name, "HG21");
    EXPECT_EQ(cif.atoms.at(19).name, "FE  ");
    // Serial 23 shows the other justification: a left-justified CA in residue CA, unlike the
    // right-justified alpha carbon at serial 2.
    EXPECT_EQ(cif.atoms.at(23).name, "CA  ");
    EXPECT_EQ(cif.atoms.at(23).residue, "CA");
    EXPECT_EQ(cif.atoms.at(31).chain, "B");
}

// Thirteen tags, so each row below must give thirteen values in this order: record type, id,
// element, label name, label residue, label chain, x, y, z, auth residue, auth chain, auth name,
// model. In "ATOM 7 C CA ALA X 1.5 -2 3e1 GLY B CB 1" the auth items give name CB, chain B and
// residue GLY.
const std::string header =
    "data_test\n"
    "loop_\n"
    "_atom_site.group_PDB\n"
    "_atom_site.id\n"
    "_atom_site.type_symbol\n"
    "_atom_site.label_atom_id\n"
    "_atom_site.label_comp_id\n"
    "_atom_site.label_asym_id\n"
    "_atom_site.Cartn_x\n"
    "_atom_site.Cartn_y\n"
    "_atom_site.Cartn_z\n"
    "_atom_site.auth_comp_id\n"
    "_atom_site.auth_asym_id\n"
    "_atom_site.auth_atom_id\n"
    "_atom_site.pdbx_PDB_model_num\n";  // rows start on line 16

// Holds only the fields the header's rows can set; every other field is compared against the
// atom's default.
struct expected_atom {
    std::uint32_t serial;
    std::string name, chain, residue, element;
    float x, y, z;
};

TEST(read_mmcif, rows_become_atoms) {
    struct case_t {
        const char* what;
        std::string text;
        std::vector<expected_atom> atoms;
        std::string report;
    };
    const case_t cases[] = {
        {"auth items win over label items",
         header + "ATOM 7 C CA ALA X 1.5 -2 3e1 GLY B CB 1\n", {{7, " CB ", "B", "GLY", "C", 1.5f, -2, 30}}, ""},
        {"null auth items fall back to label items",
         header + "ATOM 7 C CA ALA X 1 2 3 ? . ? 1\n", {{7, " CA ", "X", "ALA", "C", 1, 2, 3}}, ""},
        {"no chain at all is a blank", header + "ATOM 7 C CA ALA . 1 2 3 ALA ? CA 1\n",
         {{7, " CA ", " ", "ALA", "C", 1, 2, 3}}, ""},
        {"chain names of several characters are kept whole, up to four", header +
         "ATOM 7 C CA ALA X 1 2 3 ALA AB CA 1\n"
         "ATOM 8 C CA ALA X 1 2 3 ALA A1 CA 1\n"
         "ATOM 9 C CA ALA X 1 2 3 ALA BA CA 1\n"
         "ATOM 10 C CA ALA X 1 2 3 ALA ABCDE CA 1\n"
         "ATOM 11 C CA ALA ABC 1 2 3 ALA ? CA 1\n",
         {{7, " CA ", "AB", "ALA", "C", 1, 2, 3},
          {8, " CA ", "A1", "ALA", "C", 1, 2, 3},
          {9, " CA ", "BA", "ALA", "C", 1, 2, 3},
          {10, " CA ", "ABCD", "ALA", "C", 1, 2, 3},
          {11, " CA ", "ABC", "ALA", "C", 1, 2, 3}}, ""},
        {"residue names keep five characters, elements two", header +
         "HETATM 1 FE2 FE LIGAND X 1 2 3 LIGAND X FE 1\n",
         {{1, "FE  ", "X", "LIGAN", "FE", 1, 2, 3}}, ""},
        {"padding follows the element", header +
         "HETATM 1 CA CA CA X 0 0 0 CA X CA 1\n"
         "HETATM 2 Fe FE HEM X 0 0 0 HEM X FE 1\n"
         "ATOM 3 H HG21 THR X 0 0 0 THR X HG21 1\n"
         "ATOM 4 C C1' DA X 0 0 0 DA X \"C1'\" 1\n"
         "ATOM 5 N N NA X 0 0 0 NA X 'N' 1\n"
         "ATOM 6 ? Q UNL X 0 0 0 UNL X Q 1\n",
         {{1, "CA  ", "X", "CA", "CA", 0, 0, 0},
          {2, "FE  ", "X", "HEM", "Fe", 0, 0, 0},
          {3, "HG21", "X", "THR", "H", 0, 0, 0},
          {4, " C1'", "X", "DA", "C", 0, 0, 0},
          {5, " N  ", "X", "NA", "N", 0, 0, 0},
          {6, "Q   ", "X", "UNL", "", 0, 0, 0}},
         ""},
        {"a long name keeps four characters", header + "ATOM 1 C CLONG LIG X 0 0 0 LIG X CLONG 1\n",
         {{1, "CLON", "X", "LIG", "C", 0, 0, 0}}, ""},
        {"text field and quoted values", header + "ATOM 1 C\n;CA\n;\nALA X '1.0' \"2\" 3 ALA X\n;CA\n;\n1\n",
         {{1, " CA ", "X", "ALA", "C", 1, 2, 3}}, ""},
        {"a value starting with ';' away from a line start", header + "ATOM 1 C ;C ALA X 1 2 3 ALA X ;C 1\n",
         {{1, ";C  ", "X", "ALA", "C", 1, 2, 3}}, ""},
        {"the molecule is the first model", header +
         "ATOM 1 C CA ALA X 1 1 1 ALA X CA 1\n"
         "ATOM 2 C CA ALA X 2 2 2 ALA X CA 1\n"
         "ATOM 1 C CA ALA X 5 5 5 ALA X CA 2\n"
         "ATOM 2 C CA ALA X 6 6 6 ALA X CA 2\n",
         {{1, " CA ", "X", "ALA", "C", 1, 1, 1}, {2, " CA ", "X", "ALA", "C", 2, 2, 2}}, ""},
        {"ids that are not numbers are counted", header +
         "ATOM 1 C CA ALA X 1 1 1 ALA X CA 1\n"
         "ATOM A2 C CA ALA X 2 2 2 ALA X CA 1\n"
         "ATOM ? C CA ALA X 2 2 2 ALA X CA 1\n"
         "ATOM -3 C CA ALA X 2 2 2 ALA X CA 1\n"
         "ATOM 4294967296 C CA ALA X 2 2 2 ALA X CA 1\n"
         "ATOM 4294967295 C CA ALA X 2 2 2 ALA X CA 1\n",
         {{1, " CA ", "X", "ALA", "C", 1, 1, 1}, {4294967295u, " CA ", "X", "ALA", "C", 2, 2, 2}},
         "4 records could not be read (first: line 17)"},
        {"a repeated id replaces the earlier atom", header +
         "ATOM 5 C CA ALA X 1 1 1 ALA X CA 1\n"
         "ATOM 2 C CA ALA X 2 2 2 ALA X CA 1\n"
         "ATOM 5 O O ALA X 3 3 3 ALA X O 1\n",
         {{2, " CA ", "X", "ALA", "C", 2, 2, 2}, {5, " O  ", "X", "ALA", "O", 3, 3, 3}},
         "1 record reused a serial number; the later one replaced the earlier atom"},
        {"coordinates that are not numbers are counted", header +
         "ATOM 1 C CA ALA X ? 1 1 ALA X CA 1\n"
         "ATOM 2 C CA ALA X 1 . 1 ALA X CA 1\n"
         "ATOM 3 C CA ALA X 1 1 nan ALA X CA 1\n"
         "ATOM 4 C CA ALA X 1 1 1e39 ALA X CA 1\n"
         "ATOM 5 C CA ALA X 1.25(3) 1 1 ALA X CA 1\n",
         {{5, " CA ", "X", "ALA", "C", 1.25f, 1, 1}},
         "4 records were left out for a coordinate that is not a finite number (first: line 16)"},
        {"a single atom written as pairs",
         "data_one\n_atom_site.id 9\n_atom_site.type_symbol ZN\n_atom_site.label_atom_id ZN\n"
         "_atom_site.label_comp_id ZN\n_atom_site.auth_asym_id C\n_atom_site.Cartn_x 1\n"
         "_atom_site.Cartn_y 2\n_atom_site.Cartn_z 3\n",
         {{9, "ZN  ", "C", "ZN", "ZN", 1, 2, 3}}, ""},
        {"only the first data block", header + "ATOM 1 C CA ALA X 1 1 1 ALA X CA 1\n" + 
         "data_second\n" + header.substr(header.find('\n') + 1) + "ATOM 2 C CA ALA X 1 1 1 ALA X CA 1\n",
         {{1, " CA ", "X", "ALA", "C", 1, 1, 1}}, ""},
        {"no atom sites", "data_x\n_cell.length_a 10\nloop_\n_atom_type.symbol\nC\nN\n", {}, ""},
        {"an empty loop", "data_x\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n", {}, ""},
        {"tags in any case, comments and CRLF",
         "# comment\r\ndata_x\r\nloop_\r\n_ATOM_SITE.ID\r\n_Atom_Site.cartn_x\r\n_atom_site.CARTN_Y\r\n"
         "_atom_site.cartn_z\r\n_atom_site.label_atom_id # the name\r\n1 1 2 3 N\r\n",
         {{1, "N   ", " ", "", "", 1, 2, 3}}, ""},
    };
    // Each case catches its own exception, so a reader that throws fails that case and the loop
    // moves on to the rest.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        read_report report;
        molecule m;
        try {
            m = read_mmcif(c.text, &report);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(report_text(report), c.report);
        // ASSERT ends the whole test on a count mismatch, because the walk below advances the
        // iterator once per expected atom and would otherwise pass the map's end.
        ASSERT_EQ(m.atoms.size(), c.atoms.size());
        auto it = m.atoms.begin();
        for (const expected_atom& e : c.atoms) {
            const auto& [serial, a] = *it++;
            EXPECT_EQ(serial, e.serial);
            // The aggregate sets name, chain, x, y, z, residue and element; residue number,
            // insertion code, alt_loc, occupancy, B-factor and model keep the atom's defaults, so
            // the reader must leave exactly those values for these rows.
            expect_same_atom(a, atom{e.name, e.chain, e.x, e.y, e.z, e.residue, e.element});
        }
    }
}

// One entry, three models, written both ways: the same models, atoms and
// fields (mmCIF numbers its ids on across the models, PDB starts each
// model at 1).
TEST(read_mmcif, models_of_an_entry_match_its_pdb_file) {
    read_report pdb_report, cif_report;
    // read_pdb_models and read_mmcif_models return every model in a structure, whereas read_mmcif
    // keeps only the first model, as rows_become_atoms checks.
    const structure pdb = read_pdb_models(std::string_view(read_file(data_dir / "three_models.pdb")), &pdb_report);
    const structure cif = read_mmcif_models(read_file(data_dir / "three_models.cif"), &cif_report);
    EXPECT_TRUE(pdb_report.empty()) << report_text(pdb_report);
    EXPECT_TRUE(cif_report.empty()) << report_text(cif_report);
    ASSERT_EQ(pdb.models.size(), 3u);
    ASSERT_EQ(cif.models.size(), 3u);
    // Models are paired by position, so both readers must list the three models in the same order
    // as well as with the same numbers.
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(pdb.models[k].number, static_cast<std::int32_t>(k + 1));
        EXPECT_EQ(cif.models[k].number, pdb.models[k].number);
        ASSERT_EQ(cif.models[k].atoms.size(), 10u);
        ASSERT_EQ(pdb.models[k].atoms.size(), 10u);
        auto c = cif.models[k].atoms.begin();
        for (const auto& [serial, p] : pdb.models[k].atoms) {
            SCOPED_TRACE(serial);
            const atom& a = (c++)->second;
            expect_same_atom(a, p);
            // hetero is compared only here, since expect_same_atom leaves it out.
            EXPECT_EQ(a.hetero, p.hetero);
        }
    }
    // These values are pinned from the fixture, so both readers getting the same thing wrong would
    // still fail: a hetero atom in the first model and a B-factor in the third.
    EXPECT_TRUE(pdb.models[0].atoms.at(10).hetero);
    EXPECT_EQ(pdb.models[2].atoms.at(10).b_factor, 65.0f);
}

TEST(read_mmcif, rows_go_to_their_models) {
    // Builds one row in the header's thirteen columns, varying only the id and the model column;
    // the model text goes in raw, so "?" and quoted values reach the reader as written.
    const auto row = [](int id, std::string_view model) {
        return "ATOM " + std::to_string(id) + " C CA ALA X 1 1 1 ALA X CA " + std::string(model) + "\n";
    };
    struct case_t {
        const char* what;
        std::string text;
        std::vector<std::pair<std::int32_t, std::vector<std::uint32_t>>> models;
        std::string report;
    };
    const case_t cases[] = {
        {"models in the order they appear", header + row(1, "2") + row(2, "2") + row(3, "1"), {{2, {1, 2}}, {1, {3}}}, ""},
        {"rows of a model need not be together", header + row(1, "1") + row(2, "2") + row(3, "1"),
         {{1, {1, 3}}, {2, {2}}}, ""},
        {"a null model number is model 1", header + row(1, "2") + row(2, "?") + row(3, "1"), {{2, {1}}, {1, {2, 3}}}, ""},
        {"a model named by text", header + row(1, "1") + row(2, "first") + row(3, "first") + row(4, "'1'"),
         {{1, {1, 4}}, {2, {2, 3}}},
         "1 MODEL record repeated a model number or had none, and was numbered after the largest (first: line 17)"},
        {"a model whose rows are all unreadable is not there", header + row(1, "1") + "ATOM x C CA ALA X 1 1 1 ALA X CA 2\n",
         {{1, {1}}}, "1 record could not be read (first: line 17)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        read_report report;
        const structure s = read_mmcif_models(c.text, &report);
        ASSERT_EQ(s.models.size(), c.models.size());
        for (std::size_t i = 0; i < s.models.size(); ++i) {
            EXPECT_EQ(s.models[i].number, c.models[i].first);
            std::vector<std::uint32_t> ids;
            for (const auto& [id, a] : s.models[i].atoms) {
                ids.push_back(id);
                // Each atom's own model field must equal the number of the model that holds it.
                EXPECT_EQ(a.model, c.models[i].first);
            }
            EXPECT_EQ(ids, c.models[i].second);
        }
        EXPECT_EQ(report_text(report), c.report);
    }
}

TEST(read_mmcif, malformed_text_names_the_line) {
    const std::string row = "ATOM 1 C CA ALA X 1 1 1 ALA X CA 1\n";
    struct case_t {
        std::string text;
        std::string message;
    };
    const case_t cases[] = {
        {header + row + "ATOM 2 C 'CA ALA X 1 1 1 ALA X CA 1\n", "line 17: unterminated 'string'"},
        {header + row + "ATOM 2 C CA ALA X 1 1\n", "line 2: wrong number of values in the loop"},
        // gemmi names the line where the search for the end gave up.
        {header + row + "\n;text field\n", "line 19: unterminated text field"},
        {"loop_\n_atom_site.id\n1\n", "line 1: expected block header (data_)"},
        {"data_x\n_atom_site.id\n_atom_site.Cartn_x 1\n", "line 3: tag without value"},
        {"data_x\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.label_atom_id\n1 2 3 N\n",
         "line 2: _atom_site has no Cartn_z item"},
        {"data_x\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n1 2 3 4\n",
         "line 2: _atom_site has no atom_id item"},
        {"data_x\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n_atom_site.id\n1 2 3\n",
         "line 5: duplicate tag _atom_site.id"},
        {header + row + "_atom_site.id 5\n", "line 17: _atom_site is given twice"},
        {std::string("data_x\n_cell.length_a \x01\n", 23), "line 2: parse error"},
    };
    // Each case must throw mmcif_format_error; any other exception leaves the test body, and gtest
    // reports the test as failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            (void)read_mmcif(c.text);
            ADD_FAILURE() << "no error";
        } catch (const mmcif_format_error& e) {
            // The message must match in full, line prefix included.
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
}  // namespace kesp
