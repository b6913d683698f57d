#pragma once
// 8-bit RGB pictures: the supersample reduction and PNG files, and output
// files and numbered file sequences that appear whole or not at all. Plain
// C++ and POSIX, so any program that draws a picture can save it with this.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kesp {

// Rows top to bottom, 3 bytes per pixel, or 4 with straight (not
// premultiplied) alpha.
struct rgb_image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    std::uint32_t channels = 3;

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const {
        return &pixels[(std::size_t(y) * width + x) * channels];
    }
};

// What the supersample reduction does with alpha.
enum class alpha_mode {
    drop,  // RGB: the viewer's window shows no alpha
    // RGBA: the read-back is premultiplied (drawn over a clear of 0, 0, 0,
    // 0), so the block's mean colour is divided by its mean alpha
    keep,
};

// Turns a glReadPixels result (RGBA, rows bottom to top) of
// (width * factor) x (height * factor) pixels into a width x height picture
// with rows top to bottom. Each output pixel is the rounded mean of its
// factor x factor block, taken on the stored 8-bit values (no gamma
// conversion).
rgb_image reduce_supersampled(const std::vector<std::uint8_t>& rgba_bottom_up, std::uint32_t width,
                              std::uint32_t height, std::uint32_t factor, alpha_mode alpha = alpha_mode::drop);

// The bytes of an 8-bit RGB or RGBA PNG file; throws std::runtime_error.
std::vector<std::uint8_t> encode_png(const rgb_image& image);
// Reads any PNG as 8-bit RGB (alpha composited over black), or as RGBA
// with alpha_mode::keep; throws std::runtime_error.
rgb_image read_png(const std::string& path, alpha_mode alpha = alpha_mode::drop);

// True when `text` ends in `suffix`, ASCII letters compared in any case.
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix);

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

    void write(const rgb_image& image);  // the whole PNG, once, before commit

    // Or the bytes of any file, in order. Throws std::runtime_error naming
    // the path and the system's reason (a full disk, say).
    void append(std::span<const std::uint8_t> bytes);
    // A temporary may be gone back over (a movie patches its index); a FIFO
    // or device may not.
    bool seekable() const { return !temp_name_.empty(); }
    // lseek on what is written; -1 with errno set when that fails.
    std::int64_t seek(std::int64_t offset, int whence);
    // Flushes to the disk and closes: a full disk may show only here.
    // commit() does it when it has not been done.
    void finish();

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
    bool written_ = false;   // write() was called
    bool finished_ = false;  // flushed and closed
    bool committed_ = false;
};

// The names of a numbered sequence of files in one folder: prefix, the
// number with leading zeros to at least `digits` digits, suffix.
struct numbered_names {
    std::string prefix;
    unsigned digits = 1;
    std::string suffix;

    std::string name(std::uint32_t number) const;
};

// Numbered files (a movie's frames) that appear in their folder together,
// once all are written, or not at all. They are written into a hidden
// temporary folder:
// - when the folder does not exist yet, beside it, and commit() renames the
//   temporary folder to it (the folder above must exist);
// - when it exists, inside it, and commit() moves the files into it, each
//   replacing a file of its name; files of an older, longer sequence stay.
// Without commit() the destructor removes the temporary folder and its
// files, and so do SIGINT and SIGTERM, as for output_file.
class output_folder {
public:
    // Creates the temporary folder at once, so an unwritable place fails
    // before any rendering work. Throws std::runtime_error naming the folder
    // and the system's reason.
    output_folder(std::string folder, numbered_names names);
    ~output_folder();
    output_folder(const output_folder&) = delete;
    output_folder& operator=(const output_folder&) = delete;

    // The whole file `number` (1 or more), flushed to the disk. Throws
    // std::runtime_error naming the file and the system's reason.
    void write(std::uint32_t number, std::span<const std::uint8_t> bytes);
    void commit();
    const std::string& temporary_path() const { return temp_path_; }

private:
    std::string folder_;  // as given, for messages
    numbered_names names_;
    std::string temp_path_;
    std::string temp_name_;  // in parent_fd_
    std::string final_name_;  // in parent_fd_; empty when the folder exists
    int parent_fd_ = -1;      // holds the temporary folder
    int temp_fd_ = -1;
    int cleanup_slot_ = -1;
    std::vector<std::uint32_t> written_;
    bool committed_ = false;
};

}  // namespace kesp
