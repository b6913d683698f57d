/*
 * Turns supersampled framebuffer readbacks into top-down RGB pictures, reads and writes PNG
 * through libpng's simplified API, and writes output files so no half-written picture is left at
 * the target path. output_file needs its calls in order: the constructor creates a hidden
 * temporary next to the target, write encodes, flushes, syncs and closes it once, commit renames
 * it over the target, and the destructor deletes the temporary whenever commit did not succeed.
 */
#include "cli/image.hpp"

#include <png.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesp {

rgb_image reduce_supersampled(const std::vector<std::uint8_t>& rgba_bottom_up, std::uint32_t width,
                              std::uint32_t height, std::uint32_t factor) {
    const std::size_t source_width = std::size_t(width) * factor;
    // The source must hold exactly (width*factor) x (height*factor) RGBA pixels; factor 0 is
    // refused here, which keeps the divisions below defined. Example: width 2, height 1, factor 2
    // needs 4 * 2 * 4 = 32 bytes.
    if (factor == 0 || rgba_bottom_up.size() != source_width * height * factor * 4)
        throw std::invalid_argument("supersampled pixels do not match the picture size");
    rgb_image out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 3)};
    const std::uint32_t samples = factor * factor;
    std::vector<std::uint32_t> sums(std::size_t(width) * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        // sums holds one running total per output channel in this row and collects all factor
        // source rows before it is divided.
        std::fill(sums.begin(), sums.end(), 0u);
        // Output row y (from the top) covers source rows counted from the bottom.
        const std::size_t first_row = std::size_t(height - 1 - y) * factor;
        for (std::uint32_t r = 0; r < factor; ++r) {
            const std::uint8_t* row = rgba_bottom_up.data() + (first_row + r) * source_width * 4;
            for (std::size_t sx = 0; sx < source_width; ++sx) {
                // Integer division maps factor neighbouring source columns onto one output pixel;
                // with factor 2, columns 0 and 1 both go to pixel 0.
                std::uint32_t* sum = &sums[(sx / factor) * 3];
                sum[0] += row[sx * 4];
                sum[1] += row[sx * 4 + 1];
                sum[2] += row[sx * 4 + 2];
            }
        }
        std::uint8_t* dest = &out.pixels[std::size_t(y) * width * 3];
        for (std::size_t i = 0; i < sums.size(); ++i)
            dest[i] = static_cast<std::uint8_t>((sums[i] + samples / 2) / samples);
    }
    return out;
}

void write_png(std::FILE* stream, const rgb_image& image) {
    png_image info;
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    info.width = image.width;
    info.height = image.height;
    info.format = PNG_FORMAT_RGB;
    if (!png_image_write_to_stdio(&info, stream, 0, image.pixels.data(), 0, nullptr)) {
        // The message is copied out before png_image_free releases the control structure.
        std::string message = info.message;
        png_image_free(&info);
        throw std::runtime_error("could not encode PNG: " + message);
    }
}

rgb_image read_png(const std::string& path) {
    png_image info;
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&info, path.c_str()))
        throw std::runtime_error("could not read PNG '" + path + "': " + info.message);
    // Setting the format between begin and finish makes libpng convert whatever the file stores to
    // 8-bit RGB, and PNG_IMAGE_SIZE sizes the buffer for that format.
    info.format = PNG_FORMAT_RGB;
    rgb_image image{info.width, info.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(info))};
    if (!png_image_finish_read(&info, nullptr, image.pixels.data(), 0, nullptr)) {
        std::string message = info.message;
        png_image_free(&info);
        throw std::runtime_error("could not read PNG '" + path + "': " + message);
    }
    return image;
}

namespace {

std::runtime_error write_error(const std::string& path, int error) {
    return std::runtime_error("cannot write '" + path + "': " + std::strerror(error));
}

}  // namespace

output_file::output_file(std::string path) : path_(std::move(path)) {
    std::error_code ec;
    // The error_code overload turns a missing path into plain false instead of an exception, so
    // only an existing directory is refused, with EISDIR.
    if (std::filesystem::is_directory(path_, ec)) throw write_error(path_, EISDIR);
    std::filesystem::path target(path_);
    std::filesystem::path folder = target.parent_path();
    // The temporary sits in the target's folder so the later rename stays on one file system;
    // "out.png" gives ".out.png.XXXXXX", which mkstemp fills in.
    std::string pattern = (folder / ("." + target.filename().string() + ".XXXXXX")).string();
    if (folder.empty()) pattern = "." + target.filename().string() + ".XXXXXX";
    int fd = mkstemp(pattern.data());
    if (fd < 0) throw write_error(path_, errno);
    temp_path_ = pattern;
    // mkstemp makes the file private; give the picture the mode a plain
    // create would have given it.
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    stream_ = fdopen(fd, "wb");
    if (!stream_) {
        int error = errno;
        // A throwing constructor runs no destructor, so the descriptor and the temporary are
        // cleaned up here.
        close(fd);
        std::remove(temp_path_.c_str());
        throw write_error(path_, error);
    }
}

output_file::~output_file() {
    if (stream_) std::fclose(stream_);
    // A write that threw, or a missing commit, leaves the temporary, which is removed here.
    if (!committed_) std::remove(temp_path_.c_str());
}

void output_file::write(const rgb_image& image) {
    if (!stream_) throw std::logic_error("output already closed");
    write_png(stream_, image);
    if (std::fflush(stream_) != 0) throw write_error(path_, errno);
    fsync(fileno(stream_));
    // stream_ is cleared before fclose so the destructor never closes it again, even when fclose
    // fails; the null stream is also what commit checks.
    std::FILE* stream = stream_;
    stream_ = nullptr;
    if (std::fclose(stream) != 0) throw write_error(path_, errno);
}

void output_file::commit() {
    // Only after write has closed the stream may the temporary replace the target.
    if (stream_) throw std::logic_error("nothing written yet");
    if (std::rename(temp_path_.c_str(), path_.c_str()) != 0) throw write_error(path_, errno);
    committed_ = true;
}

}  // namespace kesp
