/*
 * Tests for two image helpers and read_png. reduce_supersampled turns a bottom-up RGBA buffer into
 * a top-down RGB picture by averaging square blocks of pixels and rounding to the nearest value.
 * output_file writes to a temporary file in the target's folder, and only commit() makes the
 * target appear. Each output_file test works in its own mkdtemp folder and counts the entries
 * there, to show that no temporary or partial file stays behind. read_png reads the pictures back
 * and must refuse bytes that are no PNG.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <sys/stat.h>

#include "cli/image.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;

TEST(reduce_supersampled, averages_each_block_and_turns_rows_top_down) {
    // A 2x1 picture at factor 2: source is 4x2, rows bottom to top.
    // Bottom source row:  a a b b   Top source row: a c b b
    const std::uint8_t a[4] = {0, 100, 255, 255}, b[4] = {10, 20, 30, 0}, c[4] = {1, 101, 255, 7};
    std::vector<std::uint8_t> source;
    // Eight RGBA pixels of 4 bytes each: first the bottom source row a a b b, then the top row a c
    // b b.
    for (const std::uint8_t* px : {a, a, b, b, a, c, b, b}) source.insert(source.end(), px, px + 4);
    // The arguments are the output width 2, height 1 and factor 2. Alpha is dropped, so 2 pixels
    // give 6 bytes.
    rgb_image out = reduce_supersampled(source, 2, 1, 2);
    ASSERT_EQ(out.pixels.size(), 6u);
    // (0+0+0+1)/4 = 0.25 -> 0; (100*3+101)/4 = 100.25 -> 100; 255 stays.
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{0, 100, 255, 10, 20, 30}));

    // Rounds to nearest: (1+2+2+2)/4 = 1.75 -> 2.
    std::vector<std::uint8_t> half{1, 1, 1, 9, 2, 2, 2, 9, 2, 2, 2, 9, 2, 2, 2, 9};
    EXPECT_EQ(reduce_supersampled(half, 1, 1, 2).pixels, (std::vector<std::uint8_t>{2, 2, 2}));
}

TEST(reduce_supersampled, factor_one_only_flips) {
    std::vector<std::uint8_t> source{1, 2, 3, 255, 4, 5, 6, 255};  // bottom row first, 1x2
    rgb_image out = reduce_supersampled(source, 1, 2, 1);
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{4, 5, 6, 1, 2, 3}));
    // The same 8 bytes cannot fill a 1x2 picture at factor 2, which would need 2x4 source pixels,
    // so the size mismatch throws.
    EXPECT_THROW(reduce_supersampled(source, 1, 2, 2), std::invalid_argument);
}

class output_file_test : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place and creates the folder, so the pattern string
        // itself becomes the folder's path.
        std::string pattern = (fs::temp_directory_path() / "kesp-cli-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    // Counts the folder's direct entries. A test expects 1 where only its target should exist.
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    fs::path folder;
    // A 3x2 RGB picture of 18 bytes with distinct values, so a reordered or altered read-back is
    // caught.
    rgb_image picture{3, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
};

TEST_F(output_file_test, writes_a_png_that_reads_back_identically) {
    const std::string path = (folder / "out.png").string();
    {
        output_file out(path);
        // The temporary must be created in the target's own folder.
        EXPECT_EQ(fs::path(out.temporary_path()).parent_path(), folder);
        out.write(picture);
        EXPECT_FALSE(fs::exists(path)) << "visible before commit";
        out.commit();
    }
    // After commit and destruction, only the committed picture remains.
    EXPECT_EQ(entries(), 1u) << "the temporary stayed behind";
    rgb_image back = read_png(path);
    EXPECT_EQ(back.width, 3u);
    EXPECT_EQ(back.height, 2u);
    EXPECT_EQ(back.pixels, picture.pixels);
    // Not the temporary's private mode: others may read the picture as usual.
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The umask can only be read by setting it, so it is set to 0 and restored at once. The
    // picture's permissions must be 0666 less that mask.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(output_file_test, a_failed_run_leaves_an_existing_file_untouched) {
    const fs::path path = folder / "out.png";
    std::ofstream(path) << "previous";
    {
        // Without commit, destroying output_file must drop the temporary and leave 'previous' as
        // it was.
        output_file out(path.string());
        out.write(picture);
        // No commit: the run failed after writing.
    }
    EXPECT_EQ(entries(), 1u);
    std::ifstream in(path);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "previous");
}

TEST_F(output_file_test, unwritable_paths_fail_at_once_and_leave_nothing) {
    fs::create_directory(folder / "sub");
    // A path in a missing folder and a path that is itself a folder must both throw from the
    // constructor, before any write happens.
    for (const fs::path& bad : {folder / "missing" / "out.png", folder / "sub"}) {
        SCOPED_TRACE(bad.string());
        try {
            output_file out(bad.string());
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("cannot write '" + bad.string() + "'"), std::string::npos)
                << e.what();
        }
    }
    // Only sub remains, and it stays empty, so neither failed constructor left a temporary behind.
    EXPECT_EQ(entries(), 1u);
    EXPECT_TRUE(fs::is_empty(folder / "sub"));
}

TEST_F(output_file_test, read_png_refuses_a_file_that_is_no_png) {
    const fs::path path = folder / "not.png";
    std::ofstream(path) << "no picture here";
    // Any file that is not a PNG must throw, not yield a picture.
    EXPECT_THROW(read_png(path.string()), std::runtime_error);
}

}  // namespace
}  // namespace kesp
