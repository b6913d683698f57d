// What a movie frame costs each encoder at each effort, and the file it
// gives: the frames are PNG files (kesp-render --turntable N -o FOLDER/),
// encoded one after another on one thread, as the encoding thread does.
//
//   bench_movie_encode FOLDER [ROUNDS]
//
// Prints milliseconds per frame (the median of ROUNDS, default 3) and the
// size of the file.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "image/image.hpp"
#include "movie/movie_writer.hpp"

namespace fs = std::filesystem;
using namespace kesp;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench_movie_encode FOLDER_OF_PNG_FRAMES [ROUNDS]\n";
        return 2;
    }
    // A missing, zero, negative or unreadable ROUNDS (atoi gives 0 for text without a number)
    // becomes at least 1, so the median taken below always has a time to pick.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(argv[1]))
        if (e.path().extension() == ".png") files.push_back(e.path());
    // A directory iterator gives no set order; sorting the paths puts the frames in lexical name
    // order, which is the turntable's order only while the numbered names sort that way.
    std::sort(files.begin(), files.end());
    std::vector<rgb_image> frames;
    // Every frame is decoded before any timing starts, so PNG reading never counts toward an
    // encoder's time.
    for (const fs::path& f : files) frames.push_back(read_png(f.string()));
    if (frames.empty()) {
        std::cerr << "no PNG frames in " << argv[1] << "\n";
        return 1;
    }
    // The process id in the folder name keeps two runs at once from sharing one output folder; the
    // folder is removed at the end.
    const fs::path out_dir = fs::temp_directory_path() / ("kesp-bench-movie-" + std::to_string(getpid()));
    fs::create_directories(out_dir);

    struct variant {
        const char* name;
        const char* file;
        encoder_effort effort;
    };
    const variant variants[] = {
        {"webp method 0 quality 0 (kesp)", "a.webp", {0, 0, "veryfast", 18}},
        {"webp method 0 quality 50", "a.webp", {0, 50, "veryfast", 18}},
        {"webp method 1 quality 25", "a.webp", {1, 25, "veryfast", 18}},
        {"webp method 4 quality 75 (cwebp's)", "a.webp", {4, 75, "veryfast", 18}},
        {"mp4 ultrafast crf 18", "a.mp4", {0, 0, "ultrafast", 18}},
        {"mp4 veryfast crf 18 (kesp)", "a.mp4", {0, 0, "veryfast", 18}},
        {"mp4 fast crf 18", "a.mp4", {0, 0, "fast", 18}},
        {"mp4 medium crf 18", "a.mp4", {0, 0, "medium", 18}},
        {"png frames", "frames/", {}},
    };
    std::printf("%zu frames of %ux%u, median of %d rounds\n", frames.size(), frames[0].width, frames[0].height,
                rounds);
    std::printf("%-38s %12s %12s\n", "encoder", "ms / frame", "bytes");
    for (const variant& v : variants) {
        std::vector<double> times;
        std::uintmax_t bytes = 0;
        for (int r = 0; r < rounds; ++r) {
            const fs::path out = out_dir / v.file;
            // Clears the previous round's or variant's output, whether a file or a folder of
            // frames, so neither the size nor the write starts from leftovers.
            fs::remove_all(out);
            movie_settings settings{frames[0].width, frames[0].height, static_cast<std::uint32_t>(frames.size()),
                                    30, v.effort};
            // The clock starts before the writer is constructed, so opening the target and
            // finish() are part of each round's time.
            const auto start = std::chrono::steady_clock::now();
            movie_writer writer(movie_target_of(out.string(), settings.frames), settings);
            for (const rgb_image& f : frames) writer.add_frame(f);
            writer.finish();
            times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
            // Bytes are reset every round, so only the last round's size is printed; for a folder
            // it is the sum of its direct entries.
            bytes = 0;
            if (fs::is_directory(out)) {
                for (const auto& e : fs::directory_iterator(out)) bytes += e.file_size();
            } else {
                bytes = fs::file_size(out);
            }
        }
        std::sort(times.begin(), times.end());
        // Index size/2 of the sorted times is the median for an odd count and the upper middle for
        // an even one (rounds 4 picks times[2]); dividing by the frame count gives milliseconds
        // per frame.
        std::printf("%-38s %12.1f %12ju\n", v.name, times[times.size() / 2] / frames.size(), bytes);
    }
    fs::remove_all(out_dir);
    return 0;
}
