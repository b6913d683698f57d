#pragma once
// 8-bit RGB pictures: the supersample reduction and PNG files. Plain C++ and
// POSIX, so any program that draws a picture can save it with this.

#include <cstdint>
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

// The bytes of an 8-bit RGB PNG file; throws std::runtime_error.
std::vector<std::uint8_t> encode_png(const rgb_image& image);
// Reads any PNG as 8-bit RGB (alpha composited over black); throws std::runtime_error.
rgb_image read_png(const std::string& path);

// Throws std::runtime_error (one line) unless `path` ends in ".png" in any
// case. A FIFO or character device passes whatever its name: nothing is
// stored under it.
void check_png_name(const std::string& path);

// True when both paths name one existing file (same device and inode),
// whatever the spelling, symlinks or hard links in between.
bool same_file(const std::string& a, const std::string& b);

// A PNG destination that never leaves a half-written file at its path.
// - A regular file (or none yet): the picture goes to a hidden temporary in
//   the same folder, which commit() renames over the path and the
//   destructor otherwise removes. A file being replaced keeps its mode (and
//   its owner where the process may set it); a new one gets the mode a
//   plain create gives.
// - A symlink: the same, for the file it finally points to, in that file's
//   folder; the link stays.
// - A FIFO or character device: written directly, nothing to rename.
// - Anything else (a directory, socket, block device) is refused.
// While a temporary exists, SIGINT and SIGTERM remove it before the process
// dies from them, unless the program handles or ignores those signals itself.
class output_file {
public:
    // Opens the destination at once, so an unwritable path fails before any
    // rendering work. Throws std::runtime_error naming the path and the
    // system's reason.
    explicit output_file(std::string path);
    ~output_file();
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    void write(const rgb_image& image);  // once, before commit
    void commit();
    // Empty when the destination is written directly.
    const std::string& temporary_path() const { return temp_path_; }

private:
    std::string path_;       // as given, for messages
    std::string temp_path_;
    std::string temp_name_;  // in folder_fd_
    std::string final_name_;
    int folder_fd_ = -1;
    int fd_ = -1;
    int cleanup_slot_ = -1;
    bool written_ = false;
    bool committed_ = false;
};

}  // namespace kesp
