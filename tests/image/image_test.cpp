/*
 * Tests for two picture helpers and some file checks. reduce_supersampled averages square blocks
 * of four-byte samples into three-byte pixels and reverses the row order. output_file writes a PNG
 * into a temporary beside the final target, and the result appears under its name only after
 * commit. The fixture makes a fresh folder for each test and removes it afterwards. entries()
 * counts what is left in that folder, so each test can show that no temporary stayed behind. The
 * expectations cover links followed to their target, FIFOs and character devices written in place,
 * other special files refused, permission bits kept, the longest legal names, and the behaviour of
 * check_png_name, same_file and read_png.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include "image/image.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;

TEST(reduce_supersampled, averages_each_block_and_turns_rows_top_down) {
    // A 2x1 picture at factor 2: source is 4x2, rows bottom to top.
    // Bottom source row:  a a b b   Top source row: a c b b
    const std::uint8_t a[4] = {0, 100, 255, 255}, b[4] = {10, 20, 30, 0}, c[4] = {1, 101, 255, 7};
    // Each sample is four bytes, pushed in the order listed. At factor 2 each output pixel
    // averages a 2x2 block: one pair from the bottom row and one from the top row.
    std::vector<std::uint8_t> source;
    for (const std::uint8_t* px : {a, a, b, b, a, c, b, b}) source.insert(source.end(), px, px + 4);
    rgb_image out = reduce_supersampled(source, 2, 1, 2);
    // Two pixels of three bytes each make 6 bytes, so the fourth byte of every sample is dropped.
    ASSERT_EQ(out.pixels.size(), 6u);
    // (0+0+0+1)/4 = 0.25 -> 0; (100*3+101)/4 = 100.25 -> 100; 255 stays.
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{0, 100, 255, 10, 20, 30}));

    // Rounds to nearest: (1+2+2+2)/4 = 1.75 -> 2.
    std::vector<std::uint8_t> half{1, 1, 1, 9, 2, 2, 2, 9, 2, 2, 2, 9, 2, 2, 2, 9};
    // A 1x1 picture at factor 2 reads four samples. Their fourth byte, 9, never shows in the
    // result; only the first three channels are averaged.
    EXPECT_EQ(reduce_supersampled(half, 1, 1, 2).pixels, (std::vector<std::uint8_t>{2, 2, 2}));
}

TEST(reduce_supersampled, factor_one_only_flips) {
    // At factor 1 each output pixel is one sample, so the only changes are the reversed rows and
    // the dropped fourth byte.
    std::vector<std::uint8_t> source{1, 2, 3, 255, 4, 5, 6, 255};  // bottom row first, 1x2
    rgb_image out = reduce_supersampled(source, 1, 2, 1);
    EXPECT_EQ(out.pixels, (std::vector<std::uint8_t>{4, 5, 6, 1, 2, 3}));
    // A 1x2 picture at factor 2 would need 2x4 samples, but only two samples are given, and the
    // call must throw invalid_argument.
    EXPECT_THROW(reduce_supersampled(source, 1, 2, 2), std::invalid_argument);
}

class output_file_test : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, which is why the string's own buffer is
        // passed and then kept as the folder.
        std::string pattern = (fs::temp_directory_path() / "kesp-cli-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    // remove_all also takes away links, FIFOs, sockets and device nodes that a test left in the
    // folder.
    void TearDown() override { fs::remove_all(folder); }

    std::size_t entries() const {
        // Counts only the folder's direct entries, so a leftover temporary beside the output shows
        // as one entry more than expected.
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // The normal sequence is construct, write, commit. Commit is the step that makes the picture
    // appear under its name.
    void write_picture(const fs::path& path) {
        output_file out(path.string());
        out.write(picture);
        out.commit();
    }

    // Returns the message of a runtime_error thrown anywhere in that sequence, or an empty string
    // on success, so tests can compare exact texts or search them.
    std::string error_writing(const fs::path& path) {
        try {
            write_picture(path);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "";
    }

    // Device nodes need root (and a container that allows them).
    void make_node(const fs::path& path, mode_t type, unsigned major, unsigned minor) {
        // GTEST_SKIP inside a helper only returns from the helper. The calling test must check
        // IsSkipped() and return by itself.
        if (geteuid() != 0) GTEST_SKIP() << "device nodes need root";
        if (mknod(path.c_str(), type | 0666, makedev(major, minor)) != 0)
            GTEST_SKIP() << "mknod refused: " << std::strerror(errno);
        // A character node can exist and still fail to open, for example on a nodev mount. Opening
        // it once here turns that into a skip rather than a failure of the code under test.
        if (type == S_IFCHR) {
            const int fd = open(path.c_str(), O_WRONLY);
            if (fd < 0) GTEST_SKIP() << "device nodes do not open here (a nodev mount?): " << std::strerror(errno);
            close(fd);
        }
    }

    fs::path folder;
    // 3 wide and 2 high, with three bytes per pixel: 18 bytes, row by row.
    rgb_image picture{3, 2, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 4, 5, 6, 7, 8, 9}};
};

TEST_F(output_file_test, writes_a_png_that_reads_back_identically) {
    const std::string path = (folder / "out.png").string();
    {
        output_file out(path);
        // The temporary must sit in the output's own folder, the place where the final name
        // appears.
        EXPECT_EQ(fs::path(out.temporary_path()).parent_path(), folder);
        out.write(picture);
        EXPECT_FALSE(fs::exists(path)) << "visible before commit";
        out.commit();
    }
    // A single entry means only out.png is left, so the temporary did not outlive commit and
    // destruction.
    EXPECT_EQ(entries(), 1u) << "the temporary stayed behind";
    rgb_image back = read_png(path);
    EXPECT_EQ(back.width, 3u);
    EXPECT_EQ(back.height, 2u);
    EXPECT_EQ(back.pixels, picture.pixels);
    // Not the temporary's private mode: others may read the picture as usual.
    struct stat st{};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // umask can only be read by setting it, so it is set to 0 and restored at once. For example, a
    // mask of 022 makes the expected mode 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
}

TEST_F(output_file_test, a_failed_run_leaves_an_existing_file_untouched) {
    const fs::path path = folder / "out.png";
    std::ofstream(path) << "previous";
    {
        output_file out(path.string());
        // The object is destroyed without commit, so the temporary must be discarded and the old
        // content kept.
        out.write(picture);
        // No commit: the run failed after writing.
    }
    // Only the original out.png remains, so the discarded temporary was deleted as well.
    EXPECT_EQ(entries(), 1u);
    std::ifstream in(path);
    std::string content;
    in >> content;
    EXPECT_EQ(content, "previous");
}

TEST_F(output_file_test, unwritable_paths_fail_at_once_and_leave_nothing) {
    fs::create_directory(folder / "sub");
    // There are two kinds of bad path: a parent folder that does not exist, and a name that is a
    // directory. Both must throw from the constructor, before anything is written.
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
    // The only entry is sub, and sub stays empty, so neither bad path left a temporary behind.
    EXPECT_EQ(entries(), 1u);
    EXPECT_TRUE(fs::is_empty(folder / "sub"));
}

TEST_F(output_file_test, a_replaced_file_keeps_its_mode) {
    // Each round replaces the same out.png after changing its mode, so every mode is checked on a
    // replacement and not on a freshly created file.
    for (const fs::perms mode : {fs::perms(0600), fs::perms(0640), fs::perms(0755)}) {
        const fs::path path = folder / "out.png";
        std::ofstream(path) << "previous";
        fs::permissions(path, mode);
        write_picture(path);
        EXPECT_EQ(fs::status(path).permissions(), mode);
        EXPECT_EQ(read_png(path.string()).pixels, picture.pixels);
    }
}

TEST_F(output_file_test, names_up_to_the_longest_legal_one_work) {
    // The longest file name the folder's file system accepts. Names of 250 characters and of
    // exactly that limit must both work.
    const long limit = pathconf(folder.c_str(), _PC_NAME_MAX);
    ASSERT_GT(limit, 8);
    for (const std::size_t length : {std::size_t(250), std::size_t(limit)}) {
        SCOPED_TRACE(length);
        // length - 4 leaves room for ".png", so the file name is exactly length characters long.
        const fs::path path = folder / (std::string(length - 4, 'a') + ".png");
        {
            output_file out(path.string());
            // The temporary's name must also fit within the limit. When the target name already
            // has the full length, a name longer than the target would be refused.
            EXPECT_LE(fs::path(out.temporary_path()).filename().string().size(), std::size_t(limit));
            out.write(picture);
            out.commit();
        }
        EXPECT_EQ(read_png(path.string()).pixels, picture.pixels);
        fs::remove(path);
    }
    // Each file was removed in the loop, so zero entries shows that no temporary was left for
    // either length.
    EXPECT_EQ(entries(), 0u);
}

TEST_F(output_file_test, a_symlink_is_written_through_to_its_target) {
    // chain.png -> link.png -> pictures/target.png, relative links.
    fs::create_directory(folder / "pictures");
    const fs::path target = folder / "pictures" / "target.png";
    std::ofstream(target) << "previous";
    fs::permissions(target, fs::perms(0640));
    fs::create_symlink("pictures/target.png", folder / "link.png");
    fs::create_symlink("link.png", folder / "chain.png");
    {
        output_file out((folder / "chain.png").string());
        // Both links are followed to the final file, so the temporary lands in pictures, beside
        // the file that actually gets replaced.
        EXPECT_EQ(fs::path(out.temporary_path()).parent_path(), folder / "pictures") << "not atomic in the target's folder";
        out.write(picture);
        out.commit();
    }
    // The links stay links with their old relative contents. Only the target gets the new bytes,
    // and it keeps its 0640 mode.
    EXPECT_TRUE(fs::is_symlink(folder / "chain.png"));
    EXPECT_EQ(fs::read_symlink(folder / "link.png"), "pictures/target.png");
    EXPECT_EQ(read_png(target.string()).pixels, picture.pixels);
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));

    // A link to a file not there yet creates it.
    fs::create_symlink("pictures/new.png", folder / "dangling.png");
    // dangling.png points at pictures/new.png, which does not exist yet. Writing through the link
    // must create that file.
    write_picture(folder / "dangling.png");
    EXPECT_TRUE(fs::is_symlink(folder / "dangling.png"));
    EXPECT_EQ(read_png((folder / "pictures" / "new.png").string()).pixels, picture.pixels);
    // target.png and new.png are the only entries, so no temporary was left in pictures.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "pictures"), fs::directory_iterator()), 2);
}

TEST_F(output_file_test, a_fifo_is_written_directly) {
    const fs::path path = folder / "pipe.png";
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // A reader that never blocks: the small picture fits the pipe's buffer,
    // and a writer that never came reads as nothing.
    const int reader = open(path.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        output_file out(path.string());
        // An empty temporary path means no temporary is used, and the bytes go straight into the
        // FIFO.
        EXPECT_EQ(out.temporary_path(), "");
        out.write(picture);
        out.commit();
    }
    std::string received;
    char buffer[4096];
    // Reads until read returns 0 (no writer and nothing buffered) or -1. The writer is gone by
    // now, so everything buffered is the whole output.
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, std::size_t(n));
    close(reader);
    const std::vector<std::uint8_t> expected = encode_png(picture);
    // The received bytes must equal encode_png of the same picture: writing into a FIFO adds
    // nothing and drops nothing.
    EXPECT_EQ(received, std::string(expected.begin(), expected.end()));
    EXPECT_TRUE(fs::is_fifo(path));
    // The FIFO is still a FIFO and still the only entry, so no regular file took its place.
    EXPECT_EQ(entries(), 1u);
}

TEST_F(output_file_test, a_character_device_is_written_directly) {
    const fs::path path = folder / "null.png";
    make_node(path, S_IFCHR, 1, 3);  // the null device
    // make_node may have skipped. Its skip only left the helper, so the test must stop here.
    if (IsSkipped()) return;
    write_picture(path);
    EXPECT_TRUE(fs::is_character_file(path)) << "the node was replaced";
    EXPECT_EQ(entries(), 1u);
}

TEST_F(output_file_test, a_failed_write_names_the_reason_and_keeps_the_link) {
    // The full device takes nothing; through a link, as -o /dev/full would be.
    fs::create_symlink("/dev/full", folder / "full.png");
    // The expected message names the path as given, the link and not /dev/full. It is followed by
    // the strerror text for ENOSPC, the error the full device reports on every write.
    EXPECT_EQ(error_writing(folder / "full.png"),
              "cannot write '" + (folder / "full.png").string() + "': " + std::strerror(ENOSPC));
    // The link still points at /dev/full, so no temporary was renamed over it.
    EXPECT_EQ(fs::read_symlink(folder / "full.png"), "/dev/full");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(output_file_test, other_special_files_are_refused_and_kept) {
    const fs::path socket_path = folder / "socket.png";
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a fixed-size array, so the path and its terminating zero must fit before strcpy.
    ASSERT_LT(socket_path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // A socket must be refused with a message that names its file type, and the socket file must
    // be kept.
    EXPECT_NE(error_writing(socket_path).find("a socket, not a regular file"), std::string::npos);
    EXPECT_TRUE(fs::is_socket(socket_path));
    close(sock);

    const fs::path block = folder / "block.png";
    make_node(block, S_IFBLK, 7, 0);  // a loop device
    // make_node may have skipped. Its skip only left the helper, so the test must return here.
    if (IsSkipped()) return;
    EXPECT_NE(error_writing(block).find("a block device, not a regular file"), std::string::npos);
    EXPECT_TRUE(fs::is_block_file(block));
    // Exactly two entries, socket.png and block.png, so neither refusal left a temporary.
    EXPECT_EQ(entries(), 2u);
}

TEST_F(output_file_test, only_png_names_pass_unless_nothing_is_stored) {
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0600), 0);
    std::ofstream(folder / "picture") << "previous";
    const struct {
        std::string path;
        bool passes;
    } cases[] = {
        {"out.png", true},   {"OUT.PNG", true},          {"dir/out.Png", true}, {".png", true},
        {"out.jpg", false},  {"out.png.pdb", false},     {"outpng", false},     {"", false},
        {(folder / "pipe").string(), true},  // a FIFO or device stores nothing under the name
        {"/dev/null", true}, {(folder / "picture").string(), false},
    };
    // Names ending in .png in any letter case pass, even ".png" alone. An existing FIFO or device
    // passes whatever its name, while an existing regular file without the ending fails, as do
    // other endings and the empty name.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        if (c.passes) {
            EXPECT_NO_THROW(check_png_name(c.path));
        } else {
            EXPECT_THROW(check_png_name(c.path), std::runtime_error);
        }
    }
}

TEST_F(output_file_test, same_file_sees_through_spellings_and_links) {
    fs::create_directory(folder / "sub");
    const fs::path file = folder / "sub" / "a.png";
    std::ofstream(file) << "x";
    std::ofstream(folder / "b.png") << "x";
    fs::create_symlink("sub/a.png", folder / "link.png");
    fs::create_hard_link(file, folder / "hard.png");
    const struct {
        fs::path other;
        bool same;
    } cases[] = {
        {folder / "sub" / ".." / "sub" / "." / "a.png", true},
        {folder / "link.png", true},
        {folder / "hard.png", true},
        {folder / "b.png", false},
        {folder / "missing.png", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.other.string());
        // Each case is checked in both argument orders, so the answer must not depend on which
        // path comes first. The missing file must compare unequal.
        EXPECT_EQ(same_file(file.string(), c.other.string()), c.same);
        EXPECT_EQ(same_file(c.other.string(), file.string()), c.same);
    }
}

TEST_F(output_file_test, read_png_refuses_a_file_that_is_no_png) {
    const fs::path path = folder / "not.png";
    std::ofstream(path) << "no picture here";
    // A .png name holding plain text must make read_png throw runtime_error instead of returning a
    // picture.
    EXPECT_THROW(read_png(path.string()), std::runtime_error);
}

}  // namespace
}  // namespace kesp
