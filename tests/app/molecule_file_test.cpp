// How the viewer reads a file: the reason of each failure, worded for the
// caller to put the file's name before it, and the summary it reports.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "viewer/molecule_file.hpp"

namespace kesp {
namespace {

class molecule_file_test : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the run's random seed and the test's name, so tests and runs going
        // on side by side do not share a folder; anything an earlier run left there is removed
        // before the folder is made afresh.
        folder = std::filesystem::temp_directory_path() /
                 ("kesp_molecule_file_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Writes the text in binary mode so every byte, the compressed ones included, lands unchanged,
    // and returns the full path for read_molecule_file.
    std::string file(const std::string& name, const std::string& text) {
        const std::filesystem::path path = folder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // The reason read_molecule_file gives, or "" when it reads a molecule.
    std::string reason(const std::string& path) {
        try {
            read_molecule_file(path);
            return "";
        } catch (const std::runtime_error& e) {
            return e.what();
        }
    }

    std::filesystem::path folder;
};

TEST_F(molecule_file_test, each_failure_gives_the_reason_alone) {
    const std::string atom = "ATOM      1  C   GLY A   1       0.000   0.000   0.000\n";
    struct row {
        std::string path;
        std::string reason;
    };
    // Each row pairs a path with the exact reason expected, without the file's name in front; the
    // first two reasons are the system's error text for a missing path and for a folder, and the
    // last row holds one readable atom and so expects no reason at all.
    const row rows[] = {
        {(folder / "missing.pdb").string(), "No such file or directory"},
        {folder.string(), "Is a directory"},
        {file("empty.pdb", ""), "holds no atoms"},
        {file("text.pdb", "HEADER    NOT A MOLECULE\nREMARK   1\n"), "holds no atoms"},
        {file("cut.pdb.gz", std::string("\x1f\x8b\x08\x00\x00\x00", 6)), "compressed data is truncated"},
        {file("short.pdb", atom + "ATOM      2  C   GLY\n"), "line 2: ATOM record ends before column 31"},
        {file("one.pdb", atom), ""},
    };
    // Streaming the path after a failed check tells which row broke.
    for (const row& r : rows) EXPECT_EQ(reason(r.path), r.reason) << r.path;
}

// The stream reader keeps the same rule as the file reader: records without a single atom are an
// error, not an empty molecule.
TEST_F(molecule_file_test, a_stream_without_atoms_is_refused_too) {
    std::istringstream text("REMARK   1\nEND\n");
    EXPECT_THROW(read_molecule_stream(text), std::runtime_error);
}

TEST_F(molecule_file_test, the_summary_counts_chains_and_listed_bonds_and_tells_what_was_noticed) {
    const std::string text =
        "ATOM  *****  O   GLY     3       3.000   0.000   0.000\n"  // no serial before it to count on from
        "ATOM      1  C   GLY A   1       0.000   0.000   0.000\n"
        "ATOM      2  C   GLY A   1       1.000   0.000   0.000\n"
        "ATOM      3  O   GLY B   2       2.000   0.000   0.000\n"
        "ATOM      4  O   GLY     3       3.000   0.000   0.000\n"
        // CONECT lists a bond from both ends; each record counts.
        "CONECT    1    2\nCONECT    2    1    3\n";
    // Five ATOM lines, the first unreadable, leave 4 atoms in chains A, B and blank, so 3 chains;
    // the CONECT records list 1 and then 2 partners, so 3 bonds; the one skipped record is
    // reported by its line, 1.
    const molecule_read read = read_molecule_file(file("summary.pdb", text));
    const molecule_summary summary = summarize(read);
    EXPECT_EQ(summary.atoms, 4u);
    EXPECT_EQ(summary.chains, 3u);
    EXPECT_EQ(summary.bonds, 3u);
    EXPECT_EQ(summary.notes, "1 record could not be read (first: line 1)");
}

}  // namespace
}  // namespace kesp
