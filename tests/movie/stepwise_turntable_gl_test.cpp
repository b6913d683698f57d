// The turntable made a step at a time, as the viewer makes it between its
// events: it waits for the bake, its frames are the pictures the renderer
// draws of the turned views, and dropping it leaves nothing.

#include "tests/support/gl_test_fixture.hpp"

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include <unistd.h>

#include "math/camera.hpp"
#include "molecule/default_molecule.hpp"
#include "molecule/pdb_reader.hpp"
#include "movie/turntable.hpp"
#include "render/molecule_renderer.hpp"
#include "render/picture.hpp"
#include "shaders/shader_library.hpp"
#include "tests/support/movie_files.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;

class stepwise_turntable_gl_test : public testing::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!library()) library() = std::make_unique<shader_library>([](const std::string& m) { ADD_FAILURE() << m; });
        std::string pattern = (fs::temp_directory_path() / "kesp-stepwise-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override {
        if (!folder.empty()) fs::remove_all(folder);
    }
    static std::unique_ptr<shader_library>& library() {
        static std::unique_ptr<shader_library> instance;
        return instance;
    }

    // The built-in molecule, its bake run a step at a time as the viewer's.
    std::unique_ptr<molecule_renderer> baking_renderer() {
        std::istringstream text{std::string(default_molecule_pdb)};
        return std::make_unique<molecule_renderer>(library().get(), read_pdb(text), 64, 64, 128, render_parameters{},
                                                   bake_timing::in_steps);
    }

    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        return names;
    }

    fs::path folder;
};

constexpr std::uint32_t width = 48, height = 36, supersample = 2;

TEST_F(stepwise_turntable_gl_test, waits_for_the_bake_then_draws_the_turned_views) {
    const std::unique_ptr<molecule_renderer> renderer = baking_renderer();
    ASSERT_TRUE(renderer->is_baking());
    const std::string path = (folder / "turn.webp").string();
    const quaternion start = initial_rotation();
    stepwise_turntable movie({4, turn_axis::vertical, start}, movie_target_of(path, 4), {width, height, 4, 30},
                             supersample);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(movie.step(*renderer));
    EXPECT_EQ(movie.current_stage(), stepwise_turntable::stage::waiting_for_bake);
    EXPECT_EQ(movie.frames_drawn(), 0u);

    renderer->finish_bake();
    int steps = 0;
    // A step without a frame comes back at once; the encoder needs a while.
    while (movie.current_stage() != stepwise_turntable::stage::done && steps < 10000) {
        if (!movie.step(*renderer)) usleep(1000);
        ++steps;
    }
    ASSERT_EQ(movie.current_stage(), stepwise_turntable::stage::done);
    EXPECT_EQ(movie.frames_encoded(), 4u);

    const testing::webp_movie read = testing::read_webp_movie(path);
    ASSERT_EQ(read.frames.size(), 4u);
    // What Save Image draws of these views, pixel for pixel.
    EXPECT_TRUE(read.frames[0].pixels == draw_picture(*renderer, start, width, height, supersample).pixels);
    EXPECT_TRUE(read.frames[2].pixels ==
                draw_picture(*renderer, quaternion{0, 0, -1, 0} * start, width, height, supersample).pixels);
}

TEST_F(stepwise_turntable_gl_test, dropped_midway_it_leaves_nothing) {
    const std::unique_ptr<molecule_renderer> renderer = baking_renderer();
    renderer->finish_bake();
    for (const std::string name : {"turn.mp4", "frames/"}) {
        SCOPED_TRACE(name);
        {
            stepwise_turntable movie({20, turn_axis::vertical, {}}, movie_target_of((folder / name).string(), 20),
                                     {width, height, 20, 30}, supersample);
            while (movie.frames_drawn() < 3)
                if (!movie.step(*renderer)) usleep(1000);
        }
        EXPECT_TRUE(entries().empty());
    }
}

}  // namespace
}  // namespace kesp
