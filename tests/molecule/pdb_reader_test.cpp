// Record rules of the PDB reader, its error, stream handling, and the fast
// reader against the literal getline/substr/stream definition.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "molecule/default_molecule.hpp"
#include "molecule/pdb_reader.hpp"
#include "molecule_matchers.hpp"
#include "reference_reader.hpp"

namespace kesp {
namespace {

using testing::same_molecule;
using testing::same_structure;

// Right-aligns s in a field of width characters, as PDB numeric columns are; a longer s comes back
// whole rather than cut, so pad_left("7", 5) gives "    7" and pad_left("123456", 5) gives
// "123456", which shifts every later column.
std::string pad_left(std::string_view s, std::size_t width) {
    return std::string(width > s.size() ? width - s.size() : 0, ' ') + std::string(s);
}

// Columns: record 1-6, serial 7-11, name 13-16, residue 18-20, chain 22,
// residue number 23-26, x 31-38, y 39-46, z 47-54, then occupancy,
// temperature factor and element as in real files.
std::string atom_line(std::string_view record, std::string_view serial, std::string_view name, char chain,
                      std::string_view x, std::string_view y, std::string_view z) {
    // The record name fills columns 1-6; callers pass at most six characters, such as "ATOM" or
    // "HETATM".
    std::string s = std::string(record) + std::string(6 - record.size(), ' ');
    s += pad_left(serial, 5);
    s += ' ';
    // The name is written as given, so it must be four characters long to keep the residue name in
    // columns 18-20; column 12 is the blank written just before.
    s += name;
    // Column 17 (alternate location) stays blank, the residue name takes 18-20 and column 21 is
    // blank.
    s += " ALA ";
    s += chain;
    // Residue number "   1" fills columns 23-26, and four blanks fill 27-30, leaving the insertion
    // code blank, so x starts exactly at column 31.
    s += "   1    ";
    // Each coordinate is right-aligned in eight columns; a value longer than eight characters
    // pushes y and z right, which some tests rely on.
    s += pad_left(x, 8) + pad_left(y, 8) + pad_left(z, 8);
    // Occupancy takes columns 55-60 and the B-factor 61-66, eleven blanks follow, and C sits at
    // column 78, so a full line is 78 characters.
    s += "  1.00  0.00           C";
    return s;
}

// Short form used by most cases: coordinates 1, 2, 3, so tests vary only the serial, name and
// chain.
std::string atom_line(std::string_view serial, std::string_view name = " CA ", char chain = 'A') {
    return atom_line("ATOM", serial, name, chain, "1.000", "2.000", "3.000");
}

// Wraps the text in a fresh stream and calls the stream overload, which is the path the CRLF and
// long-line tests compare against.
molecule read(const std::string& text) {
    std::istringstream in(text);
    return read_pdb(in);
}

// atom_line writes residue ALA 1, occupancy 1, B-factor 0 and element C.
struct expected_atom {
    std::uint32_t serial;
    std::string name;
    // A string, not a char, so the expectations can tell a blank chain " " from the empty chain a
    // NUL column gives.
    std::string chain;
    float x, y, z;
    // These defaults match what atom_line writes, so most cases only list serial, name, chain and
    // coordinates.
    std::string residue = "ALA";
    std::string element = "C";
    bool hetero = false;
};

// Builds the expected molecule keyed by serial; a serial listed twice keeps its last entry, the
// same rule the reader is expected to follow.
molecule make(std::vector<expected_atom> atoms, std::vector<bond> bonds) {
    molecule m;
    for (const auto& a : atoms) {
        atom& made = m.atoms[a.serial] = atom{a.name, a.chain, a.x, a.y, a.z, a.residue, a.element};
        // atom_line always writes residue number 1, so every expected atom gets it.
        made.residue_number = 1;
        made.hetero = a.hetero;
    }
    m.bonds = std::move(bonds);
    return m;
}

TEST(read_pdb, built_in_molecule) {
    // Pins the built-in text's length, so any edit to it fails here first instead of as a puzzling
    // atom mismatch.
    ASSERT_EQ(default_molecule_pdb.size(), 436u);
    std::istringstream in{std::string(default_molecule_pdb)};
    const molecule m = read_pdb(in);
    // Six H atoms at distance 2 on each axis and FE at the origin, with bonds only from 7 to 1, 2
    // and 3; residue and element are expected empty for these records.
    const molecule expected = make(
        {
            {1, " H  ", " ", -2, 0, 0, "", ""},
            {2, " H  ", " ", 2, 0, 0, "", ""},
            {3, " H  ", " ", 0, -2, 0, "", ""},
            {4, " H  ", " ", 0, 2, 0, "", ""},
            {5, " H  ", " ", 0, 0, -2, "", ""},
            {6, " H  ", " ", 0, 0, 2, "", ""},
            {7, "FE  ", " ", 0, 0, 0, "", ""},
        },
        {{7, 1}, {7, 2}, {7, 3}});
    EXPECT_TRUE(same_molecule(m, expected));
    // At the end, as after the final failing getline.
    EXPECT_TRUE(in.eof());
    // Reading to the end leaves eof and fail set but not bad, the state a getline loop ends in.
    EXPECT_TRUE(in.fail());
    EXPECT_FALSE(in.bad());
}

TEST(read_pdb, record_and_field_rules) {
    // The CONECT record name plus its own serial 7 in columns 7-11; partner fields of five columns
    // each follow it.
    const std::string conect7 = "CONECT    7";
    struct case_t {
        const char* what;
        std::string text;
        molecule expected;
    };
    // Each case pins one rule. For example, "ATOM 1" in columns 1-6 is not a record name; "  12X"
    // reads as 12; a 38-character line with an unreadable x is silently skipped instead of raising
    // the too-short error; a 46-character line whose z is empty is skipped; and a CONECT line of
    // 12 characters gives no bond while 13 characters give one.
    const case_t cases[] = {
        {"empty input", "", {}},
        {"only other records", "HEADER    TEST\nREMARK   1\nTER\nEND\n", {}},
        {"ATOM with one blank is not a record", "ATOM 1" + atom_line("12345").substr(6) + "\n", {}},
        {"lower case is not a record", "atom  " + atom_line("1").substr(6) + "\n", {}},
        {"leading blank is not trimmed", " " + atom_line("1") + "\n", {}},
        {"blank serial skips the line", atom_line("     ") + "\n", {}},
        {"serial starting with a letter", atom_line("A1") + "\n", {}},
        {"serial 12 followed by letters", atom_line("  12X") + "\n", make({{12, " CA ", "A", 1, 2, 3}}, {})},
        {"HETATM reads like ATOM", atom_line("HETATM", "5", "ZN  ", 'B', "-1.5", "0", "7") + "\n",
         make({{5, "ZN  ", "B", -1.5f, 0, 7, "ALA", "C", true}}, {})},
        {"last record of a serial wins",
         atom_line("ATOM", "3", " N  ", 'A', "1", "1", "1") + "\n" + atom_line("ATOM", "4", " O  ", 'A', "4", "4", "4") +
             "\n" + atom_line("HETATM", "3", " C  ", 'C', "9", "8", "7") + "\n",
         make({{3, " C  ", "C", 9, 8, 7, "ALA", "C", true}, {4, " O  ", "A", 4, 4, 4}}, {})},
        {"serials out of order are sorted",
         atom_line("9") + "\n" + atom_line("2") + "\n" + atom_line("5") + "\n",
         make({{2, " CA ", "A", 1, 2, 3}, {5, " CA ", "A", 1, 2, 3}, {9, " CA ", "A", 1, 2, 3}}, {})},
        {"blank chain is one blank", atom_line("1", " CA ", ' ') + "\n", make({{1, " CA ", " ", 1, 2, 3}}, {})},
        {"NUL chain is empty", atom_line("1", " CA ", '\0') + "\n", make({{1, " CA ", "", 1, 2, 3}}, {})},
        {"1.5e1 and trailing letters", atom_line("ATOM", "1", " C  ", 'A', "1.5e1", "12abc", "-0.5") + "\n",
         make({{1, " C  ", "A", 15, 12, -0.5f}}, {})},
        {"unparsable x skips the line before y is cut",
         atom_line("1").substr(0, 30) + "   x.000\n", {}},
        {"46 characters: empty z skips the line", atom_line("1").substr(0, 46) + "\n", {}},
        {"padded 11-character line is skipped", "ATOM      1" + std::string(35, ' ') + "\n", {}},
        {"four partners at most", conect7 + "    1    2    3    4    5\n", make({}, {{7, 1}, {7, 2}, {7, 3}, {7, 4}})},
        {"blank partner field is skipped", conect7 + "    1         3\n", make({}, {{7, 1}, {7, 3}})},
        {"CONECT ending after column 11", conect7 + "\n", {}},
        {"one character of a partner field is not read", conect7 + "1\n", {}},
        {"two characters of a partner field are", conect7 + " 1\n", make({}, {{7, 1}})},
        {"bonds are not de-duplicated, partners need no atom",
         conect7 + "    1\n" + conect7 + "    1\nCONECT    1    7\n", make({}, {{7, 1}, {7, 1}, {1, 7}})},
        {"CONECT with a bad own serial is ignored", "CONECT    x    1    2\n", {}},
        {"last line without newline", atom_line("8"), make({{8, " CA ", "A", 1, 2, 3}}, {})},
    };
    // Every case must come out the same from the fast reader and the reference reader, so any
    // disagreement between them shows as a failure under the case's trace.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        EXPECT_TRUE(same_molecule(read_pdb(in), c.expected));
        // A second stream, because the first one was read to its end.
        std::istringstream again(c.text);
        EXPECT_TRUE(same_molecule(reference::read_pdb(again), c.expected));
    }
}

// The fields past the coordinates, as a real file writes them.
TEST(read_pdb, atom_fields) {
    // Columns past z: alternate location 17, residue number 23-26, insertion code 27, occupancy
    // 55-60 and B-factor 61-66; the third line stops at z and the fourth has unreadable values.
    const std::string text =
        "ATOM    100 CA  AALA A  42A     11.104   6.134  -6.504  0.55 18.25           C\n"
        "HETATM  101 FE   HEM B-999      0.000   0.000   0.000  1.00 99.99          FE\n"
        "ATOM    102 OG   SER CA000      1.000   1.000   1.000\n"       // no occupancy or B-factor
        "ATOM    103 N    GLY Cxyz!      1.000   1.000   1.000  abcd  1e39\n";  // unreadable ones
    // Uses the overload that reads from memory rather than from a stream.
    const molecule m = read_pdb(std::string_view(text));
    ASSERT_EQ(m.atoms.size(), 4u);
    const atom& a = m.atoms.at(100);
    EXPECT_EQ(a.alt_loc, 'A');
    EXPECT_EQ(a.residue_number, 42);
    EXPECT_EQ(a.insertion_code, 'A');
    EXPECT_FALSE(a.hetero);
    EXPECT_EQ(a.occupancy, 0.55f);
    EXPECT_EQ(a.b_factor, 18.25f);
    // Without MODEL records, every atom is expected in model 1.
    EXPECT_EQ(a.model, 1);
    const atom& fe = m.atoms.at(101);
    EXPECT_EQ(fe.alt_loc, ' ');
    EXPECT_EQ(fe.residue_number, -999);
    EXPECT_EQ(fe.insertion_code, ' ');
    EXPECT_TRUE(fe.hetero);
    EXPECT_EQ(fe.b_factor, 99.99f);
    // "A000" in the residue-number columns follows 9999 in hybrid-36 form.
    EXPECT_EQ(m.atoms.at(102).residue_number, 10000);  // hybrid-36 past 9999
    EXPECT_EQ(m.atoms.at(102).occupancy, 1.0f);
    EXPECT_EQ(m.atoms.at(102).b_factor, 0.0f);
    // Both a missing field and an unreadable one ("xyz!", "abcd", and a B-factor of 1e39 that is
    // out of float range) are expected to give residue 0, occupancy 1 and B-factor 0 rather than
    // dropping the atom.
    EXPECT_EQ(m.atoms.at(103).residue_number, 0);
    EXPECT_EQ(m.atoms.at(103).occupancy, 1.0f);
    EXPECT_EQ(m.atoms.at(103).b_factor, 0.0f);
}

// Models, hybrid-36 serials and serials numbered on, and the bad inputs
// around them: each is read (or holds nothing) and reports in one line.
TEST(read_pdb, models_and_serials) {
    // An atom with x taken from the argument and y and z zero, so a case can give an unreadable x
    // such as "nan".
    const auto a = [](std::string_view serial, std::string_view x = "1") {
        return atom_line("ATOM", serial, " CA ", 'A', x, "0", "0") + "\n";
    };
    // The model number sits in columns 11-14 of the MODEL records.
    const std::string model_1 = "MODEL        1\n", model_2 = "MODEL        2\n", end = "ENDMDL\n";
    struct case_t {
        const char* what;
        std::string text;
        // per model: its number and its serials
        std::vector<std::pair<std::int32_t, std::vector<std::uint32_t>>> models;
        std::string report;
    };
    const case_t cases[] = {
        {"no MODEL records: one model", a("1") + a("2"), {{1, {1, 2}}}, ""},
        {"two models keep their atoms apart", model_1 + a("1") + a("2") + end + model_2 + a("1") + a("2") + end,
         {{1, {1, 2}}, {2, {1, 2}}}, ""},
        {"numbers as the file gives them, in file order",
         "MODEL        7\n" + a("1") + end + "MODEL     3\n" + a("1") + end + "MODEL 0\n" + a("1") + end,
         {{7, {1}}, {3, {1}}, {0, {1}}}, ""},
        {"records outside the blocks belong to model 1",
         a("9") + model_1 + a("1") + end + model_2 + a("1") + end + a("10"), {{1, {1, 9, 10}}, {2, {1}}}, ""},
        {"outside records before models that start at 2", a("9") + model_2 + a("1") + end, {{1, {9}}, {2, {1}}}, ""},
        {"models with different atom counts", model_1 + a("1") + end + model_2 + a("1") + a("2") + a("3") + end,
         {{1, {1}}, {2, {1, 2, 3}}}, ""},
        {"ENDMDL without MODEL", a("1") + end + a("2"), {{1, {1, 2}}},
         "1 ENDMDL record had no MODEL record before it (first: line 2)"},
        {"a MODEL never closed", model_1 + a("1") + model_2 + a("1"), {{1, {1}}, {2, {1}}},
         "2 MODEL records were not closed by ENDMDL (first: line 1)"},
        {"an empty model", model_1 + a("1") + end + model_2 + end + "MODEL        3\n" + a("1") + end,
         {{1, {1}}, {3, {1}}}, "1 model held no atoms and was left out"},
        {"a model number repeated", model_1 + a("1") + end + model_2 + a("1") + end + model_1 + a("5") + end,
         {{1, {1}}, {2, {1}}, {3, {5}}},
         "1 MODEL record repeated a model number or had none, and was numbered after the largest (first: line 7)"},
        {"a MODEL without a number", "MODEL\n" + a("1") + end + "MODEL    x\n" + a("1") + end, {{1, {1}}, {2, {1}}},
         "2 MODEL records repeated model numbers or had none, and were numbered after the largest (first: line 1)"},
        {"only empty models", model_1 + end + model_2 + end, {}, "2 models held no atoms and were left out"},
        {"hybrid-36 serials past 99,999", a("99999") + a("A0000") + a("A0001") + a("ZZZZZ") + a("a0000"),
         {{1, {99999, 100000, 100001, 43770015, 43770016}}}, ""},
        {"a hybrid-36 serial with a bad digit is numbered on", a("A0000") + a("A00!1"), {{1, {100000, 100001}}},
         "1 record had an unreadable serial number and was numbered on from the one before (first: line 2)"},
        {"a bad hybrid-36 serial first is left out", a("A00!1") + a("5"), {{1, {5}}},
         "1 record could not be read (first: line 1)"},
        {"***** after 99999 counts on", a("99998") + a("99999") + a("*****") + a("*****"),
         {{1, {99998, 99999, 100000, 100001}}},
         "2 records had unreadable serial numbers and were numbered on from the ones before (first: line 3)"},
        {"numbered on from a record left out for its coordinates", a("7", "nan") + a("*****"), {{1, {8}}},
         "1 record had an unreadable serial number and was numbered on from the one before (first: line 2); "
         "1 record was left out for a coordinate that is not a finite number (first: line 1)"},
        {"a numbered-on record cut short is left out, not an error", a("1") + "ATOM  *****  CA\n", {{1, {1}}},
         "1 record could not be read (first: line 2); "
         "1 record had an unreadable serial number and was numbered on from the one before (first: line 2)"},
    };
    // For each case, checks the count and order of models, each model's number, its ascending
    // serials and that every atom carries its model's number; then checks the report text and
    // agreement with the reference reader.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        read_report report;
        const structure s = read_pdb_models(std::string_view(c.text), &report);
        ASSERT_EQ(s.models.size(), c.models.size());
        for (std::size_t i = 0; i < s.models.size(); ++i) {
            EXPECT_EQ(s.models[i].number, c.models[i].first);
            std::vector<std::uint32_t> serials;
            // The expected serial lists are ascending, matching the order in which atoms iterate
            // by serial.
            for (const auto& [serial, at] : s.models[i].atoms) {
                serials.push_back(serial);
                EXPECT_EQ(at.model, s.models[i].number);
            }
            EXPECT_EQ(serials, c.models[i].second);
        }
        EXPECT_EQ(report_text(report), c.report);
        std::istringstream in(c.text);
        EXPECT_TRUE(same_structure(reference::read_pdb_models(in), s));
    }
}

TEST(read_pdb, conect_with_hybrid36_serials) {
    const std::string text = "CONECTA0000A0001    7ZZZZZ\nCONECT    7A0000\nCONECT*****    1\nCONECT    8A0!01    9\n";
    const structure s = read_pdb_models(std::string_view(text));
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
        {100000, 100001}, {100000, 7}, {100000, 43770015}, {7, 100000}, {8, 9}};
    ASSERT_EQ(s.bonds.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(s.bonds[i].first, expected[i].first);
        EXPECT_EQ(s.bonds[i].second, expected[i].second);
    }
}

// Each case gives the expected report text and the number of atoms kept, and checks the memory
// reader, the stream reader with a report and the stream reader without one.
TEST(read_pdb, report_counts_what_it_noticed) {
    const std::string a1 = atom_line("1"), a2 = atom_line("2");
    struct case_t {
        const char* what;
        std::string text;
        std::string report;  // the user's text
        std::size_t atoms;
    };
    // With no readable serial yet, blank and letter serials can't be read at all, while after
    // serial 1 the same fields become 2, 3 and 4. With LF-free CR endings the whole text is one
    // getline line, so "HEADER...\r" gives no atoms. Findings are listed in a fixed order, not in
    // the order of the lines they come from.
    const case_t cases[] = {
        {"clean file", std::string(default_molecule_pdb), "", 7},
        {"clean CRLF file", a1 + "\r\n" + a2 + "\r\n", "", 2},
        {"blank and letter serials before any other", atom_line("     ") + "\nREMARK\n" + atom_line("A1") + "\n" + a1 + "\n",
         "2 records could not be read (first: line 1)", 1},
        {"unreadable serials after a readable one",
         a1 + "\n" + atom_line("*****") + "\nREMARK\n" + atom_line("A1") + "\n" + atom_line("     ") + "\n",
         "3 records had unreadable serial numbers and were numbered on from the ones before (first: line 2)", 4},
        {"CONECT without its own serial", "CONECT    x    1\n" + a1 + "\n", "1 record could not be read (first: line 1)", 1},
        {"blank CONECT partners are normal", a1 + "\nCONECT    1         2\n", "", 1},
        {"NaN, infinity, overflow and text",
         a1 + "\n" + atom_line("ATOM", "2", " C  ", 'A', "nan", "0", "0") + "\n" +
             atom_line("ATOM", "3", " C  ", 'A', "0", "inf", "0") + "\n" +
             atom_line("ATOM", "4", " C  ", 'A', "0", "0", "1e39") + "\n" + atom_line("ATOM", "5", " C  ", 'A', "0", "0", "z") + "\n",
         "4 records were left out for a coordinate that is not a finite number (first: line 2)", 1},
        {"empty z field at 46 characters", a1.substr(0, 46) + "\n",
         "1 record was left out for a coordinate that is not a finite number (first: line 1)", 0},
        {"cut inside z", a1 + "\n" + atom_line("ATOM", "2", " C  ", 'A', "1", "2", "27.740").substr(0, 50) + "\n" + atom_line("3").substr(0, 53),
         "2 records were shorter than their coordinate fields (first: line 2)", 3},
        {"exactly 54 characters is whole", a1.substr(0, 54) + "\n", "", 1},
        {"NUL inside a coordinate", a1 + "\n" + atom_line("ATOM", "2", " C  ", 'A', "1", "2", std::string("27\0.5", 5)) + "\n",
         "1 record had a NUL byte inside a coordinate, which ended the number (first: line 2)", 2},
        {"serials reused", a1 + "\n" + a2 + "\n" + a1 + "\n" + a2 + "\n" + a2 + "\n",
         "3 records reused a serial number; later ones replaced earlier atoms", 2},
        {"one serial reused", a1 + "\n" + a1 + "\n", "1 record reused a serial number; the later one replaced the earlier atom", 1},
        {"CR-only line ends", "HEADER    X\r" + a1 + "\r" + a2 + "\r", "line ends are CR only", 0},
        {"CR-only line ends, last LF", a1 + "\r" + a2 + "\r\n", "line ends are CR only", 1},
        {"a CR at the very end", a1 + "\r", "", 1},
        {"several findings",
         atom_line("x") + "\n" + a1.substr(0, 50) + "\n" + a1 + "\n" + atom_line("ATOM", "2", " C  ", 'A', "nan", "0", "0") + "\n",
         "1 record could not be read (first: line 1); "
         "1 record was left out for a coordinate that is not a finite number (first: line 4); "
         "1 record was shorter than its coordinate fields (first: line 2); "
         "1 record reused a serial number; the later one replaced the earlier atom",
         1},
    };
    // The report is empty exactly when its text is empty, and passing a report must not change the
    // molecule read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        read_report from_text;
        const molecule m = read_pdb(std::string_view(c.text), &from_text);
        EXPECT_EQ(report_text(from_text), c.report);
        EXPECT_EQ(from_text.empty(), c.report.empty());
        EXPECT_EQ(m.atoms.size(), c.atoms);
        // The stream reader sees the same, and the report changes nothing.
        read_report from_stream;
        std::istringstream in(c.text);
        EXPECT_TRUE(same_molecule(read_pdb(in, &from_stream), m));
        EXPECT_EQ(report_text(from_stream), c.report);
        EXPECT_TRUE(same_molecule(read(c.text), m));
    }
}

TEST(read_pdb, report_of_many_records_and_a_cr_split_across_reads) {
    // 1,000,000 records over the 100,000 serials of five columns, as files
    // with wrapped serials.
    std::string text;
    // Serials run through 0 to 99999 ten times: 100,000 distinct atoms and 900,000 reuses.
    for (int i = 0; i < 1000000; ++i) text += atom_line(std::to_string(i % 100000)) + "\n";
    read_report report;
    EXPECT_EQ(read_pdb(std::string_view(text), &report).atoms.size(), 100000u);
    EXPECT_EQ(report_text(report), "900,000 records reused a serial number; later ones replaced earlier atoms");

    // A CR-only text fed through a one-character stream buffer: the CR and
    // what follows it arrive in different reads.
    const std::string cr_only = atom_line("1") + "\r" + atom_line("2") + "\r";
    // Chunk sizes put the chunk boundary inside the 78-character first record, just before its CR
    // at index 78, or just after it, so the CR and the next character arrive in separate underflow
    // calls.
    for (std::size_t window : {1, 2, 54, 79, 80, 81}) {
        SCOPED_TRACE(window);
        // A mutable copy, because setg needs non-const char pointers into the text.
        std::string copy = cr_only;
        // Serves the text in chunks of at most w characters, with no earlier characters kept in
        // the get area, so the reader can't look back across a chunk boundary.
        class window_buffer : public std::streambuf {
        public:
            window_buffer(std::string& t, std::size_t w) : text_(t), window_(w) {}

        protected:
            int_type underflow() override {
                if (pos_ >= text_.size()) return traits_type::eof();
                const std::size_t n = std::min(window_, text_.size() - pos_);
                setg(&text_[pos_], &text_[pos_], &text_[pos_] + n);
                pos_ += n;
                // Returns the first character of the new chunk without consuming it, as underflow
                // must.
                return traits_type::to_int_type(text_[pos_ - n]);
            }

        private:
            std::string& text_;
            std::size_t window_, pos_ = 0;
        } buffer(copy, window);
        std::istream in(&buffer);
        read_report r;
        (void)read_pdb(in, &r);
        EXPECT_TRUE(r.cr_only_line_ends);
    }
}

// with_thousands puts a comma every three digits; report_text joins findings with "; ", picks the
// singular or plural wording from the count, and adds the first line only to findings that have
// one.
TEST(read_report, text_of_each_finding) {
    EXPECT_EQ(with_thousands(0), "0");
    EXPECT_EQ(with_thousands(999), "999");
    EXPECT_EQ(with_thousands(1000), "1,000");
    EXPECT_EQ(with_thousands(900000), "900,000");
    EXPECT_EQ(with_thousands(1234567890), "1,234,567,890");

    read_report r;
    EXPECT_EQ(report_text(r), "");
    r.unreadable = {1234, 12};
    r.empty_models = 1;
    EXPECT_EQ(report_text(r), "1,234 records could not be read (first: line 12); "
                              "1 model held no atoms and was left out");
    // Clears every finding before the next set, so only the five set below appear in the text.
    r = {};
    r.numbered_on = {2, 7};
    r.renumbered_models = {1, 3};
    r.unclosed_models = {2, 4};
    r.stray_endmdl = {1, 9};
    // empty_models is a bare count with no line, so its text has no "(first: ...)".
    r.empty_models = 2500;
    EXPECT_EQ(report_text(r),
              "2 records had unreadable serial numbers and were numbered on from the ones before (first: line 7); "
              "1 MODEL record repeated a model number or had none, and was numbered after the largest (first: line 3); "
              "2 MODEL records were not closed by ENDMDL (first: line 4); "
              "1 ENDMDL record had no MODEL record before it (first: line 9); "
              "2,500 models held no atoms and were left out");
}

// A stream buffer without seeking: the reader cannot step back to the end
// of a rejected line, but the stream's state must still be getline's.
class unseekable_buffer : public std::stringbuf {
public:
    using std::stringbuf::stringbuf;

protected:
    // Any seek fails, so tellg and seekg can't move the stream, and the reader has to leave it
    // where getline would without stepping back.
    pos_type seekoff(off_type, std::ios_base::seekdir, std::ios_base::openmode) override { return pos_type(-1); }
};

TEST(read_pdb, too_short_atom_line_rejects_the_input) {
    const std::string good = atom_line("1") + "\n";
    struct case_t {
        std::string line;
        std::string message;
    };
    // The first two lines end before x, so they give column 31. The HETATM line is 37 characters,
    // so x is cut and the message names column 39. The 45-character line ends before z at column
    // 47, which is one character shorter than the 46-character line skipped without error above.
    const case_t cases[] = {
        {"ATOM      1", "line 3: ATOM record ends before column 31"},
        {atom_line("2").substr(0, 29), "line 3: ATOM record ends before column 31"},
        {"HETATM    2" + std::string(19, ' ') + "   1.0 ", "line 3: HETATM record ends before column 39"},
        {atom_line("2").substr(0, 45), "line 3: ATOM record ends before column 47"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each bad line is tried once followed by a newline and a good record, which must not be
        // read, and once at the very end of the text without a newline.
        for (const char* ending : {"\n", ""}) {
            const std::string text = good + "REMARK\n" + c.line + ending + (*ending ? good : "");
            std::istringstream in(text);
            try {
                (void)read_pdb(in);
                ADD_FAILURE() << "no error";
            } catch (const pdb_format_error& e) {
                EXPECT_EQ(std::string(e.what()), c.message);
                // Binding to an std::out_of_range reference checks at compile time that
                // pdb_format_error derives from it, so callers catching out_of_range still see it.
                const std::out_of_range& base = e;
                (void)base;
            }
            // The stream stands just after the rejected line, as getline left it.
            std::istringstream twin(text);
            // The reference reader is expected to throw std::out_of_range at the same line, and
            // its stream sets the state and position the fast reader must match.
            EXPECT_THROW((void)reference::read_pdb(twin), std::out_of_range);
            const auto state = twin.rdstate();  // before tellg, which sets failbit at the end
            EXPECT_EQ(in.rdstate(), state);
            EXPECT_EQ(in.tellg(), twin.tellg());

            // The same text through a stream that can't seek must still fail with the same state,
            // without relying on repositioning.
            unseekable_buffer buffer(text);
            std::istream unseekable(&buffer);
            EXPECT_THROW((void)read_pdb(unseekable), pdb_format_error);
            EXPECT_EQ(unseekable.rdstate(), state);
        }
    }
}

// Inserts a CR before every LF; any CR already in the text stays as it is.
std::string to_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Adds a HETATM with chain 'x', a record ending exactly at column 54, and three bonds from two
// CONECT lines, giving 9 atoms and 6 bonds in all; CRLF line ends must change none of it.
TEST(read_pdb, crlf_file_reads_like_its_lf_twin) {
    std::string text(default_molecule_pdb);
    text += atom_line("HETATM", "20", "CL  ", 'x', "10.125", "-3.5", "0.25") + "\n";
    text += atom_line("ATOM", "21", " N  ", ' ', "1", "2", "3").substr(0, 54) + "\n";  // ends right after z
    text += "CONECT   20   21\nCONECT   21   20    7\nEND\n";
    const molecule lf = read(text);
    ASSERT_EQ(lf.atoms.size(), 9u);
    ASSERT_EQ(lf.bonds.size(), 6u);
    EXPECT_TRUE(same_molecule(read(to_crlf(text)), lf));
}

TEST(read_pdb, long_lines_nul_bytes_and_no_newline) {
    const std::string atom = atom_line("1");
    const std::string cases[] = {
        atom + std::string(1 << 20, 'x') + "\n" + atom_line("2"),            // 1 MB line, then one without newline
        atom_line("3") + std::string(1 << 20, '\0'),                           // 1 MB of NUL, no newline at all
        std::string(300000, '\0') + "\n" + atom_line("4") + "\n",               // binary first
        std::string(200000, 'A') + atom_line("5"),                              // no newline anywhere
        "ATOM  " + std::string(1 << 20, ' ') + "\n" + atom_line("6") + "\r\n",  // blank serial, huge line
    };
    // Each text must give the same molecule and the same final stream state from both readers.
    for (const auto& text : cases) {
        std::istringstream a(text), b(text);
        const molecule fast = read_pdb(a);
        EXPECT_TRUE(same_molecule(fast, reference::read_pdb(b)));
        EXPECT_EQ(a.rdstate(), b.rdstate());
    }
    // The 1 MB of 'x' after record 1 doesn't lose it, record 3 survives the NULs in its own line,
    // and a line starting with 'A' repeated is no record at all.
    EXPECT_EQ(read(cases[0]).atoms.size(), 2u);
    EXPECT_EQ(read(cases[1]).atoms.size(), 1u);
    EXPECT_EQ(read(cases[3]).atoms.size(), 0u);
}

TEST(read_pdb, reads_on_from_where_the_stream_stands) {
    std::istringstream in(atom_line("1") + "\n" + atom_line("2") + "\n");
    std::string first;
    // The first line is consumed here, so the reader must start from the second and see only
    // serial 2.
    std::getline(in, first);
    const molecule m = read_pdb(in);
    ASSERT_EQ(m.atoms.size(), 1u);
    EXPECT_EQ(m.atoms.begin()->first, 2u);

    // A stream already at its end or failed reads nothing and is marked failed.
    std::istringstream done{std::string(default_molecule_pdb)};
    // With eof already set, nothing is read, and the stream is expected to end in the failed
    // state.
    done.setstate(std::ios_base::eofbit);
    EXPECT_TRUE(read_pdb(done).atoms.empty());
    EXPECT_TRUE(done.fail());
}

// Serves its text one character at a time and then throws, like a device
// that fails in the middle of a file.
class failing_buffer : public std::streambuf {
public:
    // Serves the text one character per read, then throws instead of reporting end of file.
    explicit failing_buffer(std::string text) : text_(std::move(text)) {}

protected:
    int_type underflow() override {
        // An exception from underflow makes the istream set badbit, and it is rethrown only if
        // badbit is in the stream's exceptions mask.
        if (pos_ == text_.size()) throw std::runtime_error("device failed");
        setg(&text_[pos_], &text_[pos_], &text_[pos_] + 1);
        ++pos_;
        return traits_type::to_int_type(text_[pos_ - 1]);
    }

private:
    std::string text_;
    std::size_t pos_ = 0;
};

TEST(read_pdb, stream_error_stops_like_getline) {
    // Three records, the last cut to 60 characters with no newline after it.
    const std::string text = atom_line("1") + "\n" + atom_line("2") + "\n" + atom_line("3").substr(0, 60);
    // Failing inside a line (which is dropped) and between lines.
    for (const std::string& cut : {text, text.substr(0, text.size() - 60)}) {
        failing_buffer fast_buffer(cut), slow_buffer(cut);
        std::istream fast(&fast_buffer), slow(&slow_buffer);
        const molecule m = read_pdb(fast);
        EXPECT_EQ(m.atoms.size(), 2u);
        EXPECT_TRUE(same_molecule(m, reference::read_pdb(slow)));
        EXPECT_TRUE(fast.bad());
        EXPECT_EQ(fast.rdstate(), slow.rdstate());
    }
    {
        failing_buffer fast_buffer(text), slow_buffer(text);
        std::istream fast(&fast_buffer), slow(&slow_buffer);
        // With badbit in the exceptions mask, the device error must reach the caller from both
        // readers.
        fast.exceptions(std::ios_base::badbit);
        slow.exceptions(std::ios_base::badbit);
        EXPECT_THROW((void)read_pdb(fast), std::runtime_error);
        EXPECT_THROW((void)reference::read_pdb(slow), std::runtime_error);
    }
}

// Random documents built from real-looking records with random damage:
// changed characters, cut lines, CR endings, NUL and high bytes, long lines
// across the reader's internal buffer boundaries.
class document_maker {
public:
    explicit document_maker(unsigned seed) : rng_(seed) {}

    // Builds a document of the given number of lines; cut_atom_chance controls how often ATOM and
    // HETATM lines are cut short, which is what can raise the format error, and long_line caps the
    // random padding.
    std::string make(std::size_t lines, double cut_atom_chance, std::size_t long_line = 0) {
        std::string doc;
        for (std::size_t i = 0; i < lines; ++i) {
            std::string line = record();
            damage(line);
            // Other records are cut 30% of the time, since a cut CONECT or MODEL never throws.
            if (chance(cut_atom_chance) || (line.rfind("ATOM", 0) != 0 && line.rfind("HETATM", 0) != 0 && chance(0.3)))
                line.resize(number(0, line.size()));
            // Rarely pads a line with up to long_line copies of one of 'x', blank, NUL or CR, to
            // cross buffer boundaries.
            if (long_line != 0 && chance(0.003)) line += std::string(number(1, long_line), "x \0\r"[number(0, 3)]);
            doc += line;
            if (chance(0.2)) doc += '\r';
            // Every line but the last ends with LF; the last does only half the time, to cover
            // unterminated final lines.
            if (i + 1 < lines || chance(0.5)) doc += '\n';
        }
        return doc;
    }

private:
    bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
    // Both bounds are inclusive.
    std::size_t number(std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_); }

    // The fixed form of -999 to 9999 fits eight columns, but the exponent form (for example
    // "-1.23e+03", nine characters) overflows and shifts the later fields.
    std::string coordinate() {
        const double v = std::uniform_real_distribution<double>(-999, 9999)(rng_);
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, chance(0.1) ? "%.2e" : "%.3f", v);
        return buffer;
    }

    // Seven in ten records are atoms with serials mostly 1-40, so serials are often reused and
    // CONECT partners often name real atoms; the fixed records include a bare MODEL, negative and
    // very large model numbers, and stray ENDMDL.
    std::string record() {
        switch (number(0, 9)) {
        case 0:
            return "CONECT" + pad_left(std::to_string(number(1, 40)), 5) + partners();
        case 1:
            return std::vector<std::string>{"TER",          "END",     "REMARK   2 RESOLUTION.", "MODEL        1",
                                            "MODEL        2", "MODEL", "ENDMDL", "ATOM", "CONECT", "MODEL   -3",
                                            "MODEL 2147483647"}[number(0, 10)];
        case 2:
            return atom_line("HETATM", std::to_string(number(1, 40)), "FE  ", 'Z', coordinate(), coordinate(), coordinate());
        default:
            return atom_line(chance(0.5) ? "ATOM" : "HETATM", serial(),
                             std::vector<std::string>{" CA ", " N  ", "FE  ", " H1 "}[number(0, 3)], "AB a0"[number(0, 4)],
                             coordinate(), coordinate(), coordinate());
        }
    }

    // One in ten serials is drawn from hybrid-36 and unreadable forms.
    std::string serial() {
        if (chance(0.9)) return std::to_string(number(1, 40));
        return std::vector<std::string>{"*****", "A0000", "A000Z", "a0000", "ZZZZZ", "A0!00"}[number(0, 5)];
    }

    std::string partners() {
        std::string s;
        // Up to six partner fields, more than the four the reader takes, with blank fields mixed
        // in.
        for (std::size_t k = number(0, 6); k > 0; --k) s += chance(0.2) ? "     " : pad_left(serial(), 5);
        return s;
    }

    // Three in ten lines get one to three characters replaced within the first 81 positions, using
    // separators, digits, exponent and sign characters, control characters, NUL and a high byte.
    void damage(std::string& line) {
        static const std::string alphabet = std::string(" 0123456789.-+eE\t\r\v\fAx") + '\0' + "\x9f";
        if (!chance(0.3)) return;
        for (std::size_t k = number(1, 3); k > 0 && !line.empty(); --k)
            line[number(0, std::min<std::size_t>(line.size() - 1, 80))] = alphabet[number(0, alphabet.size() - 1)];
    }

    // Seeded by the caller, so every run builds the same documents.
    std::mt19937 rng_;
};

// Compares every finding's count and first line, plus the plain counts and the CR-only flag.
bool same_report(const read_report& a, const read_report& b) {
    auto same = [](const report_count& x, const report_count& y) { return x.count == y.count && x.first_line == y.first_line; };
    return same(a.unreadable, b.unreadable) && same(a.numbered_on, b.numbered_on) &&
           same(a.bad_coordinates, b.bad_coordinates) && same(a.short_records, b.short_records) &&
           same(a.nul_in_coordinates, b.nul_in_coordinates) && a.reused_serials == b.reused_serials &&
           same(a.renumbered_models, b.renumbered_models) && same(a.unclosed_models, b.unclosed_models) &&
           same(a.stray_endmdl, b.stray_endmdl) && a.empty_models == b.empty_models &&
           a.cr_only_line_ends == b.cr_only_line_ends;
}

// The stream reader, the reader over memory and the literal definition.
void expect_same_outcome(const std::string& doc) {
    // Runs the stream reader, the reference reader and the memory reader on the same document, and
    // requires them either to throw together with one message or to agree on structure and report.
    std::istringstream fast(doc), slow(doc);
    structure a, b, c;
    read_report stream_report, text_report;
    std::string message, text_message;
    bool fast_threw = false, slow_threw = false, text_threw = false;
    try {
        a = read_pdb_models(fast, &stream_report);
    } catch (const pdb_format_error& e) {
        fast_threw = true;
        message = e.what();
    }
    try {
        b = reference::read_pdb_models(slow);
    } catch (const std::out_of_range&) {
        slow_threw = true;
    }
    try {
        c = read_pdb_models(std::string_view(doc), &text_report);
    } catch (const pdb_format_error& e) {
        text_threw = true;
        text_message = e.what();
    }
    ASSERT_EQ(fast_threw, slow_threw);
    ASSERT_EQ(text_threw, slow_threw);
    ASSERT_EQ(message, text_message);
    ASSERT_EQ(fast.rdstate(), slow.rdstate());
    if (fast_threw) {
        // Clears the state, since tellg on a failed stream returns -1.
        fast.clear();
        slow.clear();
        const auto at = static_cast<std::size_t>(slow.tellg());
        ASSERT_EQ(static_cast<std::size_t>(fast.tellg()), at);
        // The line number in the text is that of the line getline read last.
        std::size_t line = static_cast<std::size_t>(std::count(doc.begin(), doc.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
        if (at == 0 || doc[at - 1] != '\n') ++line;
        // rfind at position 0 checks that the message starts with the line prefix.
        ASSERT_EQ(message.rfind("line " + std::to_string(line) + ": ", 0), 0u) << message;
    } else {
        // The reference reader has no report, so the two reports are checked only against each
        // other.
        ASSERT_TRUE(same_structure(a, b));
        ASSERT_TRUE(same_structure(c, b));
        ASSERT_TRUE(same_report(stream_report, text_report));
    }
}

TEST(read_pdb, random_documents_match_the_definition) {
    document_maker maker(2024);
    for (int i = 0; i < 3000; ++i) {
        SCOPED_TRACE(i);
        // Odd documents cut 2% of atom lines and can throw; even ones never cut atoms, so they
        // exercise the full comparison path.
        ASSERT_NO_FATAL_FAILURE(expect_same_outcome(maker.make(20, i % 2 ? 0.02 : 0.0)));
    }
}

TEST(read_pdb, random_large_documents_match_the_definition) {
    document_maker maker(99);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        // Lines up to 300,000 characters cross the reader's buffer boundaries; every third
        // document cuts a few atom lines.
        ASSERT_NO_FATAL_FAILURE(expect_same_outcome(maker.make(4000, i % 3 == 2 ? 0.0005 : 0.0, 300000)));
    }
}

}  // namespace
}  // namespace kesp
