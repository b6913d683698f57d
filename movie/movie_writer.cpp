/*
 * Turns an output name into a movie_target and drives one encoder per movie. movie_target_of picks
 * the format by the name's ending, then by a '%' in its file part (parsed by png_pattern_target),
 * then by whether it names a folder. The movie_writer constructor checks frame count, rate and
 * size before it builds the encoder for the target's format, so a bad setting is refused before
 * any frame is drawn. add_frame passes each frame on with its zero-based index, and finish needs
 * exactly settings.frames frames.
 */
#include "movie/movie_writer.hpp"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include <sys/stat.h>

#include "movie/encoders.hpp"

namespace kesp {

namespace {

constexpr std::uint32_t webp_max_side = 16383;

std::string digits_of(std::uint32_t n) { return std::to_string(n); }

// Splits "frames/%03d.png" into its folder and the names in it. The
// pattern must stand in the file part; only %d, %0Nd and %% are taken.
movie_target png_pattern_target(const std::string& output, std::size_t file_start) {
    const std::string_view file = std::string_view(output).substr(file_start);
    // Every refusal throws with the whole output name in front of its reason, so the message stays
    // one line.
    const auto refuse = [&](const std::string& why) {
        throw std::runtime_error("the output name '" + output + "' " + why);
    };
    if (!ends_with_ignoring_case(file, ".png"))
        refuse("holds a frame number but does not end in .png; frames are written as PNG");
    movie_target target;
    target.format = movie_format::png_frames;
    target.path = output.substr(0, file_start);
    bool numbered = false;
    // Literal text goes to the prefix until the frame number is found, then to the suffix:
    // "f%03d.png" gives prefix "f", digits 3, suffix ".png".
    std::string* text = &target.frame_names.prefix;
    for (std::size_t i = 0; i < file.size(); ++i) {
        if (file[i] != '%') {
            *text += file[i];
            continue;
        }
        // "%%" becomes one literal '%' and the second one is skipped, so "100%%_%d.png" gives the
        // prefix "100%_".
        if (i + 1 < file.size() && file[i + 1] == '%') {
            *text += '%';
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        unsigned digits = 1;
        // Only a single digit N from 1 to 9 after the '0' is taken: "%03d" gives 3, while "%0d"
        // and "%010d" are refused.
        if (j < file.size() && file[j] == '0') {
            ++j;
            if (j >= file.size() || file[j] < '1' || file[j] > '9')
                refuse("has a '%' that is not %d, %0Nd (N from 1 to 9) or %%");
            digits = static_cast<unsigned>(file[j] - '0');
            ++j;
        } else if (j < file.size() && file[j] >= '1' && file[j] <= '9') {
            // "%3d" would pad with blanks, so it is refused and the zero-padded spelling is
            // suggested instead.
            refuse("pads the frame number with blanks; write %0" + std::string(1, file[j]) + "d for leading zeros");
        }
        if (j >= file.size() || file[j] != 'd') refuse("has a '%' that is not %d, %0Nd (N from 1 to 9) or %%");
        if (numbered) refuse("holds more than one frame number");
        numbered = true;
        target.frame_names.digits = digits;
        text = &target.frame_names.suffix;
        i = j;
    }
    if (!numbered) refuse("holds no frame number: write %d or %0Nd, such as frames/%04d.png");
    return target;
}

}  // namespace

const char* movie_format_name(movie_format format) {
    switch (format) {
    case movie_format::webp:
        return "WebP";
    case movie_format::mp4:
        return "MP4";
    case movie_format::png_frames:
        return "PNG frames";
    }
    return "";
}

// The order matters: "a%d.mp4" is one MP4 file named literally, and a '%' before the last '/'
// belongs to the folder, not a pattern. frame_count only sets the digits of folder names.
movie_target movie_target_of(const std::string& output, std::uint32_t frame_count) {
    if (output.empty()) throw std::runtime_error("the output name is empty");
    if (ends_with_ignoring_case(output, ".webp")) return {movie_format::webp, output, {}};
    if (ends_with_ignoring_case(output, ".mp4")) return {movie_format::mp4, output, {}};

    const std::size_t slash = output.rfind('/');
    // "out/" ends in a slash, so file_start equals the size and the name is a folder even if it
    // does not exist yet.
    const std::size_t file_start = slash == std::string::npos ? 0 : slash + 1;
    if (output.find('%', file_start) != std::string::npos) return png_pattern_target(output, file_start);

    struct stat st{};
    if (file_start == output.size() || (stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        movie_target target;
        target.format = movie_format::png_frames;
        target.path = output;
        // Enough digits that the names sort in order.
        target.frame_names.digits = std::max<unsigned>(4, static_cast<unsigned>(digits_of(frame_count).size()));
        target.frame_names.suffix = ".png";
        return target;
    }
    if (ends_with_ignoring_case(output, ".png"))
        throw std::runtime_error("the output name '" + output +
                                 "' names one picture; PNG frames need a folder or a name with %d, such as "
                                 "frames/%04d.png");
    throw std::runtime_error("cannot tell the movie's format from '" + output +
                             "': name a .webp or .mp4 file, a folder, or frames such as frames/%04d.png");
}

void check_movie_size(movie_format format, std::uint32_t width, std::uint32_t height) {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // An odd side is rounded up for the suggestion: 641x480 suggests 642x480.
    if (format == movie_format::mp4 && (width % 2 != 0 || height % 2 != 0))
        throw std::runtime_error("H.264 video needs an even width and height, not " + size + "; try " +
                                 std::to_string(width + width % 2) + "x" + std::to_string(height + height % 2));
    if (format == movie_format::webp && (width > webp_max_side || height > webp_max_side))
        throw std::runtime_error("a WebP picture has at most " + std::to_string(webp_max_side) +
                                 " pixels a side, not " + size);
}

namespace {

// Encodes and writes each frame as PNG as it comes, numbering files from 1; nothing is held back,
// so finish only commits the folder.
class png_frames_encoder : public movie_writer::encoder {
public:
    explicit png_frames_encoder(const movie_target& target) : folder(target.path, target.frame_names) {}
    void add(const rgb_image& frame, std::uint32_t index) override { folder.write(index + 1, encode_png(frame)); }
    void finish() override { folder.commit(); }

private:
    output_folder folder;
};

}  // namespace

// The checks run before the encoder is built, and building it may itself throw while it sets up
// the destination.
movie_writer::movie_writer(const movie_target& target, const movie_settings& settings) : settings_(settings) {
    if (settings.frames < 1 || settings.frames > max_movie_frames)
        throw std::runtime_error("a movie has 1 to " + std::to_string(max_movie_frames) + " frames, not " +
                                 std::to_string(settings.frames));
    if (settings.fps < 1 || settings.fps > max_movie_fps)
        throw std::runtime_error("a movie plays 1 to " + std::to_string(max_movie_fps) + " frames a second, not " +
                                 std::to_string(settings.fps));
    if (settings.width < 1 || settings.height < 1) throw std::runtime_error("a movie's frames cannot be empty");
    check_movie_size(target.format, settings.width, settings.height);
    switch (target.format) {
    case movie_format::webp:
        encoder_ = make_webp_encoder(target, settings);
        break;
    case movie_format::mp4:
        encoder_ = make_mp4_encoder(target, settings);
        break;
    case movie_format::png_frames:
        encoder_ = std::make_unique<png_frames_encoder>(target);
        break;
    }
}

// Defined here, where encoders.hpp makes encoder a complete type, so the unique_ptr can delete it.
movie_writer::~movie_writer() = default;

void movie_writer::add_frame(const rgb_image& frame) {
    if (frame.width != settings_.width || frame.height != settings_.height)
        throw std::invalid_argument("a frame of another size than the movie's");
    // added_ rises only after the encoder takes the frame, so a frame the encoder throws on is not
    // counted and its index is used again by the next call.
    if (added_ >= settings_.frames) throw std::logic_error("more frames than the movie was opened for");
    encoder_->add(frame, added_);
    ++added_;
}

void movie_writer::finish() {
    if (added_ != settings_.frames) throw std::logic_error("the movie is finished before its last frame");
    encoder_->finish();
}

}  // namespace kesp
