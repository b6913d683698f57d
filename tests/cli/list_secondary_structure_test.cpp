// kesp-render --list-secondary-structure: what it prints, and that the
// model, --hide and --chains are applied first. No GL is needed.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/render_pipeline.hpp"

namespace kesp {
namespace {

// Residue 51, 52 and 52A of a blank chain, a HETATM amino acid 53, a water
// and chain B residue 7; a HELIX record over 52 to 53 and a SHEET over B 7.
// Model 2 holds residue 51 alone.
constexpr const char* small_file =
    "HELIX    1   1 ALA     52  MSE     53  1                                3\n"
    "SHEET    1   A 1 ALA B   7  ALA B   7  0\n"
    "MODEL        1\n"
    "ATOM      1  N   ALA    51       0.000   0.000   0.000  1.00  0.00           N\n"
    "ATOM      2  CA  ALA    51       1.200   0.000   0.000  1.00  0.00           C\n"
    "ATOM      3  C   ALA    51       2.470   0.000   0.000  1.00  0.00           C\n"
    "ATOM      4  O   ALA    51       2.470   1.200   0.000  1.00  0.00           O\n"
    "ATOM      5  N  AGLY    52       3.800   0.000   0.000  0.50  0.00           N\n"
    "ATOM      6  N  BGLY    52       3.700   0.000   0.000  0.50  0.00           N\n"
    "ATOM      7  CA  GLY    52       5.000   0.000   0.000  1.00  0.00           C\n"
    "ATOM      8  C   GLY    52       6.270   0.000   0.000  1.00  0.00           C\n"
    "ATOM      9  O   GLY    52       6.270   1.200   0.000  1.00  0.00           O\n"
    "ATOM     10  N   SER    52A      7.600   0.000   0.000  1.00  0.00           N\n"
    "ATOM     11  CA  SER    52A      8.800   0.000   0.000  1.00  0.00           C\n"
    "ATOM     12  C   SER    52A     10.070   0.000   0.000  1.00  0.00           C\n"
    "ATOM     13  O   SER    52A     10.070   1.200   0.000  1.00  0.00           O\n"
    "HETATM   14  N   MSE    53      11.400   0.000   0.000  1.00  0.00           N\n"
    "HETATM   15  CA  MSE    53      12.600   0.000   0.000  1.00  0.00           C\n"
    "HETATM   16  C   MSE    53      13.870   0.000   0.000  1.00  0.00           C\n"
    "HETATM   17  O   MSE    53      13.870   1.200   0.000  1.00  0.00           O\n"
    "HETATM   18  O   HOH    54      20.000  20.000  20.000  1.00  0.00           O\n"
    "ATOM     19  N   ALA B   7      30.000   0.000   0.000  1.00  0.00           N\n"
    "ATOM     20  CA  ALA B   7      31.200   0.000   0.000  1.00  0.00           C\n"
    "ATOM     21  C   ALA B   7      32.470   0.000   0.000  1.00  0.00           C\n"
    "ATOM     22  O   ALA B   7      32.470   1.200   0.000  1.00  0.00           O\n"
    "ENDMDL\n"
    "MODEL        2\n"
    "ATOM      1  N   ALA    51       0.000   0.000   0.000  1.00  0.00           N\n"
    "ATOM      2  CA  ALA    51       1.200   0.000   0.000  1.00  0.00           C\n"
    "ATOM      3  C   ALA    51       2.470   0.000   0.000  1.00  0.00           C\n"
    "ATOM      4  O   ALA    51       2.470   1.200   0.000  1.00  0.00           O\n"
    "ENDMDL\n";

// The result of one call to run: its exit status and the full text it wrote to each stream. The
// status starts at -1, which no test expects, so it only matches once run has set it.
struct outcome {
    int status = -1;
    std::string out, err;
};

// Puts "-" and --list-secondary-structure in front of the case's own arguments, so every case
// reads small_file through an in-memory standard input and needs no file or GL context. Each call
// builds its own stream, so no run sees another's read position.
outcome run_listing(std::vector<std::string> args) {
    args.insert(args.begin(), {"-", "--list-secondary-structure"});
    std::istringstream in(small_file);
    std::ostringstream out, err;
    outcome o;
    // run takes the stream as standard input and writes to the two string streams, which are read
    // whole only after it returns.
    o.status = run(args, in, out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

// Each printed line holds the chain, the residue number with any insertion code, the residue name
// and one structure letter, separated by tabs; the blank chain leaves the line starting with a
// tab. The water is never listed, while the HETATM MSE is. By default the letters come from the
// file's records: 52, 52A and 53 lie in HELIX 52..53 and print H, 51 prints '-', and B 7 prints E.
TEST(list_secondary_structure, prints_one_residue_a_line) {
    struct listing_case {
        std::vector<std::string> args;
        std::string out;
    };
    // --hide hetero drops MSE 53, so the helix keeps only 52 and 52A. --chains B leaves one line.
    // Model 2 holds residue 51 alone, which no record covers, so it prints '-'.
    const listing_case cases[] = {
        {{}, "\t51\tALA\t-\n\t52\tGLY\tH\n\t52A\tSER\tH\n\t53\tMSE\tH\nB\t7\tALA\tE\n"},
        // Four residues on a line: no hydrogen bond, no bend.
        {{"--dssp"}, "\t51\tALA\t-\n\t52\tGLY\t-\n\t52A\tSER\t-\n\t53\tMSE\t-\nB\t7\tALA\t-\n"},
        {{"--hide", "hetero"}, "\t51\tALA\t-\n\t52\tGLY\tH\n\t52A\tSER\tH\nB\t7\tALA\tE\n"},
        {{"--chains", "B"}, "B\t7\tALA\tE\n"},
        {{"--model", "2"}, "\t51\tALA\t-\n"},
    };
    for (const listing_case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += " " + a;
        // The trace is the case's arguments joined with spaces, empty for the default case, so a
        // failure names its case.
        SCOPED_TRACE(joined);
        const outcome o = run_listing(c.args);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.err, "");
    }
}

// A missing model ends with status 1 and lists the models the input does hold. A line the listing
// refuses, such as one with -o, ends with status 2.
TEST(list_secondary_structure, errors_are_one_line) {
    outcome o = run_listing({"--model", "3"});
    EXPECT_EQ(o.status, 1);
    // The input is called "standard input" because run_listing always passes "-".
    EXPECT_EQ(o.err, "kesp-render: standard input has no model 3; its models are 1 and 2\n");
    EXPECT_EQ(o.out, "");
    o = run_listing({"-o", "x.png"});
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "kesp-render: --list-secondary-structure draws no picture; leave out -o\n");
}

}  // namespace
}  // namespace kesp
