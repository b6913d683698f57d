#pragma once
// 8-bit RGB pictures: the supersample reduction and PNG files.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kesp {

// Rows top to bottom, 3 bytes per pixel.
struct rgb_image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &pixels[(std::size_t(y) * width + x) * 3]; }
};

// Turns a glReadPixels result (RGBA, rows bottom to top) of
// (width * factor) x (height * factor) pixels into a width x height picture
// with rows top to bottom. Each output pixel is the rounded mean of its
// factor x factor block, taken on the stored 8-bit values (no gamma
// conversion); alpha is dropped because the viewer's window shows none.
rgb_image reduce_supersampled(const std::vector<std::uint8_t>& rgba_bottom_up, std::uint32_t width,
                              std::uint32_t height, std::uint32_t factor);

// Writes an 8-bit RGB PNG to an open stream; throws std::runtime_error.
void write_png(std::FILE* stream, const rgb_image& image);
// Reads any PNG as 8-bit RGB (alpha composited over black); throws std::runtime_error.
rgb_image read_png(const std::string& path);

// A PNG destination that never leaves a half-written file at its path: the
// picture goes to a temporary file in the same folder, which commit() renames
// over the path and the destructor otherwise removes.
class output_file {
public:
    // Creates the temporary at once, so an unwritable path fails before any
    // rendering work. Throws std::runtime_error.
    explicit output_file(std::string path);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    void write(const rgb_image& image);  // once, before commit
    void commit();
    const std::string& temporary_path() const { return temp_path_; }

private:
    std::string path_;
    std::string temp_path_;
    std::FILE* stream_ = nullptr;
    bool committed_ = false;
};

}  // namespace kesp
