// The kesp-render executable as a user runs it: exit status, the one-line
// messages and what is left at the output path.

#include "tests/support/gl_test_fixture.hpp"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include "image/image.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;

// Folder of CLI test inputs, named at build time: fragment.pdb and fragment.cif, ligand.pdb and
// two_atoms.pdb.
const fs::path data_dir = KESP_CLI_TEST_DATA;

// Wraps s in single quotes for the shell and writes each single quote inside it as '\'' (close the
// quote, add an escaped quote, reopen), so every path or argument passes as one word. For example,
// it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Reads the whole file in binary mode. It is used to compare pictures byte for byte and to collect
// a run's captured stdout and stderr.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The status stays -1 unless the shell reports a normal exit.
struct outcome {
    int status = -1;
    std::string out, err;
};

// Runs the built executable through the shell, so each test sees the exit status, the streams and
// the files as a user would.
class kesp_render_cli : public testing::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        // When the base fixture skipped the test or failed fatally, no folder is made. TearDown
        // then sees an empty path and removes nothing.
        if (IsSkipped() || HasFatalFailure()) return;
        // mkdtemp replaces XXXXXX in place with a unique name and creates the folder.
        std::string pattern = (fs::temp_directory_path() / "kesp-render-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        // folder/work is the run's current directory. The captured streams and stdin files live
        // one level up in folder, so work_entries sees only what kesp-render wrote.
        fs::create_directory(folder / "work");
    }
    void TearDown() override {
        if (!folder.empty()) fs::remove_all(folder);
    }

    // Runs in folder/work, where the pictures go, with a cache of its own in
    // folder/cache; stdin from a file or /dev/null.
    outcome run(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
                const std::string& environment = "") {
        // XDG_CACHE_HOME points at folder/cache, so atlases and fetched entries stay inside the
        // test folder. `environment` is pasted unquoted before the executable, so it can hold
        // shell commands such as trap and ulimit or a VAR=value prefix for that one command.
        std::string command = "cd " + quoted((folder / "work").string()) + " && export XDG_CACHE_HOME=" +
                              quoted(cache_home().string()) + "; " + environment + " " +
                              quoted(KESP_RENDER_EXECUTABLE);
        for (const std::string& a : args) command += " " + quoted(a);
        // Standard output and error go to files in folder, not in folder/work, so they never count
        // as something the run left behind.
        command += " <" + quoted(stdin_path) + " >" + quoted((folder / "out.txt").string()) + " 2>" +
                   quoted((folder / "err.txt").string());
        // std::system returns a wait status. The status is the shell's exit code, or -1 if the
        // shell did not exit normally.
        int raw = std::system(command.c_str());
        outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.out = read_file(folder / "out.txt");
        o.err = read_file(folder / "err.txt");
        return o;
    }

    fs::path cache_home() const { return folder / "cache"; }
    // Kept atlases live under cache_home()/kesp/ao, where the tests count them and damage them.
    fs::path atlas_folder() const { return cache_home() / "kesp" / "ao"; }
    // Returns the sorted names, or an empty list when the folder does not exist.
    std::vector<std::string> entries_in(const fs::path& where) const {
        std::vector<std::string> names;
        if (!fs::exists(where)) return names;
        for (const auto& e : fs::directory_iterator(where)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Unlike entries_in, these names are not sorted. The callers compare them with at most one
    // name or check only their count.
    std::vector<std::string> work_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder / "work")) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path folder;
};

TEST_F(kesp_render_cli, writes_the_picture_and_reports_timings) {
    // No input file is given. The run draws a 64x48 picture and prints timing lines on stderr.
    outcome o = run({"-o", "out.png", "--size", "64x48", "--atlas-size", "256", "--timings"});
    ASSERT_EQ(o.status, 0) << o.err;
    rgb_image image = read_png((folder / "work" / "out.png").string());
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 48u);
    // The corner's red and blue must be 102 and 153, the same values that the
    // transparent-background test expects where nothing covers an opaque picture.
    const std::uint8_t* corner = image.at(0, 0);
    EXPECT_EQ(corner[0], 102);
    EXPECT_EQ(corner[2], 153);
    // Each timing line is matched by its prefix only, since the times vary from run to run.
    for (const char* step : {"parse", "setup (geometry + bake)", "frame", "total"})
        EXPECT_NE(o.err.find(std::string("kesp-render: time ") + step + ": "), std::string::npos) << o.err;
    // Only the picture remains, so the output's temporary is gone.
    EXPECT_EQ(work_entries(), std::vector<std::string>{"out.png"});
}

// The atlas is kept in the user's cache: a picture bakes the texels it
// samples and keeps them, under a key of their own; a run that draws the
// same spheres (another colour or a preset that leaves the ambient
// occlusion alone) bakes nothing, another view only the texels the kept
// ones lack, and each draws what a bake would.
TEST_F(kesp_render_cli, a_second_run_of_the_file_takes_its_atlas_from_the_cache) {
    const std::string fragment = (data_dir / "fragment.pdb").string();
    // Every run here uses a 256x256 atlas and --timings. Stderr then tells how the ambient
    // occlusion was obtained and how many atlas texels were baked.
    const std::vector<std::string> base = {fragment, "--atlas-size", "256", "--timings"};
    // Puts the shared arguments in front of each run's own options.
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), base.begin(), base.end());
        return more;
    };
    // True when stderr holds the whole line ending in `how`. The newline keeps "baked" from
    // matching "baked (no cache)".
    const auto said = [](const outcome& o, const std::string& how) {
        return o.err.find("kesp-render: ambient occlusion: " + how + "\n") != std::string::npos;
    };
    outcome o = run(with({"-o", "first.png", "--size", "64x48"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(said(o, "baked")) << o.err;
    const std::vector<std::string> kept = entries_in(atlas_folder());
    ASSERT_EQ(kept.size(), 1u);
    // Exactly one file is kept: a 96-byte header plus 2 bytes per texel of the 256x256 atlas, 96 +
    // 131072 = 131168 bytes.
    EXPECT_EQ(fs::file_size(atlas_folder() / kept[0]), 96u + 256u * 256u * 2u);

    struct later_run {
        const char* label;
        std::vector<std::string> options;
    };
    // Each later run keeps the same spheres but changes the size and rotation, or the colour mode,
    // preset and outline, and the kept atlas must still serve it.
    const later_run later[] = {
        {"another size and view", {"--size", "80x60", "--rotation", "0.5,0.5,0.5,0.5"}},
        {"by chain, Poster", {"--size", "64x48", "--color-mode", "chain", "--preset", "Poster"}},
        {"Mixed, outline", {"--size", "64x48", "--preset", "Mixed", "--border-width", "3"}},
    };
    for (const later_run& l : later) {
        SCOPED_TRACE(l.label);
        std::vector<std::string> args = with(l.options);
        args.insert(args.end(), {"-o", "cached.png"});
        o = run(args);
        ASSERT_EQ(o.status, 0) << o.err;
        // Another view may sample texels the first did not: those alone.
        if (said(o, "baked")) {
            // When new texels were baked, the count must not be zero. The identical run that
            // follows must then find everything in the cache.
            EXPECT_EQ(o.err.find("atlas texels baked: 0 of"), std::string::npos) << o.err;
            o = run(args);
        }
        EXPECT_TRUE(said(o, "from the cache")) << o.err;
        // 65536 is 256 x 256, so the run from the cache baked none of the atlas.
        EXPECT_NE(o.err.find("atlas texels baked: 0 of 65536"), std::string::npos) << o.err;
        // The same arguments with --no-cache must bake afresh and draw, byte for byte, what the
        // cached atlas drew.
        args.back() = "baked.png";
        args.push_back("--no-cache");
        o = run(args);
        ASSERT_EQ(o.status, 0) << o.err;
        EXPECT_TRUE(said(o, "baked (no cache)")) << o.err;
        EXPECT_EQ(read_file(folder / "work" / "cached.png"), read_file(folder / "work" / "baked.png"));
    }
    // None of the later runs added or replaced a kept atlas; texels baked for a new view went into
    // the same file.
    EXPECT_EQ(entries_in(atlas_folder()), kept);

    // Other spheres, another atlas: baked and kept beside the first.
    o = run(with({"-o", "larger.png", "--size", "64x48", "--radius-scale", "1.2"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(said(o, "baked")) << o.err;
    EXPECT_EQ(entries_in(atlas_folder()).size(), 2u);

    // A damaged file is not taken: baked again, and replaced.
    const fs::path file = atlas_folder() / kept[0];
    // Cutting 2 bytes leaves a file of the wrong size. The next run must bake again, draw exactly
    // what the first run drew and write the file back at full size.
    fs::resize_file(file, fs::file_size(file) - 2);
    o = run(with({"-o", "again.png", "--size", "64x48"}));
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_TRUE(said(o, "baked")) << o.err;
    EXPECT_EQ(read_file(folder / "work" / "again.png"), read_file(folder / "work" / "first.png"));
    EXPECT_EQ(fs::file_size(file), 96u + 256u * 256u * 2u);
    // The rewritten file is taken from the cache on the run after that.
    o = run(with({"-o", "again.png", "--size", "64x48"}));
    EXPECT_TRUE(said(o, "from the cache")) << o.err;
}

// Keeping the atlas may fail (a full disk, a cache folder that cannot be
// made): one warning line, and the picture is written all the same.
TEST_F(kesp_render_cli, a_cache_that_cannot_keep_the_atlas_warns_and_the_picture_is_written) {
    struct failing_cache {
        const char* label;
        std::string environment;
        std::string reason;
    };
    // A plain file named kesp sits where the cache's kesp folder would have to be, so that folder
    // cannot be created under folder/taken.
    fs::create_directories(folder / "taken");
    std::ofstream(folder / "taken" / "kesp") << "a file where the folder should be";
    // The second case sets XDG_CACHE_HOME again just before the executable, which overrides the
    // exported value for that one command.
    const failing_cache cases[] = {
        // 512 blocks (256 or 512 KB, by the shell): the picture fits, the
        // atlas (512 KB and its header) does not; the write fails as on a
        // full disk.
        {"full disk", "trap '' XFSZ; ulimit -f 512;", std::strerror(EFBIG)},
        {"folder taken by a file", "XDG_CACHE_HOME=" + quoted((folder / "taken").string()), "cannot create"},
    };
    for (const failing_cache& c : cases) {
        SCOPED_TRACE(c.label);
        // A 512x512 atlas at 2 bytes per texel is 512 KB plus its header. Keeping it fails under
        // the limit, while the 64x48 PNG still fits.
        const outcome o = run({"-o", "out.png", "--size", "64x48", "--atlas-size", "512"}, "/dev/null", c.environment);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err.rfind("kesp-render: warning: the ambient occlusion is not kept for the next run: ", 0), 0u)
            << o.err;
        EXPECT_NE(o.err.find(c.reason), std::string::npos) << o.err;
        // The warning is the only line on stderr: there is exactly one newline.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(read_png((folder / "work" / "out.png").string()).width, 64u);
        // The failed write left no partial atlas in the cache folder.
        EXPECT_TRUE(entries_in(atlas_folder()).empty()) << "a partial atlas stayed";
        // The picture is removed so the next case starts from an empty working folder.
        fs::remove(folder / "work" / "out.png");
    }
}

TEST_F(kesp_render_cli, lists_the_bonds_and_draws_nothing) {
    // The ligand's 21 bonds by distance; its CONECT records repeat three of
    // them, one both ways.
    outcome o = run({(data_dir / "ligand.pdb").string(), "--list-bonds"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out,
              "1 2\n1 6\n1 7\n2 3\n2 10\n3 4\n3 14\n4 5\n4 15\n5 6\n5 16\n6 17\n7 8\n7 9\n9 18\n"
              "10 11\n11 12\n11 13\n13 19\n13 20\n13 21\n");
    EXPECT_EQ(o.err, "");
    // --list-bonds draws nothing, so not even a temporary file is left behind.
    EXPECT_TRUE(work_entries().empty());

    // Without its hydrogens: the bonds between the heavy atoms.
    o = run({(data_dir / "ligand.pdb").string(), "--list-bonds", "--hide", "hydrogens"});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, "1 2\n1 6\n1 7\n2 3\n2 10\n3 4\n4 5\n5 6\n7 8\n7 9\n10 11\n11 12\n11 13\n");

    // A missing input fails with status 1 before any bond is listed, so stdout stays empty.
    o = run({"missing.pdb", "--list-bonds"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err.rfind("kesp-render: cannot open 'missing.pdb'", 0), 0u) << o.err;
    EXPECT_EQ(o.out, "");
}

TEST_F(kesp_render_cli, reads_standard_input_and_replaces_an_older_picture) {
    // An older file at the output path must be replaced by the new 32-pixel-wide picture.
    std::ofstream(folder / "work" / "out.png") << "older";
    // '-' reads the molecule from standard input, which the shell redirects from two_atoms.pdb.
    outcome o = run({"-", "-o", "out.png", "--size", "32x32", "--atlas-size", "64", "--supersample", "1"},
                    (data_dir / "two_atoms.pdb").string());
    ASSERT_EQ(o.status, 0) << o.err;
    // A successful run without --timings writes nothing to stderr.
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(read_png((folder / "work" / "out.png").string()).width, 32u);
}

TEST_F(kesp_render_cli, help_goes_to_standard_output) {
    outcome o = run({"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("Usage: kesp-render"), std::string::npos);
    EXPECT_EQ(o.err, "");
}

// One refused command line: its arguments, a piece that the single stderr line must contain,
// optional text fed on standard input and optional shell text placed before the executable.
struct failing_run {
    std::vector<std::string> args;
    std::string message;  // part of the single stderr line
    const char* stdin_text = nullptr;
    const char* environment = "";
};

TEST_F(kesp_render_cli, failures_print_one_line_and_leave_nothing_behind) {
    const std::string fragment = (data_dir / "fragment.pdb").string();
    // Appended to the cases that get as far as reading input or drawing, so they render a small
    // picture and a small atlas.
    const std::string small[] = {"--size", "32x24", "--atlas-size", "64"};
    auto with_small = [&](std::vector<std::string> args) {
        args.insert(args.end(), std::begin(small), std::end(small));
        return args;
    };
    // Cases without the small size fail on the command line alone. The others reach reading,
    // writing, selection or OpenGL, and the 20000x20000 size and the 65536 atlas are expected to
    // exceed the context's limits.
    const failing_run cases[] = {
        {{"-o", "out.png", "--frobnicate"}, "unknown option '--frobnicate'"},
        {{"-o", "out.png", "--border-width", "30"}, "--border-width: '30' is outside 0..20"},
        {{"-o", "out.png", "--flatness", "nan"}, "is not a number"},
        {{fragment}, "no output file"},
        {with_small({"missing.pdb", "-o", "out.png"}), "cannot open 'missing.pdb': No such file or directory"},
        {with_small({".", "-o", "out.png"}), "cannot read '.': Is a directory"},
        {with_small({"-", "-o", "out.png"}), "standard input holds no atoms", "REMARK nothing here\nEND\n"},
        {with_small({"-", "-o", "out.png"}), "standard input: ", "HEADER\nATOM      1\n"},
        {with_small({fragment, "-o", "no/such/folder/out.png"}), "cannot write 'no/such/folder/out.png'"},
        {with_small({fragment, "-o", "out.jpg"}), "'out.jpg' does not end in .png"},
        {with_small({fragment, "-o", "out.png", "--model", "2"}), "has no model 2; its model is 1"},
        {with_small({fragment, "-o", "out.png", "--model", "x"}), "--model: 'x' is not a model number"},
        {{fragment, "-o", "out.png", "--size", "20000x20000"}, "exceeds this OpenGL's limit"},
        {{fragment, "-o", "out.png", "--atlas-size", "65536"}, "--atlas-size 65536 exceeds"},
        {with_small({"-", "-o", "out.png", "--hide", "water"}), "standard input: nothing shown: 1 atom hidden",
         "HETATM    1  O   HOH A   1       5.000  -3.500   6.500  1.00 35.00           O\n"},
        {with_small({fragment, "-o", "out.png", "--chains", "AC"}), "--chains: '" + fragment + "' has no chain 'C'; its chains are 'A', 'B'"},
        {with_small({"-", "-o", "out.png", "--chains", "B"}), "standard input has no chain 'B'; its chain is 'A'",
         "HETATM    1  O   HOH A   1       5.000  -3.500   6.500  1.00 35.00           O\n"},
        {{fragment, "-o", "out.png", "--size", "32x24", "--pick", "31,24"}, "--pick: 31,24 lies outside the 32x24 picture"},
        // No EGL vendor library at all: no OpenGL.
        {with_small({fragment, "-o", "out.png"}), "no OpenGL 3.3 core context",
         nullptr, "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json"},
    };
    for (const failing_run& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += " " + a;
        SCOPED_TRACE(joined);
        std::string stdin_path = "/dev/null";
        // Text that a case feeds on standard input is written to folder/stdin.pdb, outside the
        // working folder.
        if (c.stdin_text) {
            stdin_path = (folder / "stdin.pdb").string();
            std::ofstream(stdin_path) << c.stdin_text;
        }
        // A picture from an earlier run must survive a failed one.
        std::ofstream(folder / "work" / "out.png") << "older";
        outcome o = run(c.args, stdin_path, c.environment);
        // Any nonzero status counts, since these cases mix usage errors with failures during the
        // run.
        EXPECT_NE(o.status, 0);
        EXPECT_EQ(o.err.rfind("kesp-render: ", 0), 0u) << o.err;
        // Exactly one line: all of stderr holds a single newline.
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        // Only the older picture may remain, and it must be unchanged.
        EXPECT_EQ(work_entries(), std::vector<std::string>{"out.png"}) << "something was left behind";
        EXPECT_EQ(read_file(folder / "work" / "out.png"), "older");
    }
}

TEST_F(kesp_render_cli, refuses_to_write_over_its_input) {
    const fs::path input = folder / "work" / "in.png";  // PDB text under a picture's name
    fs::copy_file(data_dir / "fragment.pdb", input);
    // link.png is a relative symlink to in.png, so writing through it would overwrite the input.
    fs::create_symlink("in.png", folder / "work" / "link.png");
    const std::string original = read_file(input);
    // The output names the input through ./, through the parent folder or through the link, or the
    // input comes on standard input from that same file. Each must be recognised as the input.
    const struct {
        std::vector<std::string> args;
        std::string stdin_path = "/dev/null";
    } cases[] = {
        {{"in.png", "-o", "./in.png"}},
        {{"in.png", "-o", "../work/in.png"}},
        {{"in.png", "-o", "link.png"}},
        {{"-", "-o", "in.png"}, input.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " -o " + c.args[2]);
        outcome o = run(c.args, c.stdin_path);
        // Status 2, and the message quotes the output as written on the command line.
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err, "kesp-render: the output '" + c.args[2] + "' is the input file\n");
        EXPECT_EQ(read_file(input), original);
        // The link itself must not be replaced by a picture.
        EXPECT_TRUE(fs::is_symlink(folder / "work" / "link.png"));
        // Only in.png and link.png remain, so no temporary was made.
        EXPECT_EQ(work_entries().size(), 2u);
    }
}

// Starts kesp-render with SIGINT and SIGTERM at their default actions (a
// background job may have inherited an ignored SIGINT; the user's
// kesp-render starts with the default action) and its errors to /dev/null.
// Returns the child, or -1.
pid_t spawn_render(const char* const* argv) {
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, none;
    // SIGINT and SIGTERM are reset to their default action in the child. If SIGINT were inherited
    // as ignored, the signal test could not see the child die by it.
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    // An empty mask, so the child blocks no signal.
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &none);
    // The default-action and mask settings take effect only with these flags set.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Descriptor 2 in the child opens /dev/null for writing, while stdin and stdout are inherited.
    posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    // Starts the executable by its path with this process's environment.
    const int spawned = posix_spawn(&child, KESP_RENDER_EXECUTABLE, &files, &attributes,
                                    const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    // posix_spawn returns an error number rather than setting errno, hence strerror(spawned).
    if (spawned != 0) ADD_FAILURE() << std::strerror(spawned);
    return spawned == 0 ? child : -1;
}

TEST_F(kesp_render_cli, a_termination_signal_removes_the_temporary) {
    // The input is a FIFO: kesp-render creates its temporary first, then
    // waits in reading until the test sends a molecule, which it never does.
    const std::string input = (folder / "input.pdb").string();
    const std::string output = (folder / "work" / "out.png").string();
    // The FIFO has no writer yet, so kesp-render's open for reading blocks until the test opens it
    // for writing.
    ASSERT_EQ(mkfifo(input.c_str(), 0600), 0);
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        // Each round starts with an older picture, which the signal must leave untouched.
        std::ofstream(output) << "older";

        const char* argv[] = {"kesp-render", input.c_str(), "-o", output.c_str(), nullptr};
        const pid_t child = spawn_render(argv);
        ASSERT_GT(child, 0);

        // Opening the FIFO for writing succeeds once kesp-render reads it.
        int writer = -1, status = 0;
        bool ended = false;
        // Polls every 10 ms for up to 6000 tries, about a minute. A non-blocking open for writing
        // fails until a reader has the FIFO open, and the loop also stops if the child exits.
        for (int tries = 0; tries < 6000 && writer < 0 && !ended; ++tries) {
            writer = open(input.c_str(), O_WRONLY | O_NONBLOCK);
            if (writer < 0) {
                ended = waitpid(child, &status, WNOHANG) == child;
                usleep(10000);
            }
        }
        // If there is neither a reader nor an exit, the child is killed and reaped before the
        // assertion ends the test.
        if (writer < 0 && !ended) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
        ASSERT_GE(writer, 0) << "kesp-render never read its input";
        // The output's temporary now sits beside out.png.
        EXPECT_EQ(work_entries().size(), 2u) << "no temporary to remove";

        // The signal arrives while kesp-render is waiting for input. The writer is closed only
        // after the child is reaped, so no end of file reaches the child first.
        kill(child, signal);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        close(writer);
        // The child must end by that very signal, which is why both signals were reset to their
        // default at spawn.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(work_entries(), std::vector<std::string>{"out.png"});
        EXPECT_EQ(read_file(output), "older");
    }
}

// Writes `text` gzip-compressed, as gzip does.
void write_gzip(const fs::path& path, const std::string& text) {
    // gzopen with "wb" writes a whole gzip file, header and trailer included.
    gzFile out = gzopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // gzwrite returns the number of uncompressed bytes it took; any shortfall fails the test.
    ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())), static_cast<int>(text.size()));
    // Only a successful gzclose flushes the stream and writes the trailer.
    ASSERT_EQ(gzclose(out), Z_OK);
}

TEST_F(kesp_render_cli, compressed_and_mmcif_inputs_draw_the_pdb_picture) {
    // --supersample 1 is passed here along with the small size and atlas.
    const std::string small[] = {"--size", "48x40", "--atlas-size", "128", "--supersample", "1"};
    // Each picture must come from a run with status 0 and nothing on stderr. Its pixels are then
    // compared with those of the plain PDB picture.
    auto draw = [&](const std::string& input, const std::string& output, const std::string& stdin_path = "/dev/null") {
        std::vector<std::string> args{input, "-o", output};
        args.insert(args.end(), std::begin(small), std::end(small));
        const outcome o = run(args, stdin_path);
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.err, "") << input;
        return read_png((folder / "work" / output).string());
    };
    const std::string pdb = read_file(data_dir / "fragment.pdb");
    // The names say nothing: the content tells gzip and mmCIF.
    write_gzip(folder / "fragment.data", pdb);
    write_gzip(folder / "fragment.cif.gz", read_file(data_dir / "fragment.cif"));

    const rgb_image plain = draw((data_dir / "fragment.pdb").string(), "plain.png");
    EXPECT_EQ(draw((folder / "fragment.data").string(), "gzip.png").pixels, plain.pixels);
    // Compressed data on standard input is recognised as well.
    EXPECT_EQ(draw("-", "stdin.png", (folder / "fragment.data").string()).pixels, plain.pixels);
    // fragment.cif is what `gemmi convert fragment.pdb fragment.cif` writes.
    EXPECT_EQ(draw((data_dir / "fragment.cif").string(), "cif.png").pixels, plain.pixels);
    EXPECT_EQ(draw((folder / "fragment.cif.gz").string(), "cif_gzip.png").pixels, plain.pixels);
}

TEST_F(kesp_render_cli, broken_compressed_and_malformed_mmcif_inputs_are_refused) {
    // The whole file is compressed, then read back as bytes so that it can be cut.
    const std::string compressed = [&] {
        write_gzip(folder / "whole.gz", read_file(data_dir / "fragment.pdb"));
        return read_file(folder / "whole.gz");
    }();
    // Dropping the last 10 bytes removes the 8-byte gzip trailer and the end of the compressed
    // data.
    std::ofstream(folder / "cut.pdb.gz", std::ios::binary) << compressed.substr(0, compressed.size() - 10);
    std::ofstream(folder / "bad.cif") << "data_x\nloop_\n_atom_site.id\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
                                         "_atom_site.Cartn_z\n_atom_site.label_atom_id\n1 2 3 4 N\n2 2 3 4 'N\n";
    const std::pair<const char*, const char*> cases[] = {
        {"cut.pdb.gz", "compressed data is truncated"},
        {"bad.cif", "line 9: unterminated 'string'"},
    };
    for (const auto& [name, reason] : cases) {
        SCOPED_TRACE(name);
        std::ofstream(folder / "work" / "out.png") << "older";
        const std::string input = (folder / name).string();
        const outcome o = run({input, "-o", "out.png", "--size", "32x24", "--atlas-size", "64"});
        EXPECT_EQ(o.status, 1);
        // The whole message is compared: the input path in quotes, then the reader's reason.
        EXPECT_EQ(o.err, "kesp-render: '" + input + "': " + reason + "\n");
        EXPECT_EQ(read_file(folder / "work" / "out.png"), "older");
    }
}

TEST_F(kesp_render_cli, what_the_reader_noticed_is_one_warning_line) {
    const std::string line = "ATOM      1  CA  ALA A   1       1.000   2.000   3.000  1.00  0.00           C\n";
    std::ofstream(folder / "noticed.pdb") << line << line << "ATOM      2  CA  ALA A   1       4.000   5.000   6.0\n"
                                          << "ATOM      3  CA  ALA A   1       4.000     nan   6.000\n";
    const std::string input = (folder / "noticed.pdb").string();
    const outcome o = run({input, "-o", "out.png", "--size", "32x24", "--atlas-size", "64"});
    EXPECT_EQ(o.status, 0);
    // All three notices share one warning line, and the run still succeeds and writes its picture.
    EXPECT_EQ(o.err, "kesp-render: '" + input + "': warning: "
                     "1 record was left out for a coordinate that is not a finite number (first: line 4); "
                     "1 record was shorter than its coordinate fields (first: line 3); "
                     "1 record reused a serial number; the later one replaced the earlier atom\n");
    EXPECT_TRUE(fs::exists(folder / "work" / "out.png"));
}

// ---- turntable movies ----

TEST_F(kesp_render_cli, bad_movie_command_lines_are_refused_before_any_work) {
    const failing_run cases[] = {
        {{"--turntable", "36", "-o", "turn.gif"}, "cannot tell the movie's format from 'turn.gif'"},
        {{"--turntable", "36", "-o", "turn.png"}, "names one picture; PNG frames need a folder or a name with %d"},
        {{"--turntable", "36", "-o", "frames/%3d.png"}, "write %03d for leading zeros"},
        {{"--turntable", "0", "-o", "turn.webp"}, "--turntable: '0' is outside 1..10000"},
        {{"--turntable", "10001", "-o", "turn.webp"}, "--turntable: '10001' is outside 1..10000"},
        {{"--turntable", "36", "-o", "turn.mp4", "--size", "641x481"},
         "H.264 video needs an even width and height, not 641x481; try 642x482"},
        {{"--turntable", "36", "-o", "turn.webp", "--fps", "0"}, "--fps: '0' is outside 1..60"},
        {{"--turntable", "36", "-o", "turn.webp", "--axis", "z"}, "--axis: expected 'y' or 'x', got 'z'"},
        {{"-o", "turn.png", "--fps", "24"}, "--fps: needs --turntable N"},
        {{"-o", "turn.webp"}, "'turn.webp' is a movie's; add --turntable N"},
    };
    for (const failing_run& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += " " + a;
        SCOPED_TRACE(joined);
        const outcome o = run(c.args);
        // Each case is a usage error, status 2, found before any drawing, so nothing at all is
        // written.
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.err.rfind("kesp-render: ", 0), 0u) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_TRUE(work_entries().empty()) << "something was written";
    }
}

TEST_F(kesp_render_cli, a_full_disk_mid_movie_names_the_reason_and_leaves_nothing) {
    // A file size limit fails the writes beyond it, as a full disk would
    // (EFBIG), and needs no file system of its own; its signal is ignored so
    // that the write reports it. 40 blocks are 20 or 40 KB, by the shell: a
    // frame as PNG is about 60 KB, the movies grow past it on the way.
    const char* limit = "trap '' XFSZ; ulimit -f 40;";
    // A WebP movie, an H.264 movie and a folder of PNG frames.
    for (const std::string output : {"turn.webp", "turn.mp4", "frames/"}) {
        SCOPED_TRACE(output);
        // No input file is given: 24 frames of 512x384 each.
        const outcome o = run({"--turntable", "24", "--size", "512x384", "--supersample", "1", "--atlas-size", "64",
                               "-o", output},
                              "/dev/null", limit);
        EXPECT_EQ(o.status, 1);
        // The message starts with the output name as it was given.
        EXPECT_EQ(o.err.rfind("kesp-render: cannot write '" + output, 0), 0u) << o.err;
        EXPECT_NE(o.err.find(std::strerror(EFBIG)), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_TRUE(work_entries().empty()) << "a partial movie stayed";
    }
}

TEST_F(kesp_render_cli, a_termination_signal_mid_movie_removes_the_frames_written) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        // Frames enough to be interrupted for sure.
        const std::string output = (folder / "work" / "frames").string() + "/";
        // 10000 frames is the most --turntable accepts, so the run is still going when the signal
        // arrives.
        const char* argv[] = {"kesp-render", "--turntable", "10000", "--size", "16x16", "--supersample", "1",
                              "--atlas-size", "32", "-o", output.c_str(), nullptr};
        const pid_t child = spawn_render(argv);
        ASSERT_GT(child, 0);

        // Until the temporary folder holds a few frames.
        const auto frames_written = [&] {
            // Counts the files inside any subfolder of folder/work, where the frames gather while
            // the movie is written.
            std::size_t files = 0;
            for (const auto& e : fs::directory_iterator(folder / "work"))
                if (e.is_directory()) files += std::distance(fs::directory_iterator(e.path()), fs::directory_iterator());
            return files;
        };
        int status = 0;
        bool ended = false;
        // Polls every 10 ms, up to 6000 times, until 3 frames exist or the child has ended.
        for (int tries = 0; tries < 6000 && frames_written() < 3 && !ended; ++tries) {
            ended = waitpid(child, &status, WNOHANG) == child;
            usleep(10000);
        }
        ASSERT_FALSE(ended) << "kesp-render ended on its own";
        EXPECT_GE(frames_written(), 3u);
        // Signalled mid-movie, the child must die by that signal and leave folder/work empty,
        // temporary frame folder included.
        kill(child, signal);
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_TRUE(work_entries().empty()) << "frames stayed behind";
    }
}

// The records of `text` whose lines `keep` accepts.
std::string lines_where(const std::string& text, const std::function<bool(const std::string&)>& keep) {
    std::istringstream in(text);
    std::string out, line;
    // Each kept line gets its newline back, so the result is again PDB text.
    while (std::getline(in, line))
        if (keep(line)) out += line + "\n";
    return out;
}

TEST_F(kesp_render_cli, hidden_atoms_draw_as_a_file_without_their_records) {
    const std::string pdb = read_file(data_dir / "fragment.pdb");
    // ATOM and HETATM lines are the atom records; every other line passes through.
    const auto record = [](const std::string& l) { return l.rfind("ATOM", 0) == 0 || l.rfind("HETATM", 0) == 0; };
    const auto water = [](const std::string& l) { return l.find("HOH") != std::string::npos; };
    std::ofstream(folder / "no_water.pdb") << lines_where(pdb, [&](const std::string& l) { return !water(l); });
    // Keeps every line except HETATM records other than water, since hiding hetero leaves water
    // shown.
    std::ofstream(folder / "no_hetero.pdb")
        << lines_where(pdb, [&](const std::string& l) { return l.rfind("HETATM", 0) != 0 || water(l); });
    // Index 21 is column 22, the chain ID in PDB atom records. Dropping chain A leaves chain B.
    std::ofstream(folder / "chain_b.pdb")
        << lines_where(pdb, [&](const std::string& l) { return !record(l) || l.at(21) != 'A'; });
    const struct {
        std::vector<std::string> hiding;
        const char* twin;
    } cases[] = {
        {{"--hide", "water"}, "no_water.pdb"},
        {{"--hide", "hetero"}, "no_hetero.pdb"},
        {{"--chains", "B"}, "chain_b.pdb"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.twin);
        std::vector<std::string> hidden{(data_dir / "fragment.pdb").string(), "-o", "hidden.png", "--size", "96x64",
                                        "--atlas-size", "256", "--border-width", "2"};
        hidden.insert(hidden.end(), c.hiding.begin(), c.hiding.end());
        const outcome a = run(hidden);
        ASSERT_EQ(a.status, 0) << a.err;
        const outcome b = run({(folder / c.twin).string(), "-o", "twin.png", "--size", "96x64", "--atlas-size", "256",
                               "--border-width", "2"});
        ASSERT_EQ(b.status, 0) << b.err;
        // Byte for byte: same atoms, same frame, same bake.
        EXPECT_TRUE(read_file(folder / "work" / "hidden.png") == read_file(folder / "work" / "twin.png"));
        const outcome whole = run({(data_dir / "fragment.pdb").string(), "-o", "whole.png", "--size", "96x64",
                                   "--atlas-size", "256", "--border-width", "2"});
        ASSERT_EQ(whole.status, 0) << whole.err;
        // Hiding must change the picture, or the equality above would prove nothing.
        EXPECT_FALSE(read_file(folder / "work" / "hidden.png") == read_file(folder / "work" / "whole.png"));
    }
}

TEST_F(kesp_render_cli, commands_and_views_draw_what_they_say) {
    const std::string fragment = (data_dir / "fragment.pdb").string();
    const std::vector<std::string> small{"--size", "96x64", "--atlas-size", "256"};
    const auto picture = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args{fragment, "-o", name};
        args.insert(args.end(), small.begin(), small.end());
        args.insert(args.end(), extra.begin(), extra.end());
        const outcome o = run(args);
        EXPECT_EQ(o.status, 0) << o.err;
        // Returns the picture's bytes and what the run printed on stdout.
        return std::make_pair(read_file(folder / "work" / name), o.out);
    };
    // A command hides what an option hides, byte for byte.
    EXPECT_EQ(picture("a.png", {"--run", "hide everything, solvent"}).first,
              picture("b.png", {"--hide", "water"}).first);
    // The View menu's settings as commands: what stays keeps its place, as
    // when the atoms hide.
    EXPECT_EQ(picture("c.png", {"--run", "set waters, hidden; set chains, B"}).first,
              picture("d.png", {"--run", "hide everything, solvent or not chain B"}).first);
    // Choosing chain B and then setting the chains back to all and resetting draws the default
    // picture.
    EXPECT_EQ(picture("e.png", {"--chains", "B", "--run", "set chains, all; reset"}).first, picture("f.png", {}).first);
    // A view printed after commands draws, given back, the same picture.
    const auto [turned, line] = picture("turned.png", {"--run", "turn y, 30; zoom resn HOH; view"});
    ASSERT_FALSE(line.empty());
    // The view command prints one line, which goes back through --view without its trailing
    // newline.
    EXPECT_EQ(picture("viewed.png", {"--view", line.substr(0, line.size() - 1)}).first, turned);
    // Turning changed the picture, so the match above shows that the view was applied.
    EXPECT_NE(picture("plain.png", {}).first, turned);
    // A script: comments, a count said on standard output, a picture saved
    // on the way at its own size.
    std::ofstream(folder / "work" / "figure.kesp") << "# a figure\n\nas sticks, all\ncount resn HOH\n"
                                                      "save side.png, 48x32\ncolor orange, all\n";
    const auto [figure, said] = picture("figure.png", {"--script", "figure.kesp"});
    // count prints the number of matching atoms: the fragment holds one atom of HOH.
    EXPECT_EQ(said, "1 atom\n");
    // save wrote side.png mid-script at 48x32, not at the run's 96x64.
    EXPECT_EQ(read_png((folder / "work" / "side.png").string()).width, 48u);
    EXPECT_NE(figure, picture("sticks.png", {"--style", "sticks"}).first);  // orange now
}

TEST_F(kesp_render_cli, cartoons_and_surfaces_draw_from_the_atoms_representations) {
    const std::string fragment = (data_dir / "fragment.pdb").string();
    const auto picture = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> args{fragment, "-o", name, "--size", "64x48", "--atlas-size", "128"};
        args.insert(args.end(), extra.begin(), extra.end());
        const outcome o = run(args);
        EXPECT_EQ(o.status, 0) << o.err;
        return read_file(folder / "work" / name);
    };
    // Two chains showing the surface make one surface, as all atoms do.
    const std::string whole = picture("whole.png", {"--run", "as surface, all"});
    // Surfaces shown by two commands make the same surface that all atoms make, while one chain
    // alone differs.
    EXPECT_EQ(picture("chains.png", {"--run", "as surface, chain A; as surface, chain B"}), whole);
    EXPECT_NE(picture("one.png", {"--run", "as surface, chain A"}), whole);
    // --surface ses with spheres hidden draws what 'as surface, all' draws, since that command
    // shows only the surface.
    EXPECT_EQ(picture("option.png", {"--surface", "ses", "--run", "hide spheres, all"}), whole);
    EXPECT_NE(picture("sas.png", {"--surface", "sas", "--run", "hide spheres, all"}), whole);
    // The surface_type setting does what --surface sas does.
    EXPECT_EQ(picture("set.png", {"--run", "set surface_type, sas; as surface, all"}),
              picture("sas2.png", {"--surface", "sas", "--run", "hide spheres, all"}));
    // The cartoon follows `show cartoon` and the style that shows it.
    const std::string sticks = picture("sticks.png", {"--style", "sticks"});
    EXPECT_NE(picture("cartoon.png", {"--style", "sticks", "--run", "show cartoon, all"}), sticks);
    // The cartoon-and-ligands style matches these three commands byte for byte.
    EXPECT_EQ(picture("style.png", {"--style", "cartoon-and-ligands"}),
              picture("commands.png", {"--run", "as cartoon, polymer; as balls, resn ZN; hide everything, solvent"}));
}

TEST_F(kesp_render_cli, a_command_that_fails_names_its_place_and_writes_nothing) {
    std::ofstream(folder / "bad.kesp") << "# line 1\nas sticks, all\nsave early.png\ncolr red, all\n";
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--script", (folder / "bad.kesp").string()}, "kesp-render: line 4: colr red, all: 'colr' is no command"},
        {{"--run", "count all; model 9"}, "kesp-render: command 2: model 9: no model 9"},
        {{"--view", "1 0 0 0 1 0 0"}, "kesp-render: --view: a view is ten numbers (7 given)"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{(data_dir / "fragment.pdb").string(), "-o", "out.png", "--size", "32x24",
                                      "--atlas-size", "64"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const outcome o = run(args);
        // Command and view errors are usage errors, status 2, and the message starts with the line
        // or command number.
        EXPECT_EQ(o.status, 2) << c.said;
        EXPECT_EQ(o.err.rfind(c.said, 0), 0u) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_TRUE(work_entries().empty()) << c.said;
    }
}

TEST_F(kesp_render_cli, picks_print_a_line_each_in_order) {
    // Seen head-on the oxygen lies left of the nitrogen, 40 pixels apart,
    // each about 7 pixels wide in radius.
    const outcome o = run({(data_dir / "two_atoms.pdb").string(), "-o", "out.png", "--size", "80x40", "--atlas-size",
                           "64", "--rotation", "1,0,0,0", "--pick", "60,20", "--pick", "40,20", "--pick", "20,20",
                           "--pick", "0,0", "--pick", "20,20", "--pick", "79,39"});
    ASSERT_EQ(o.status, 0) << o.err;
    // One line per --pick, in the order given and with repeats included: the point, a tab, then
    // the atom found there or background.
    EXPECT_EQ(o.out,
              "60,20\tA NH3 2 N #2 (N)\n40,20\tbackground\n20,20\tA HOH 1 O #1 (O)\n0,0\tbackground\n"
              "20,20\tA HOH 1 O #1 (O)\n79,39\tbackground\n");
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(read_png((folder / "work" / "out.png").string()).width, 80u);
}

TEST_F(kesp_render_cli, a_transparent_background_leaves_the_atoms_as_they_are) {
    const std::vector<std::string> common{(data_dir / "fragment.pdb").string(), "--size", "96x64", "--atlas-size",
                                          "256", "--border-width", "1"};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), common.begin(), common.end());
        return more;
    };
    ASSERT_EQ(run(with({"-o", "opaque.png"})).status, 0);
    ASSERT_EQ(run(with({"-o", "clear.png", "--transparent"})).status, 0);
    const rgb_image opaque = read_png((folder / "work" / "opaque.png").string());
    // alpha_mode::keep keeps the fourth channel, which the checks below group by.
    const rgb_image clear = read_png((folder / "work" / "clear.png").string(), alpha_mode::keep);
    ASSERT_EQ(clear.channels, 4u);
    int covered = 0, empty = 0, edges = 0;
    for (std::uint32_t y = 0; y < clear.height; ++y) {
        for (std::uint32_t x = 0; x < clear.width; ++x) {
            const std::uint8_t* c = clear.at(x, y);
            const std::uint8_t* o = opaque.at(x, y);
            // Each pixel of the transparent picture falls into one of three groups by its alpha.
            if (c[3] == 255) {
                // Wholly covered: the same fragments, the same colour.
                ++covered;
                EXPECT_TRUE(c[0] == o[0] && c[1] == o[1] && c[2] == o[2]) << x << ", " << y;
            } else if (c[3] == 0) {
                ++empty;
                // Where nothing covers the transparent picture, the opaque one shows its
                // background colour.
                EXPECT_TRUE(o[0] == 102 && o[1] == 128 && o[2] == 153) << x << ", " << y;
            } else {
                ++edges;
            }
        }
    }
    // Each group must be well populated, so the checks above are not passed vacuously.
    EXPECT_GT(covered, 100);
    EXPECT_GT(empty, 100);
    EXPECT_GT(edges, 10);  // supersampled edges take part of a pixel
}

}  // namespace
}  // namespace kesp
