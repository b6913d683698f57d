// The secondary structure a file states: PDB HELIX and SHEET records,
// mmCIF _struct_conf and _struct_sheet_range rows, and the records the
// readers leave out.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "molecule/mmcif_reader.hpp"
#include "molecule/pdb_reader.hpp"

namespace kesp {
namespace {

// Builds a HELIX line in fixed columns: first chain at 20, first number right-justified in 22 to
// 25, its insertion code at 26, last chain at 32, number in 34 to 37, insertion code at 38 and the
// two-character class in 39 and 40.
std::string helix(char chain, const char* first, char first_code, char last_chain, const char* last, char last_code,
                  const char* helix_class) {
    char line[96];
    std::snprintf(line, sizeof line, "HELIX    1   1 ALA %c %4s%c ALA %c %4s%c%2s                                   7",
                  chain, first, first_code, last_chain, last, last_code, helix_class);
    return line;
}

// SHEET places the first end's chain at 22, number in 23 to 26 and insertion code at 27; the last
// end uses 33, 34 to 37 and 38, with no class.
std::string sheet(char chain, const char* first, char first_code, char last_chain, const char* last, char last_code) {
    char line[96];
    std::snprintf(line, sizeof line, "SHEET    1   A 2 ALA %c%4s%c ALA %c%4s%c 0", chain, first, first_code, last_chain,
                  last, last_code);
    return line;
}

// left_out and first_line are compared with the read report; their zero defaults mean nothing is
// expected to be left out.
struct range_case {
    const char* name;
    std::string text;
    std::vector<ss_range> ranges;  // read, in file order
    std::size_t left_out = 0;      // counted in the report
    std::size_t first_line = 0;
};

// "H A 4 - A 10": code, then chain, number and insertion code of both ends.
std::string spelled(const ss_range& r) {
    auto end = [](const residue_id& id) {
        return std::string(id.chain.view()) + " " + std::to_string(id.number) +
               (id.insertion_code == ' ' ? std::string() : std::string(1, id.insertion_code));
    };
    return std::string(1, static_cast<char>(r.code)) + " " + end(r.first) + " - " + end(r.last);
}

// Compares the ranges as text, so a failure prints readable ends, then checks the leaving-out
// count and the line it names first.
void expect_ranges(const structure& s, const read_report& report, const range_case& c) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got, expected;
    for (const ss_range& r : s.secondary_structure) got.push_back(spelled(r));
    for (const ss_range& r : c.ranges) expected.push_back(spelled(r));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(report.secondary_structure.count, c.left_out);
    EXPECT_EQ(report.secondary_structure.first_line, c.first_line);
}

ss_range range(ss_code code, residue_id first, residue_id last) { return {code, first, last}; }

TEST(secondary_structure_records, pdb_helix_and_sheet_records) {
    using enum ss_code;
    const range_case cases[] = {
        {"helix classes",
         helix('A', "4", ' ', 'A', "10", ' ', " 1") + "\n" + helix('A', "12", ' ', 'A', "14", ' ', " 5") + "\n" +
             helix('A', "20", ' ', 'A', "24", ' ', " 3") + "\n" + helix('A', "30", ' ', 'A', "35", ' ', " 2") + "\n",
         {range(alpha_helix, {"A", 4, ' '}, {"A", 10, ' '}), range(helix_3_10, {"A", 12, ' '}, {"A", 14, ' '}),
          range(pi_helix, {"A", 20, ' '}, {"A", 24, ' '}), range(alpha_helix, {"A", 30, ' '}, {"A", 35, ' '})}},
        {"helix without a class, cut after column 38",
         helix('B', "-3", 'A', 'B', "5", 'C', "").substr(0, 38) + "\n",
         {range(alpha_helix, {"B", -3, 'A'}, {"B", 5, 'C'})}},
        {"sheet with a blank chain and a hybrid-36 number",
         sheet(' ', "16", ' ', ' ', "18", ' ') + "\n" + sheet('C', "9999", ' ', 'C', "A000", 'B') + "\n",
         {range(strand, {" ", 16, ' '}, {" ", 18, ' '}), range(strand, {"C", 9999, ' '}, {"C", 10000, 'B'})}},
        {"malformed records are left out and counted",
         "HEADER    X\n" + helix('A', "4", ' ', 'A', "10", ' ', " 1").substr(0, 37) + "\n" +
             helix('A', "    ", ' ', 'A', "10", ' ', " 1") + "\n" + helix('A', "4", ' ', 'B', "10", ' ', " 1") + "\n" +
             sheet('A', "x", ' ', 'A', "3", ' ') + "\nSHEET    2\n" + sheet('A', "1", ' ', 'A', "3", ' ') + "\n",
         {range(strand, {"A", 1, ' '}, {"A", 3, ' '})},
         5,
         2},
    };
    for (const range_case& c : cases) {
        read_report report;
        const structure s = read_pdb_models(c.text, &report);
        expect_ranges(s, report, c);
    }
    // Reading them changes nothing else.
    read_report report;
    // Records of this kind alone give no models, and well-formed ones leave the report empty.
    EXPECT_TRUE(read_pdb_models(cases[0].text, &report).models.empty());
    EXPECT_TRUE(report.empty());
    read_pdb_models(cases[3].text, &report);
    EXPECT_EQ(report_text(report), "5 secondary-structure records were left out (first: line 2)");
}

// Thirteen columns, so each row carries label and author ids for both ends; the expected ranges
// take author chain and number where present, as P 4 to P 10 from the first row, and fall back to
// label ids when author fields are '.', as in HELX_P4.
constexpr const char* conf_header =
    "loop_\n_struct_conf.conf_type_id\n_struct_conf.id\n_struct_conf.beg_label_asym_id\n"
    "_struct_conf.beg_label_seq_id\n_struct_conf.beg_auth_asym_id\n_struct_conf.beg_auth_seq_id\n"
    "_struct_conf.pdbx_beg_PDB_ins_code\n_struct_conf.end_label_asym_id\n_struct_conf.end_label_seq_id\n"
    "_struct_conf.end_auth_asym_id\n_struct_conf.end_auth_seq_id\n_struct_conf.pdbx_end_PDB_ins_code\n"
    "_struct_conf.pdbx_PDB_helix_class\n";

// Ten columns: sheet and strand ids, then label and author chain and number for each end, with no
// insertion codes.
constexpr const char* sheet_header =
    "loop_\n_struct_sheet_range.sheet_id\n_struct_sheet_range.id\n_struct_sheet_range.beg_label_asym_id\n"
    "_struct_sheet_range.beg_label_seq_id\n_struct_sheet_range.beg_auth_asym_id\n"
    "_struct_sheet_range.beg_auth_seq_id\n_struct_sheet_range.end_label_asym_id\n"
    "_struct_sheet_range.end_label_seq_id\n_struct_sheet_range.end_auth_asym_id\n"
    "_struct_sheet_range.end_auth_seq_id\n";

TEST(secondary_structure_records, mmcif_struct_conf_and_sheet_ranges) {
    using enum ss_code;
    // HELX_RH_3T_P and HELX_RH_PI_P give 3-10 and pi helices by type alone, turn and polyproline
    // rows give no range and are not counted as left out, and a '?' or '.' class leaves HELX_P as
    // alpha. The second case states one _struct_conf row as key-value pairs outside a loop, and it
    // is expected after the sheet ranges, in file order.
    const range_case cases[] = {
        {"helices by type and class, auth before label",
         std::string("data_x\n") + conf_header +
             "HELX_P HELX_P1 A 1 P 4 ? A 7 P 10 ? 1\n"
             "HELX_P HELX_P2 A 9 P 12 A A 11 P 14 ? 5\n"
             "HELX_P HELX_P3 A 20 P 20 ? A 24 P 24 ? 3\n"
             "HELX_RH_3T_P HELX_RH_3T_P1 A 30 P 30 ? A 32 P 32 ? ?\n"
             "HELX_RH_PI_P HELX_RH_PI_P1 A 40 P 40 ? A 44 P 44 ? ?\n"
             "TURN_TY1_P TURN_TY1_P1 A 50 P 50 ? A 51 P 51 ? ?\n"
             "HELX_LH_PP_P HELX_LH_PP_P1 A 52 P 52 ? A 53 P 53 ? ?\n"
             "HELX_P HELX_P4 B 3 . . ? B 9 . . ? .\n",
         {range(alpha_helix, {"P", 4, ' '}, {"P", 10, ' '}), range(helix_3_10, {"P", 12, 'A'}, {"P", 14, ' '}),
          range(pi_helix, {"P", 20, ' '}, {"P", 24, ' '}), range(helix_3_10, {"P", 30, ' '}, {"P", 32, ' '}),
          range(pi_helix, {"P", 40, ' '}, {"P", 44, ' '}), range(alpha_helix, {"B", 3, ' '}, {"B", 9, ' '})}},
        {"sheet ranges, and pairs",
         std::string("data_x\n") + sheet_header +
             "A 1 A 2 P 2 A 7 P 7\nA 2 A 12 P 12 A 16 P 16\n"
             "_struct_conf.conf_type_id HELX_P\n_struct_conf.beg_auth_asym_id Q\n_struct_conf.beg_auth_seq_id 5\n"
             "_struct_conf.end_auth_asym_id Q\n_struct_conf.end_auth_seq_id 8\n",
         {range(strand, {"P", 2, ' '}, {"P", 7, ' '}), range(strand, {"P", 12, ' '}, {"P", 16, ' '}),
          range(alpha_helix, {"Q", 5, ' '}, {"Q", 8, ' '})}},
        {"malformed rows are left out and counted",
         std::string("data_x\n") + conf_header +
             "HELX_P HELX_P1 A ? A ? ? A 7 P 10 ? 1\n"      // line 16: no first number
             "HELX_P HELX_P2 A 1 P 1 ? B 7 Q 10 ? 1\n" +  // two chains
             sheet_header + "A 1 A 2 P 2 A x P y\n",
         {},
         3,
         16},
        {"only the first data block",
         std::string("data_x\n_cell.length_a 1\ndata_y\n") + sheet_header + "A 1 A 2 P 2 A 7 P 7\n",
         {}},
    };
    for (const range_case& c : cases) {
        read_report report;
        const structure s = read_mmcif_models(c.text, &report);
        expect_ranges(s, report, c);
    }
}

}  // namespace
}  // namespace kesp
