// kesp-render --select and --list-atoms, through the program's run() as
// the command line calls it: no picture is drawn, so no GL is needed.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/render_pipeline.hpp"

namespace kesp {
namespace {

// Every test builds its input file paths under this directory, so KESP_CLI_TEST_DATA has to be
// defined when this file compiles.
const std::filesystem::path data_dir = KESP_CLI_TEST_DATA;

// What one call of run() gave back: its exit status and everything it wrote to standard output and
// standard error.
struct outcome {
    int status;
    std::string out, err;
};

// Calls run() the way the command line would, with an empty standard input, and collects both
// output streams whole so a test can compare them exactly.
outcome run_with(std::vector<std::string> args) {
    std::istringstream in;
    std::ostringstream out, err;
    const int status = run(args, in, out, err);
    return {status, out.str(), err.str()};
}

// Each row gives the exact standard output, one serial per line. A row with empty output still
// expects status 0 and nothing on standard error. For example, --select chain AA+BA and --chains
// AA,BA must give the same atoms: 3, 4, 7, 8 and 9.
TEST(list_atoms, prints_the_serials_that_would_be_drawn) {
    const std::string chains = (data_dir / "chains.cif").string(), wide = (data_dir / "hybrid36.pdb").string();
    struct row {
        std::vector<std::string> args;
        std::string out;
    };
    const row rows[] = {
        {{wide, "--list-atoms"}, "99998\n99999\n100000\n100001\n"},  // hybrid-36 serials in decimal
        {{wide, "--list-atoms", "--select", "name C*"}, "99999\n100000\n"},
        {{chains, "--list-atoms"}, "1\n2\n3\n4\n5\n6\n7\n8\n9\n"},
        {{chains, "--list-atoms", "--model", "2"}, "1\n2\n3\n"},
        {{chains, "--list-atoms", "--model", "2", "--select", "model 1"}, ""},  // empty: nothing, and success
        {{chains, "--list-atoms", "--select", "chain AA+BA"}, "3\n4\n7\n8\n9\n"},
        {{chains, "--list-atoms", "--chains", "AA,BA"}, "3\n4\n7\n8\n9\n"},
        {{chains, "--list-atoms", "--chains", "AB"}, "5\n6\n"},  // the chain named AB, not A and B
        {{chains, "--list-atoms", "--chains", "A,BA", "--hide", "water", "--select", "name CA"}, "2\n8\n"},
        // --chains first, then the selection, evaluated over the whole model.
        {{chains, "--list-atoms", "--chains", "BA", "--select", "all within 2 of chain AB"}, ""},
        {{chains, "--list-atoms", "--chains", "AA", "--select", "byres id 4"}, "3\n4\n"},
        {{chains, "--list-atoms", "--select", "sele"}, ""},
    };
    for (const row& r : rows) {
        // Each argument goes in brackets, so the trace of a failing row shows exactly which
        // arguments it had, even one with a space such as "name C*".
        std::string joined;
        for (const std::string& a : r.args) joined += " [" + a + "]";
        SCOPED_TRACE(joined);
        const outcome o = run_with(r.args);
        // Printing err with a failed check shows the program's own message when the status is not
        // 0.
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, r.out);
        EXPECT_EQ(o.err, "");
    }
}

// Expects status 2 for a bad selection or a bad combination of options, and 1 for a chain the file
// lacks. Each error message is compared exactly, including the file path.
TEST(list_atoms, refuses_bad_selections_and_chains) {
    const std::string chains = (data_dir / "chains.cif").string();
    struct row {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const row rows[] = {
        {{chains, "--list-atoms", "--select", "resi 10-"},
         2, "kesp-render: --select: resi 10-: a number expected at column 9\n"},
        {{chains, "--list-atoms", "--select", "chain A and site"},
         2, "kesp-render: --select: chain A and site: 'site' is no keyword and no selection's name at column 13\n"},
        {{chains, "--list-atoms", "-o", "x.png"}, 2, "kesp-render: --list-atoms draws no picture; leave out -o\n"},
        {{chains, "--list-atoms", "--list-bonds"}, 2, "kesp-render: --list-bonds and --list-atoms: give one of them\n"},
        {{chains, "--list-atoms", "--chains", "A,,B"}, 2, "kesp-render: --chains: an empty chain name in 'A,,B'\n"},
        {{chains, "--list-atoms", "--chains", "AC"},
         1, "kesp-render: --chains: '" + chains + "' has no chain 'AC'; its chains are 'A', 'AA', 'AB', 'BA'\n"},
    };
    for (const row& r : rows) {
        std::string joined;
        for (const std::string& a : r.args) joined += " [" + a + "]";
        SCOPED_TRACE(joined);
        const outcome o = run_with(r.args);
        EXPECT_EQ(o.status, r.status);
        // None of these rows may print any serials before their error.
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, r.err);
    }
}

}  // namespace
}  // namespace kesp
