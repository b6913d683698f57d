// The kesp-render executable as a user runs it: exit status, the one-line
// messages and what is left at the output path.

#include "tests/support/gl_test_fixture.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>

#include "cli/image.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;

const fs::path data_dir = KESP_CLI_TEST_DATA;

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct outcome {
    int status = -1;
    std::string out, err;
};

class kesp_render_cli : public testing::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string pattern = (fs::temp_directory_path() / "kesp-render-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        fs::create_directory(folder / "work");
    }
    void TearDown() override {
        if (!folder.empty()) fs::remove_all(folder);
    }

    // Runs in folder/work, where the pictures go; stdin from a file or /dev/null.
    outcome run(const std::vector<std::string>& args, const std::string& stdin_path = "/dev/null",
                const std::string& environment = "") {
        std::string command = "cd " + quoted((folder / "work").string()) + " && " + environment + " " +
                              quoted(KESP_RENDER_EXECUTABLE);
        for (const std::string& a : args) command += " " + quoted(a);
        command += " <" + quoted(stdin_path) + " >" + quoted((folder / "out.txt").string()) + " 2>" +
                   quoted((folder / "err.txt").string());
        int raw = std::system(command.c_str());
        outcome o;
        o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        o.out = read_file(folder / "out.txt");
        o.err = read_file(folder / "err.txt");
        return o;
    }

    std::vector<std::string> work_entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder / "work")) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path folder;
};

TEST_F(kesp_render_cli, writes_the_picture_and_reports_timings) {
    outcome o = run({"-o", "out.png", "--size", "64x48", "--atlas-size", "256", "--timings"});
    ASSERT_EQ(o.status, 0) << o.err;
    rgb_image image = read_png((folder / "work" / "out.png").string());
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 48u);
    const std::uint8_t* corner = image.at(0, 0);
    EXPECT_EQ(corner[0], 102);
    EXPECT_EQ(corner[2], 153);
    for (const char* step : {"parse", "setup (geometry + bake)", "frame", "total"})
        EXPECT_NE(o.err.find(std::string("kesp-render: time ") + step + ": "), std::string::npos) << o.err;
    EXPECT_EQ(work_entries(), std::vector<std::string>{"out.png"});
}

TEST_F(kesp_render_cli, reads_standard_input_and_replaces_an_older_picture) {
    std::ofstream(folder / "work" / "out.png") << "older";
    outcome o = run({"-", "-o", "out.png", "--size", "32x32", "--atlas-size", "64", "--supersample", "1"},
                    (data_dir / "two_atoms.pdb").string());
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(read_png((folder / "work" / "out.png").string()).width, 32u);
}

TEST_F(kesp_render_cli, help_goes_to_standard_output) {
    outcome o = run({"--help"});
    EXPECT_EQ(o.status, 0);
    EXPECT_NE(o.out.find("Usage: kesp-render"), std::string::npos);
    EXPECT_EQ(o.err, "");
}

struct failing_run {
    std::vector<std::string> args;
    const char* message;  // part of the single stderr line
    const char* stdin_text = nullptr;
    const char* environment = "";
};

TEST_F(kesp_render_cli, failures_print_one_line_and_leave_nothing_behind) {
    const std::string fragment = (data_dir / "fragment.pdb").string();
    const std::string small[] = {"--size", "32x24", "--atlas-size", "64"};
    auto with_small = [&](std::vector<std::string> args) {
        args.insert(args.end(), std::begin(small), std::end(small));
        return args;
    };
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
        {{fragment, "-o", "out.png", "--size", "20000x20000"}, "exceeds this OpenGL's limit"},
        {{fragment, "-o", "out.png", "--atlas-size", "65536"}, "--atlas-size 65536 exceeds"},
        // No EGL vendor library at all: no OpenGL.
        {with_small({fragment, "-o", "out.png"}), "no OpenGL 3.3 core context",
         nullptr, "__EGL_VENDOR_LIBRARY_FILENAMES=/nonexistent.json"},
    };
    for (const failing_run& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += " " + a;
        SCOPED_TRACE(joined);
        std::string stdin_path = "/dev/null";
        if (c.stdin_text) {
            stdin_path = (folder / "stdin.pdb").string();
            std::ofstream(stdin_path) << c.stdin_text;
        }
        // A picture from an earlier run must survive a failed one.
        std::ofstream(folder / "work" / "out.png") << "older";
        outcome o = run(c.args, stdin_path, c.environment);
        EXPECT_NE(o.status, 0);
        EXPECT_EQ(o.err.rfind("kesp-render: ", 0), 0u) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
        EXPECT_EQ(work_entries(), std::vector<std::string>{"out.png"}) << "something was left behind";
        EXPECT_EQ(read_file(folder / "work" / "out.png"), "older");
    }
}

}  // namespace
}  // namespace kesp
