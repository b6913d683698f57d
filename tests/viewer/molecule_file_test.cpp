// How the viewer reads a file: the reason of each failure, worded for the
// caller to put the file's name before it, and the summary it reports; how
// it finds and keeps models.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "viewer/finished_models.hpp"
#include "viewer/molecule_file.hpp"

namespace kesp {
namespace {

// Each test gets an empty folder of its own in the temp directory, named from the run's random
// seed and the test's name. TearDown removes it.
class molecule_file_test : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("kesp_molecule_file_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever the same name already holds, so no file from elsewhere changes a result.
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Writes in binary mode so bytes such as a gzip header arrive unchanged. The unnamed stream
    // closes at the end of the statement, so the file is complete before it is read. Returns the
    // full path.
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
    const row rows[] = {
        {(folder / "missing.pdb").string(), "No such file or directory"},
        {folder.string(), "Is a directory"},
        {file("empty.pdb", ""), "holds no atoms"},
        {file("text.pdb", "HEADER    NOT A MOLECULE\nREMARK   1\n"), "holds no atoms"},
        {file("cut.pdb.gz", std::string("\x1f\x8b\x08\x00\x00\x00", 6)), "compressed data is truncated"},
        {file("short.pdb", atom + "ATOM      2  C   GLY\n"), "line 2: ATOM record ends before column 31"},
        {file("one.pdb", atom), ""},
    };
    // The path is streamed with a failure so the failing row can be told apart.
    for (const row& r : rows) EXPECT_EQ(reason(r.path), r.reason) << r.path;
}

TEST_F(molecule_file_test, a_stream_without_atoms_is_refused_too) {
    std::istringstream text("REMARK   1\nEND\n");
    // A stream with no ATOM or HETATM records is refused just as a file is.
    EXPECT_THROW(read_molecule_stream(text), std::runtime_error);
}

TEST_F(molecule_file_test, the_summary_counts_atoms_and_chains_read_and_tells_what_was_noticed) {
    const std::string text =
        "ATOM  *****  O   GLY     3       3.000   0.000   0.000\n"  // no serial before it to count on from
        "ATOM      1  C   GLY A   1       0.000   0.000   0.000\n"
        "ATOM      2  C   GLY A   1       1.000   0.000   0.000\n"
        "ATOM      3  O   GLY B   2       2.000   0.000   0.000\n"
        "ATOM      4  O   GLY     3       3.000   0.000   0.000\n"
        "CONECT    1    2\nCONECT    2    1    3\n";
    const molecule_read read = read_molecule_file(file("summary.pdb", text));
    const molecule_summary summary = summarize(read);
    EXPECT_EQ(summary.atoms, 4u);
    EXPECT_EQ(summary.chains, 3u);
    EXPECT_EQ(summary.notes, "1 record could not be read (first: line 1)");
}

TEST_F(molecule_file_test, the_summary_names_the_model_shown) {
    const std::string text =
        "MODEL        1\n"
        "ATOM      1  C   GLY A   1       0.000   0.000   0.000\n"
        "ENDMDL\nMODEL        5\n"
        "ATOM      1  C   GLY A   1       0.000   0.000   0.000\n"
        "ATOM      2  C   GLY B   1       1.000   0.000   0.000\n"
        "ENDMDL\nCONECT    1    2\n";
    const molecule_read read = read_molecule_file(file("models.pdb", text));
    // By default the first model is summarized: one atom, one chain, and model number 1 from its
    // MODEL record. Asking for index 1 reports that model's file number 5 with its two atoms and
    // two chains, and the note text passed in.
    EXPECT_EQ(summarize(read), (molecule_summary{1, 1, "", 1, 1, 2}));
    EXPECT_EQ(summarize(read.content, 1, "noted"), (molecule_summary{2, 2, "noted", 5, 2, 2}));
}

TEST(model_for_number, a_number_the_file_skips_steps_on_the_way_the_box_moved) {
    // The result is an index into this list, not a model number.
    const std::vector<std::int32_t> numbers = {1, 2, 5, 9, 0};  // file order
    struct row {
        std::int32_t wanted, previous;
        std::size_t index;
    };
    // A missing number is reached by stepping from previous towards wanted. From 2 up to 3 the
    // next number present is 5, at index 2. From 5 down to 4 it is 2, at index 1. Beyond every
    // number, the nearest one is taken: 10 gives 9 at index 3.
    const row rows[] = {
        {2, 1, 1}, {5, 2, 2},  {0, 1, 4},  // the number itself
        {3, 2, 2}, {4, 5, 1},             // up to 5, down to 2
        {10, 9, 3}, {-1, 0, 4},           // nothing beyond: the nearest
        {6, 1, 3},                        // a typed number, up from 1
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.previous) + " to " + std::to_string(r.wanted));
        EXPECT_EQ(model_for_number(numbers, r.wanted, r.previous), r.index);
    }
    // An empty list has no model to give.
    EXPECT_EQ(model_for_number({}, 1, 1), std::nullopt);
}

TEST(finished_models, keeps_the_latest_few_within_their_memory) {
    // Holds at most 3 entries and 100 bytes.
    finished_models<int> kept(3, 100);
    const auto keep = [&](std::size_t model, std::size_t bytes) {
        // Each value is its model's own number, so take can be checked to return the right one.
        kept.keep(model, std::make_unique<int>(static_cast<int>(model)), bytes);
    };
    keep(0, 30);
    keep(1, 30);
    keep(2, 30);
    EXPECT_EQ(kept.size(), 3u);
    keep(3, 30);  // four are too many: the oldest goes
    EXPECT_FALSE(kept.holds(0));
    EXPECT_EQ(kept.bytes(), 90u);
    // 90 + 50 = 140 is over 100. Dropping model 1 leaves 110, and dropping model 2 leaves 80.
    keep(4, 50);  // too much memory: the two oldest go
    EXPECT_FALSE(kept.holds(1));
    EXPECT_FALSE(kept.holds(2));
    EXPECT_TRUE(kept.holds(3));
    EXPECT_EQ(kept.bytes(), 80u);
    // 101 bytes exceeds the whole limit alone, so nothing is evicted to make room.
    keep(5, 101);  // alone too large: not kept, the others stay
    EXPECT_FALSE(kept.holds(5));
    EXPECT_EQ(kept.size(), 2u);

    const std::unique_ptr<int> taken = kept.take(3);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 3);
    EXPECT_FALSE(kept.holds(3));
    EXPECT_EQ(kept.bytes(), 50u);
    EXPECT_EQ(kept.take(3), nullptr);
    keep(4, 20);  // kept again: replaces its older entry
    EXPECT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept.bytes(), 20u);
    kept.clear();
    EXPECT_EQ(kept.size(), 0u);
    EXPECT_EQ(kept.bytes(), 0u);
}

}  // namespace
}  // namespace kesp
