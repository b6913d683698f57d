// Turntable movies drawn by kesp-render's pipeline: every frame with the
// still picture's options and one bake; the first frame is the still, the
// middle one the still turned by half a turn.

#include "tests/support/gl_test_fixture.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/render_pipeline.hpp"
#include "image/image.hpp"
#include "shaders/shader_library.hpp"
#include "tests/support/movie_files.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;

class turntable_gl_test : public testing::gl_test {
protected:
    static void SetUpTestSuite() {
        gl_test::SetUpTestSuite();
        if (!context()) return;
        context()->make_current();
        shaders() = std::make_unique<shader_library>([](const std::string& m) { ADD_FAILURE() << m; });
    }
    static void TearDownTestSuite() {
        if (context()) context()->make_current();
        shaders().reset();
    }
    void SetUp() override {
        gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        std::string pattern = (fs::temp_directory_path() / "kesp-turntable-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (!folder.empty()) fs::remove_all(folder);
    }
    static std::unique_ptr<shader_library>& shaders() {
        static std::unique_ptr<shader_library> instance;
        return instance;
    }

    // Small pictures and a small atlas keep llvmpipe quick.
    static render_options options_of(std::vector<std::string> args) {
        args.insert(args.end(), {"--size", "96x72", "--atlas-size", "256"});
        return parse_options(args);
    }

    // The still picture with these options: of the input they name (the
    // built-in molecule without one) and its model.
    static rgb_image still(render_options options) {
        std::istringstream no_stdin;
        return render_molecule(load_input(options.input, no_stdin, nullptr, options.model), options, *shaders());
    }
    static rgb_image still_turned(render_options options, const quaternion& turn) {
        options.rotation = turn * options.rotation;
        return still(options);
    }

    // The movie that kesp-render writes for these options.
    static void record(const render_options& options) {
        std::istringstream no_stdin;
        turntable_recording recording(turntable{options.turntable, options.axis, options.rotation},
                                      movie_target_of(options.output, options.turntable),
                                      movie_settings{options.width, options.height, options.turntable, options.fps});
        render_turntable(load_input(options.input, no_stdin, nullptr, options.model), options, *shaders(), recording);
    }

    fs::path folder;
};

// The half turn about the screen's vertical axis, and about its horizontal one.
constexpr quaternion half_turn_vertical{0, 0, -1, 0};
constexpr quaternion half_turn_horizontal{0, 1, 0, 0};

TEST_F(turntable_gl_test, a_webp_starts_with_the_still_and_is_half_turned_halfway) {
    const std::string path = (folder / "turn.webp").string();
    const render_options options = options_of({"--turntable", "4", "-o", path});
    record(options);
    const testing::webp_movie movie = testing::read_webp_movie(path);
    ASSERT_EQ(movie.frames.size(), 4u);
    // Lossless: pixel for pixel.
    EXPECT_TRUE(movie.frames[0].pixels == still(options).pixels) << "the first frame is not the still";
    EXPECT_TRUE(movie.frames[2].pixels == still_turned(options, half_turn_vertical).pixels)
        << "the middle frame is not the still turned by half a turn";
    EXPECT_FALSE(movie.frames[1].pixels == movie.frames[0].pixels) << "the molecule did not turn";
}

// Two models of three atoms, with their B-factors.
std::string two_models() {
    std::string text;
    const char* atom = "ATOM  %5d  %-3s GLY A   1    %8.3f%8.3f%8.3f  1.00%6.2f           %c\n";
    char line[96];
    for (int model = 1; model <= 2; ++model) {
        text += "MODEL        " + std::to_string(model) + "\n";
        const float s = model == 1 ? 1.0f : 1.6f;
        std::snprintf(line, sizeof line, atom, 1, "N", 0.0, 0.0, 0.0, 5.0, 'N');
        text += line;
        std::snprintf(line, sizeof line, atom, 2, "CA", 1.4 * s, 0.0, 0.3, 20.0, 'C');
        text += line;
        std::snprintf(line, sizeof line, atom, 3, "O", 1.4 * s, 1.3 * s, -0.4, 60.0, 'O');
        text += line;
        text += "ENDMDL\n";
    }
    return text + "END\n";
}

TEST_F(turntable_gl_test, png_frames_carry_every_option_of_the_still) {
    // A look far from the defaults, about the other axis, at another
    // supersampling, of the second model coloured by B-factor.
    const fs::path input = folder / "models.pdb";
    std::ofstream(input) << two_models();
    const render_options options =
        options_of({input.string(), "--model", "2", "--turntable", "6", "--axis", "x", "--preset", "Poster",
                    "--color-mode", "bfactor", "--border-width", "2", "--supersample", "3", "--rotation",
                    "0.9,0.1,0.3,0.2", "-o", (folder / "frames" / "%02d.png").string()});
    record(options);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder / "frames")) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"01.png", "02.png", "03.png", "04.png", "05.png", "06.png"}));
    EXPECT_TRUE(read_png((folder / "frames" / "01.png").string()).pixels == still(options).pixels);
    EXPECT_TRUE(read_png((folder / "frames" / "04.png").string()).pixels ==
                still_turned(options, half_turn_horizontal).pixels);
}

TEST_F(turntable_gl_test, an_mp4_holds_every_frame_in_h264) {
    const std::string path = (folder / "turn.mp4").string();
    record(options_of({"--turntable", "6", "--fps", "12", "-o", path}));
    const testing::video_facts facts = testing::read_video_facts(path);
    EXPECT_EQ(facts.codec, "h264");
    EXPECT_EQ(facts.pixel_format, "yuv420p");
    EXPECT_EQ(facts.width, 96);
    EXPECT_EQ(facts.height, 72);
    EXPECT_EQ(facts.frames, 6);
    EXPECT_NEAR(facts.seconds, 0.5, 1e-3);
}

TEST_F(turntable_gl_test, progress_tells_each_frame_on_one_line) {
    std::istringstream in;
    std::ostringstream out, err;
    run_setup setup;
    setup.own_context = false;
    setup.progress = true;
    const int status = run({"--turntable", "3", "--size", "32x24", "--atlas-size", "64", "-o",
                            (folder / "turn.webp").string()},
                           in, out, err, setup);
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_EQ(err.str(), "\rkesp-render: frame 1 of 3\rkesp-render: frame 2 of 3\rkesp-render: frame 3 of 3\n");
    EXPECT_EQ(testing::read_webp_movie((folder / "turn.webp").string()).frames.size(), 3u);
}

}  // namespace
}  // namespace kesp
