// The movie writer without GL: what an output name means, the sizes each
// format takes, and each format read back through a player's library, also
// when the disk fills up or the movie is abandoned.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "math/camera.hpp"
#include "movie/movie_writer.hpp"
#include "movie/turntable.hpp"
#include "tests/support/movie_files.hpp"

namespace kesp {
namespace {

namespace fs = std::filesystem;

// Rotates a point by going through q's rotation matrix with w set to 1, then drops w.
vec3 turned(const quaternion& q, const vec3& p) {
    const vec4 r = transform(rotation_matrix(q), {p.x, p.y, p.z, 1});
    return {r.x, r.y, r.z};
}

TEST(turntable_rotation, one_turn_from_the_start_the_front_going_right_or_up) {
    const quaternion start = initial_rotation();
    // Exact component equality: the first frame and the half turn must match bit for bit, not just
    // approximately.
    const auto same = [](const quaternion& a, const quaternion& b) {
        return a.w == b.w && a.x == b.x && a.y == b.y && a.z == b.z;
    };
    for (const turn_axis axis : {turn_axis::vertical, turn_axis::horizontal}) {
        const turntable turn{8, axis, start};
        EXPECT_TRUE(same(turntable_rotation(turn, 0), start)) << "the first frame is not the still's view";
        // Exactly half a turn, so a still drawn with it is the middle frame.
        const quaternion half = axis == turn_axis::vertical ? quaternion{0, 0, -1, 0} : quaternion{0, 1, 0, 0};
        // With 8 frames, frame 4 must equal the fixed half-turn quaternion multiplied on the left
        // of start.
        EXPECT_TRUE(same(turntable_rotation(turn, 4), half * start));
    }
    // Seen from the start view, a quarter turn brings the point nearest the
    // viewer (eye z points into the screen) to the right, or to the top.
    const vec3 front{0, 0, -1};
    const quaternion none{};
    // With four frames, frame 1 is a quarter turn; the front point must reach x = 1 with z = 0.
    const vec3 right = turned(turntable_rotation({4, turn_axis::vertical, none}, 1), front);
    EXPECT_NEAR(right.x, 1, 1e-6);
    EXPECT_NEAR(right.z, 0, 1e-6);
    const vec3 up = turned(turntable_rotation({4, turn_axis::horizontal, none}, 1), front);
    EXPECT_NEAR(up.y, 1, 1e-6);
    EXPECT_NEAR(up.z, 0, 1e-6);
    // And evenly: frame 4 of 12 is a third of the way round.
    const vec3 third = turned(turntable_rotation({12, turn_axis::vertical, none}, 4), front);
    // Frame 4 of 12 is 120 degrees round, so x is sin(120°), about 0.866.
    EXPECT_NEAR(third.x, std::sin(2 * 3.14159265 / 3), 1e-6);
}

// Returns the runtime_error's message, or an empty string if the name is accepted. Any other
// exception type escapes and fails the test.
std::string refusal(const std::string& output, std::uint32_t frames = 36) {
    try {
        movie_target_of(output, frames);
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "";
}

// A folder gets four-digit default names, and "%0Nd" sets N digits. The path keeps the folder
// part, while the prefix and suffix hold the file name around the number. A "%%" stays doubled in
// the folder part but becomes "%" in the prefix.
TEST(movie_target, the_name_tells_the_format) {
    const struct {
        std::string output;
        movie_format format;
        std::string path;
        numbered_names names;
    } cases[] = {
        {"turn.webp", movie_format::webp, "turn.webp", {}},
        {"out/TURN.WebP", movie_format::webp, "out/TURN.WebP", {}},
        {"turn.mp4", movie_format::mp4, "turn.mp4", {}},
        {"frames/", movie_format::png_frames, "frames/", {"", 4, ".png"}},
        {"/", movie_format::png_frames, "/", {"", 4, ".png"}},
        {".", movie_format::png_frames, ".", {"", 4, ".png"}},  // a folder that exists
        {"frames/%03d.png", movie_format::png_frames, "frames/", {"", 3, ".png"}},
        {"f_%d.PNG", movie_format::png_frames, "", {"f_", 1, ".PNG"}},
        {"a%%b/100%%_%05d_x.png", movie_format::png_frames, "a%%b/", {"100%_", 5, "_x.png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        const movie_target t = movie_target_of(c.output, 36);
        EXPECT_EQ(t.format, c.format);
        EXPECT_EQ(t.path, c.path);
        EXPECT_EQ(t.frame_names.prefix, c.names.prefix);
        EXPECT_EQ(t.frame_names.digits, c.names.digits);
        EXPECT_EQ(t.frame_names.suffix, c.names.suffix);
    }
    // Frame numbers of a folder keep their order in a listing.
    EXPECT_EQ(movie_target_of("frames/", 10000).frame_names.name(7), "00007.png");
    // The digit count is a minimum: 1234 overflows "%03d" and is written in full.
    EXPECT_EQ(movie_target_of("frames/%03d.png", 9).frame_names.name(1234), "1234.png");
}

// Each message must contain its fragment and stay on one line, whatever the bad name.
TEST(movie_target, names_that_say_nothing_clear_are_refused_with_the_way_out) {
    const std::pair<std::string, std::string> cases[] = {
        {"turn.gif", "cannot tell the movie's format from 'turn.gif': name a .webp or .mp4 file"},
        {"turn", "cannot tell the movie's format from 'turn'"},
        {"still.png", "names one picture; PNG frames need a folder or a name with %d"},
        {"frames/%03d.jpg", "does not end in .png"},
        {"frames/%3d.png", "write %03d for leading zeros"},
        {"frames/%s.png", "is not %d, %0Nd"},
        {"frames/%00d.png", "is not %d, %0Nd"},
        {"frames/%d_%d.png", "more than one frame number"},
        {"frames/100%%.png", "holds no frame number"},
        {"", "the output name is empty"},
    };
    for (const auto& [output, message] : cases) {
        SCOPED_TRACE(output);
        const std::string got = refusal(output);
        // find is used instead of equality, so only the fragment is fixed and the rest of the
        // wording may vary.
        EXPECT_NE(got.find(message), std::string::npos) << got;
        EXPECT_EQ(got.find('\n'), std::string::npos);
    }
}

// For H.264, an odd width or height is refused, and the message suggests the next even size (641
// becomes 642). For WebP, 16383 is accepted and 16384 refused. PNG frames take an odd width above
// 20000.
TEST(movie_target, sizes_an_encoder_cannot_take_are_refused_with_one_it_can) {
    EXPECT_NO_THROW(check_movie_size(movie_format::mp4, 640, 480));
    try {
        check_movie_size(movie_format::mp4, 641, 480);
        ADD_FAILURE() << "odd width taken";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "H.264 video needs an even width and height, not 641x480; try 642x480");
    }
    EXPECT_THROW(check_movie_size(movie_format::mp4, 640, 1), std::runtime_error);
    EXPECT_NO_THROW(check_movie_size(movie_format::webp, 16383, 1));
    EXPECT_THROW(check_movie_size(movie_format::webp, 16384, 16), std::runtime_error);
    EXPECT_NO_THROW(check_movie_size(movie_format::png_frames, 20001, 3));
}

// A picture that changes from frame to frame: a gradient and a square that
// moves; with `noisy`, from the third frame on nothing an encoder can
// squeeze.
rgb_image test_frame(std::uint32_t width, std::uint32_t height, std::uint32_t index, bool noisy = false) {
    // Noise starts at frame index 2, so the first two frames stay compressible; the full-disk test
    // relies on this.
    const bool noise = noisy && index >= 2;
    rgb_image image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    // The generator is seeded with the frame index, so a noise frame can be rebuilt exactly for
    // comparison.
    std::mt19937 random(index);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &image.pixels[(std::size_t(y) * width + x) * 3];
            // An 8-by-8 square moves 4 pixels right each frame, so every frame differs from the
            // one before.
            const bool square = x >= index * 4 && x < index * 4 + 8 && y >= 4 && y < 12;
            p[0] = noise ? std::uint8_t(random()) : std::uint8_t(x * 255 / width);
            p[1] = noise ? std::uint8_t(random()) : std::uint8_t(y * 255 / height);
            p[2] = noise ? std::uint8_t(random()) : square ? 255 : 40;
        }
    return image;
}

class movie_writer_test : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "kesp-movie-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it is given the string's writable
        // buffer; a null return means no folder was made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder = pattern;
    }
    void TearDown() override { fs::remove_all(folder); }

    std::vector<std::string> entries(const fs::path& where) const {
        std::vector<std::string> names;
        // The listing is sorted so that expected name lists can be compared without depending on
        // the directory's order.
        for (const auto& e : fs::directory_iterator(where)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The target is built from the same frame count as the settings. Frames are added in index
    // order and finish() is called last, and any exception reaches the caller.
    void write_movie(const std::string& output, const movie_settings& settings, bool noise = false) {
        movie_writer writer(movie_target_of(output, settings.frames), settings);
        for (std::uint32_t i = 0; i < settings.frames; ++i)
            writer.add_frame(test_frame(settings.width, settings.height, i, noise));
        writer.finish();
    }

    fs::path folder;
};

TEST_F(movie_writer_test, a_webp_holds_every_frame_exactly_and_loops) {
    const std::string path = (folder / "turn.webp").string();
    write_movie(path, {32, 24, 4, 30});
    const testing::webp_movie movie = testing::read_webp_movie(path);
    ASSERT_EQ(movie.frames.size(), 4u);
    for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(movie.frames[i].pixels, test_frame(32, 24, i).pixels) << i;
    // Frames end at 1000 * k / 30 ms, rounded: the durations average to 30 fps.
    EXPECT_EQ(movie.timestamps, (std::vector<int>{33, 67, 100, 133}));
    // A WebP loop count of 0 means the animation repeats without end.
    EXPECT_EQ(movie.loop_count, 0u) << "a turntable turns for ever";
    EXPECT_EQ(entries(folder), std::vector<std::string>{"turn.webp"});
}

TEST_F(movie_writer_test, png_frames_hold_every_frame_exactly) {
    write_movie((folder / "seq" / "f%03d.png").string(), {20, 16, 3, 30}, false);
    // Frame index 0 is written as f001, so the numbers start at 1, and the missing "seq" folder is
    // created.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"seq"}) << "the temporary folder stayed";
    EXPECT_EQ(entries(folder / "seq"), (std::vector<std::string>{"f001.png", "f002.png", "f003.png"}));
    for (std::uint32_t i = 0; i < 3; ++i)
        EXPECT_EQ(read_png((folder / "seq" / ("f00" + std::to_string(i + 1) + ".png")).string()).pixels,
                  test_frame(20, 16, i).pixels);

    // Into a folder that exists: the files go in beside what is there, an
    // older frame of the same name replaced.
    std::ofstream(folder / "seq" / "notes.txt") << "mine";
    std::ofstream(folder / "seq" / "0002.png") << "older";
    write_movie((folder / "seq").string(), {20, 16, 2, 30});
    EXPECT_EQ(entries(folder / "seq"), (std::vector<std::string>{"0001.png", "0002.png", "f001.png", "f002.png",
                                                                 "f003.png", "notes.txt"}));
    // The older "0002.png" now holds frame index 1, so an existing frame file of that name is
    // overwritten.
    EXPECT_EQ(read_png((folder / "seq" / "0002.png").string()).pixels, test_frame(20, 16, 1).pixels);
}

TEST_F(movie_writer_test, an_mp4_is_h264_in_4_2_0_with_every_frame_and_its_index_first) {
    const std::string path = (folder / "turn.mp4").string();
    write_movie(path, {64, 48, 10, 25});
    const testing::video_facts facts = testing::read_video_facts(path);
    EXPECT_EQ(facts.codec, "h264");
    EXPECT_EQ(facts.pixel_format, "yuv420p");
    EXPECT_EQ(facts.width, 64);
    EXPECT_EQ(facts.height, 48);
    EXPECT_EQ(facts.frames, 10);
    EXPECT_NEAR(facts.seconds, 10 / 25.0, 1e-3);
    // This checks that the file's index comes before the frames, so playback can start before the
    // whole file has arrived.
    EXPECT_TRUE(facts.index_first) << "a browser would wait for the whole file";
    EXPECT_EQ(entries(folder), std::vector<std::string>{"turn.mp4"});
}

TEST_F(movie_writer_test, an_mp4_into_a_pipe_is_fragmented_and_plays) {
    const fs::path pipe = folder / "pipe.mp4";
    // A FIFO cannot seek, so the writer must produce the file in one forward pass.
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    const fs::path copy = folder / "copy.mp4";
    // Opening a FIFO for writing blocks until a reader opens it, so the reader thread must exist
    // before write_movie is called.
    std::thread reader([&] {
        std::ifstream in(pipe, std::ios::binary);
        std::ofstream(copy, std::ios::binary) << in.rdbuf();
    });
    write_movie(pipe.string(), {32, 32, 6, 30});
    // The reader reaches end of file only after the writer closes the pipe.
    reader.join();
    const testing::video_facts facts = testing::read_video_facts(copy.string());
    EXPECT_EQ(facts.codec, "h264");
    EXPECT_EQ(facts.frames, 6);
}

TEST_F(movie_writer_test, an_abandoned_movie_leaves_nothing) {
    std::ofstream(folder / "keep.webp") << "older";
    // "keep.webp" exists beforehand and is written over, while the other three names are new: a
    // file, a folder of frames, and a numbered pattern.
    for (const std::string name : {"keep.webp", "new.mp4", "frames/", "%04d.png"}) {
        SCOPED_TRACE(name);
        {
            // Five frames are declared but only two are added, and the writer is destroyed without
            // finish().
            movie_writer writer(movie_target_of((folder / name).string(), 5), {32, 24, 5, 30});
            writer.add_frame(test_frame(32, 24, 0));
            writer.add_frame(test_frame(32, 24, 1));
        }
        // After an abandoned write only the existing file remains, and no partial output, folder
        // or temporary file is left.
        EXPECT_EQ(entries(folder), std::vector<std::string>{"keep.webp"});
    }
}

TEST_F(movie_writer_test, a_full_disk_names_the_reason_and_leaves_nothing) {
    // A file size limit fails writes beyond it as a full disk would
    // (EFBIG), without a file system of its own; the signal it also sends
    // is ignored so the write reports it.
    const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previous{};
    // The soft limit is saved so it can be restored after each name.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    for (const std::string name : {"turn.webp", "turn.mp4", "frames/"}) {
        SCOPED_TRACE(name);
        std::string message;
        {
            rlimit small = previous;
            // Each noise frame is about 190 KB: the first two frames fit,
            // and PNG frames fail at the third.
            small.rlim_cur = 150 * 1024;
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
            try {
                write_movie((folder / name).string(), {256, 256, 8, 30}, true);
            } catch (const std::runtime_error& e) {
                message = e.what();
            }
            // The limit is restored before any check, so later steps and tests can write large
            // files again.
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &previous), 0);
        }
        EXPECT_NE(message.find(std::strerror(EFBIG)), std::string::npos) << message;
        // The message must name both the system error and the path that was being written.
        EXPECT_NE(message.find("cannot write '" + (folder / name).string()), std::string::npos) << message;
        EXPECT_TRUE(entries(folder).empty()) << "a partial movie stayed";
    }
    std::signal(SIGXFSZ, previous_handler);

    // A device that is full: written directly, as -o through a link to it.
    fs::create_symlink("/dev/full", folder / "full.mp4");
    try {
        write_movie((folder / "full.mp4").string(), {64, 48, 3, 30});
        ADD_FAILURE() << "the full device took the movie";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(std::strerror(ENOSPC)), std::string::npos) << e.what();
    }
}

// Each bad setting or missing parent folder must throw from the constructor, before any file or
// folder is created.
TEST_F(movie_writer_test, bad_settings_are_refused_before_anything_is_written) {
    const struct {
        std::string name;
        movie_settings settings;
        const char* message;
    } cases[] = {
        {"a.webp", {32, 24, 0, 30}, "a movie has 1 to 10000 frames, not 0"},
        {"a.webp", {32, 24, 10001, 30}, "a movie has 1 to 10000 frames, not 10001"},
        {"a.mp4", {32, 24, 4, 0}, "1 to 60 frames a second"},
        {"a.mp4", {33, 24, 4, 30}, "try 34x24"},
        {"no/such/a.mp4", {32, 24, 4, 30}, "cannot write"},
        {"no/such/frames/", {32, 24, 4, 30}, "cannot write"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            // The target is made for 4 frames even where the settings say 0 or 10001, so the frame
            // count is checked from the settings.
            movie_writer writer(movie_target_of((folder / c.name).string(), 4), c.settings);
            ADD_FAILURE() << "taken";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_TRUE(entries(folder).empty());
    }
}

}  // namespace
}  // namespace kesp
