#pragma once
// Movies from pictures: an animated lossless WebP (libwebp), H.264 in MP4
// (FFmpeg's libraries) or one PNG per frame. The output appears only once it
// is complete, as a still picture does (image/image.hpp). No GL, no Qt.

#include <cstdint>
#include <memory>
#include <string>

#include "image/image.hpp"

namespace kesp {

enum class movie_format { webp, mp4, png_frames };

// One frame to 10,000: beyond that a typo is likelier than a wish.
inline constexpr std::uint32_t max_movie_frames = 10000;
inline constexpr std::uint32_t default_movie_fps = 30;
// Browsers show WebP frames shorter than 11 ms for 100 ms.
inline constexpr std::uint32_t max_movie_fps = 60;

// Where a movie goes, told by the name alone.
struct movie_target {
    movie_format format = movie_format::webp;
    // The file; for PNG frames their folder ("" is the current one).
    std::string path;
    // PNG frames only: the names in the folder, numbered from 1.
    numbered_names frame_names;
};

// The movie named by `output`:
// - a name ending in .webp or .mp4 (in any case): that file;
// - a folder (one that exists, or a name ending in '/'): PNG frames in it,
//   named 0001.png, 0002.png, ... (more digits beyond 9,999 frames);
// - a name whose file part holds %d or %0Nd and ends in .png
//   ("frames/%03d.png"): PNG frames by that pattern ("%%" is a '%').
// Throws std::runtime_error with one line otherwise.
movie_target movie_target_of(const std::string& output, std::uint32_t frame_count);

// The format's name as messages and dialogs give it.
const char* movie_format_name(movie_format format);

// How hard the encoders work for smaller files. The defaults are what
// kesp uses: a frame costs the encoder about what drawing it costs (see the
// README); the movie benchmark tries others.
struct encoder_effort {
    int webp_method = 0;       // libwebp's method, 0 (quickest) to 6
    float webp_quality = 0;    // lossless: effort, 0 to 100
    const char* x264_preset = "veryfast";
    float x264_crf = 18;       // constant quality; lower is better
};

struct movie_settings {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frames = 0;  // how many will come, 1 to max_movie_frames
    std::uint32_t fps = default_movie_fps;
    encoder_effort effort{};
};

// Throws std::runtime_error with one line when the format cannot take
// frames of this size (H.264 in 4:2:0 needs even sides; WebP stops at 16383
// pixels a side), naming the nearest size it takes.
void check_movie_size(movie_format format, std::uint32_t width, std::uint32_t height);

class movie_writer {
public:
    // Checks the settings, opens the destination and the encoder: whatever
    // they refuse is refused before any frame is drawn. Throws
    // std::runtime_error with one line.
    movie_writer(const movie_target& target, const movie_settings& settings);
    // Without finish(), nothing is left behind.
    ~movie_writer();
    movie_writer(const movie_writer&) = delete;
    movie_writer& operator=(const movie_writer&) = delete;

    // The next frame, of the settings' size. Throws std::runtime_error with
    // one line (the encoder's reason, or a full disk naming the path).
    void add_frame(const rgb_image& frame);
    // After the last frame: encodes what is held back, writes the rest and
    // puts the movie in place.
    void finish();

    const movie_settings& settings() const { return settings_; }
    std::uint32_t frames_added() const { return added_; }

    // The frame encoders; defined where they are built.
    class encoder;

private:
    movie_settings settings_;
    std::uint32_t added_ = 0;
    std::unique_ptr<encoder> encoder_;
};

}  // namespace kesp
