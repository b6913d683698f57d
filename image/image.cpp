#include "image/image.hpp"

#include <png.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <random>
#include <stdexcept>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kesp {

namespace {

// Adds a row of RGBA pixels to the sums of the output pixels they fall in.
template <std::size_t channels>
void add_row(const std::uint8_t* row, std::size_t width, std::uint32_t factor, std::uint32_t* sums) {
    for (std::size_t sx = 0; sx < width; ++sx) {
        std::uint32_t* sum = sums + (sx / factor) * channels;
        for (std::size_t c = 0; c < channels; ++c) sum[c] += row[sx * 4 + c];
    }
}

}  // namespace

rgb_image reduce_supersampled(const std::vector<std::uint8_t>& rgba_bottom_up, std::uint32_t width,
                              std::uint32_t height, std::uint32_t factor, alpha_mode alpha) {
    const std::size_t source_width = std::size_t(width) * factor;
    if (factor == 0 || rgba_bottom_up.size() != source_width * height * factor * 4)
        throw std::invalid_argument("supersampled pixels do not match the picture size");
    const std::uint32_t channels = alpha == alpha_mode::keep ? 4 : 3;
    rgb_image out{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * channels), channels};
    const std::uint32_t samples = factor * factor;
    std::vector<std::uint32_t> sums(std::size_t(width) * channels);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(sums.begin(), sums.end(), 0u);
        // Output row y (from the top) covers source rows counted from the bottom.
        const std::size_t first_row = std::size_t(height - 1 - y) * factor;
        for (std::uint32_t r = 0; r < factor; ++r) {
            const std::uint8_t* row = rgba_bottom_up.data() + (first_row + r) * source_width * 4;
            if (channels == 3)
                add_row<3>(row, source_width, factor, sums.data());
            else
                add_row<4>(row, source_width, factor, sums.data());
        }
        std::uint8_t* dest = &out.pixels[std::size_t(y) * width * channels];
        if (alpha == alpha_mode::drop) {
            for (std::size_t i = 0; i < sums.size(); ++i)
                dest[i] = static_cast<std::uint8_t>((sums[i] + samples / 2) / samples);
            continue;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t* sum = &sums[x * 4];
            std::uint8_t* pixel = dest + x * 4;
            const std::uint32_t a = sum[3];
            for (int c = 0; c < 3; ++c)
                pixel[c] = a == 0 ? 0 : static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (sum[c] * 255 + a / 2) / a));
            pixel[3] = static_cast<std::uint8_t>((a + samples / 2) / samples);
        }
    }
    return out;
}

std::vector<std::uint8_t> encode_png(const rgb_image& image) {
    png_image info;
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    info.width = image.width;
    info.height = image.height;
    info.format = image.channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    // Room for the worst case (stored without compression), so one pass
    // encodes; left uninitialised, only the pages the encoder fills cost.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(info);
    const std::unique_ptr<std::uint8_t[]> memory(new std::uint8_t[size]);
    if (!png_image_write_to_memory(&info, memory.get(), &size, 0, image.pixels.data(), 0, nullptr)) {
        std::string message = info.message;
        png_image_free(&info);
        throw std::runtime_error("could not encode PNG: " + message);
    }
    return std::vector<std::uint8_t>(memory.get(), memory.get() + size);
}

rgb_image read_png(const std::string& path, alpha_mode alpha) {
    png_image info;
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&info, path.c_str()))
        throw std::runtime_error("could not read PNG '" + path + "': " + info.message);
    info.format = alpha == alpha_mode::keep ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    rgb_image image{info.width, info.height, std::vector<std::uint8_t>(PNG_IMAGE_SIZE(info)),
                    alpha == alpha_mode::keep ? 4u : 3u};
    if (!png_image_finish_read(&info, nullptr, image.pixels.data(), 0, nullptr)) {
        std::string message = info.message;
        png_image_free(&info);
        throw std::runtime_error("could not read PNG '" + path + "': " + message);
    }
    return image;
}


bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<std::ptrdiff_t>(suffix.size()),
                      [&](char a, char b) { return lower(a) == lower(b); });
}

void check_png_name(const std::string& path) {
    if (ends_with_ignoring_case(path, ".png")) return;
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) return;
    throw std::runtime_error("the output name '" + path + "' does not end in .png; the picture is written as PNG");
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat sa{}, sb{};
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

namespace {

namespace fs = std::filesystem;

std::runtime_error write_error(const std::string& path, const std::string& reason) {
    return std::runtime_error("cannot write '" + path + "': " + reason);
}
std::runtime_error write_error(const std::string& path, int error) { return write_error(path, std::strerror(error)); }

// Writes prefix, `number` with leading zeros to at least `digits` digits
// and suffix into `out` (room for `size` bytes with the final NUL). Plain
// loops, no library call: the signal handler below uses it too. False when
// the name does not fit.
bool format_numbered(char* out, std::size_t size, const char* prefix, unsigned digits, std::uint32_t number,
                     const char* suffix) {
    char reversed[16];
    unsigned n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    std::size_t at = 0;
    const auto put = [&](char c) {
        if (at + 1 >= size) return false;
        out[at++] = c;
        return true;
    };
    for (const char* p = prefix; *p; ++p)
        if (!put(*p)) return false;
    for (unsigned i = n; i < digits; ++i)
        if (!put('0')) return false;
    while (n > 0)
        if (!put(reversed[--n])) return false;
    for (const char* p = suffix; *p; ++p)
        if (!put(*p)) return false;
    out[at] = '\0';
    return true;
}

// Temporaries that SIGINT and SIGTERM remove: a file, or a folder of
// numbered files. The handler only reads slots marked live, with
// async-signal-safe calls; a slot's folder descriptor stays open while the
// slot is live.
struct pending_temporary {
    static constexpr int free = 0, filling = 1, live = 2;
    std::atomic<int> state{free};
    int folder_fd = -1;
    char name[256] = {};
    // A folder of numbered files: the names, and the highest number that
    // may have been created in it (0: a plain file).
    char prefix[256] = {};
    char suffix[256] = {};
    unsigned digits = 0;
    std::atomic<std::uint32_t> highest{0};
    bool is_folder = false;
};
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
constexpr std::size_t max_temporary_name = sizeof pending_temporary::name - 1;
pending_temporary pending[16];

void remove_pending_folder(const pending_temporary& p) {
    const int fd = openat(p.folder_fd, p.name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        // A file being created on another thread meanwhile would keep the
        // folder; a few rounds catch it.
        for (int round = 0; round < 3; ++round) {
            char file[sizeof p.prefix + sizeof p.suffix + 16];
            const std::uint32_t highest = p.highest.load();
            for (std::uint32_t n = 1; n <= highest; ++n)
                if (format_numbered(file, sizeof file, p.prefix, p.digits, n, p.suffix)) unlinkat(fd, file, 0);
            if (unlinkat(p.folder_fd, p.name, AT_REMOVEDIR) == 0) break;
            const timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
        }
        close(fd);
    }
}

void remove_pending_temporaries(int signal) {
    for (pending_temporary& p : pending) {
        if (p.state.load() != pending_temporary::live) continue;
        if (p.is_folder)
            remove_pending_folder(p);
        else
            unlinkat(p.folder_fd, p.name, 0);
    }
    // SA_RESETHAND has restored the default action; the signal, blocked in
    // here, kills the process as usual once the handler returns.
    raise(signal);
}

// Leaves signals that the program handles or ignores itself alone (an
// ignored SIGINT in a background job stays ignored).
void remove_temporaries_on_termination() {
    for (int signal : {SIGINT, SIGTERM}) {
        struct sigaction current{};
        if (sigaction(signal, nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) continue;
        struct sigaction action{};
        action.sa_handler = remove_pending_temporaries;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, SIGINT);
        sigaddset(&action.sa_mask, SIGTERM);
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}

// -1 when all slots are taken: that temporary then outlives a signal.
// `names` is null for a plain file.
int register_temporary(int folder_fd, const std::string& name, const numbered_names* names = nullptr) {
    for (int i = 0; i < int(std::size(pending)); ++i) {
        int expected = pending_temporary::free;
        if (!pending[i].state.compare_exchange_strong(expected, pending_temporary::filling)) continue;
        pending_temporary& p = pending[i];
        p.folder_fd = folder_fd;
        std::memcpy(p.name, name.c_str(), name.size() + 1);
        p.is_folder = names != nullptr;
        p.highest.store(0);
        if (names) {
            std::memcpy(p.prefix, names->prefix.c_str(), names->prefix.size() + 1);
            std::memcpy(p.suffix, names->suffix.c_str(), names->suffix.size() + 1);
            p.digits = names->digits;
        }
        p.state.store(pending_temporary::live);
        return i;
    }
    return -1;
}

// File `number` may exist from now on in the registered folder.
void note_numbered_file(int slot, std::uint32_t number) {
    if (slot < 0) return;
    std::uint32_t seen = pending[slot].highest.load();
    while (seen < number && !pending[slot].highest.compare_exchange_weak(seen, number)) {
    }
}

void unregister_temporary(int slot) {
    if (slot >= 0) pending[slot].state.store(pending_temporary::free);
}

// SIGINT and SIGTERM wait while this exists in the current thread, so a
// temporary is never created without being registered for removal.
class termination_signals_held {
public:
    termination_signals_held() {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &set, &previous_);
    }
    ~termination_signals_held() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    termination_signals_held(const termination_signals_held&) = delete;
    termination_signals_held& operator=(const termination_signals_held&) = delete;

private:
    sigset_t previous_;
};

// Where a chain of symlinks in the last component of `path` finally leads,
// or `path` itself when that is no symlink. The end may not exist yet.
std::string link_target(const std::string& path) {
    fs::path current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current.string();
        std::error_code ec;
        const fs::path target = fs::read_symlink(current, ec);
        if (ec) throw write_error(path, ec.value());
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    throw write_error(path, ELOOP);
}

// "." + the start of the name + "." + 6 random characters, cut to the
// folder's name limit however long the name is.
std::string temporary_name(const std::string& name, int folder_fd) {
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    static thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 2);
    const long limit = fpathconf(folder_fd, _PC_NAME_MAX);
    const std::size_t max_length = std::clamp<std::size_t>(limit > 0 ? std::size_t(limit) : 255, 14, max_temporary_name);
    std::string temp = "." + name.substr(0, max_length - 8) + ".";
    for (int i = 0; i < 6; ++i) temp += alphabet[pick(engine)];
    return temp;
}

// Why an existing node that is neither a regular file, a FIFO nor a
// character device cannot take the picture.
std::string refusal(mode_t mode) {
    if (S_ISDIR(mode)) return std::strerror(EISDIR);
    const char* kind = S_ISSOCK(mode) ? "a socket" : S_ISBLK(mode) ? "a block device" : "a special file";
    return std::string(kind) + ", not a regular file, FIFO or character device";
}

}  // namespace

output_file::output_file(std::string path) : path_(std::move(path)) {
    struct stat st{};
    const bool exists = stat(path_.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) throw write_error(path_, errno);

    if (exists && (S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode))) {
        // A pipe or device cannot be replaced by rename; whatever reads it
        // sees the bytes as they come. Opening a FIFO waits for its reader.
        fd_ = open(path_.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd_ < 0) throw write_error(path_, errno);
        struct stat opened{};
        if (fstat(fd_, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            close(fd_);
            throw write_error(path_, "it changed while being opened");
        }
        return;
    }
    if (exists && !S_ISREG(st.st_mode)) throw write_error(path_, refusal(st.st_mode));

    const fs::path destination = link_target(path_);
    final_name_ = destination.filename().string();
    if (final_name_.empty()) throw write_error(path_, path_.empty() ? ENOENT : EISDIR);
    const fs::path folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
    folder_fd_ = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) throw write_error(path_, errno);

    remove_temporaries_on_termination();
    {
        termination_signals_held held;
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            temp_name_ = temporary_name(final_name_, folder_fd_);
            fd_ = openat(folder_fd_, temp_name_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd_ < 0 && errno != EEXIST) break;
        }
        if (fd_ < 0) {
            const int error = errno;
            close(folder_fd_);
            throw write_error(path_, error);
        }
        cleanup_slot_ = register_temporary(folder_fd_, temp_name_);
    }
    temp_path_ = (folder / temp_name_).string();

    if (exists) {
        // The owner first, as changing it clears set-ID bits. Only root may
        // give a file away; otherwise the picture belongs to whoever wrote it.
        [[maybe_unused]] const int owner_kept = fchown(fd_, st.st_uid, st.st_gid);
        fchmod(fd_, st.st_mode & 07777);
    } else {
        // The temporary is private; a new picture gets what a plain create gives.
        const mode_t mask = umask(0);
        umask(mask);
        fchmod(fd_, 0666 & ~mask);
    }
}

output_file::~output_file() {
    if (fd_ >= 0) close(fd_);
    if (!committed_ && !temp_name_.empty()) unlinkat(folder_fd_, temp_name_.c_str(), 0);
    // Only now: the signal handler must not meet a closed or reused descriptor.
    unregister_temporary(cleanup_slot_);
    if (folder_fd_ >= 0) close(folder_fd_);
}

void output_file::write(const rgb_image& image) {
    if (written_) throw std::logic_error("the picture was written already");
    written_ = true;
    append(encode_png(image));
    finish();
}

namespace {

// 0 once every byte is written, else the system's error.
int write_all(int fd, std::span<const std::uint8_t> bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        done += std::size_t(n);
    }
    return 0;
}

}  // namespace

void output_file::append(std::span<const std::uint8_t> bytes) {
    if (finished_) throw std::logic_error("the file was closed already");
    if (const int error = write_all(fd_, bytes); error != 0) throw write_error(path_, error);
}

std::int64_t output_file::seek(std::int64_t offset, int whence) {
    if (finished_ || !seekable()) {
        errno = ESPIPE;
        return -1;
    }
    return lseek(fd_, offset, whence);
}

void output_file::finish() {
    if (finished_) return;
    // A file system may report a full disk or a failed device only here.
    if (!temp_name_.empty() && fsync(fd_) != 0) throw write_error(path_, errno);
    const int fd = fd_;
    fd_ = -1;
    finished_ = true;
    if (close(fd) != 0) throw write_error(path_, errno);
}

void output_file::commit() {
    finish();
    if (!temp_name_.empty() && renameat(folder_fd_, temp_name_.c_str(), folder_fd_, final_name_.c_str()) != 0)
        throw write_error(path_, errno);
    committed_ = true;
}

std::string numbered_names::name(std::uint32_t number) const {
    std::string out(prefix.size() + suffix.size() + std::max(digits, 10u) + 1, '\0');
    format_numbered(out.data(), out.size(), prefix.c_str(), digits, number, suffix.c_str());
    out.resize(std::strlen(out.c_str()));
    return out;
}

output_folder::output_folder(std::string folder, numbered_names names)
    : folder_(std::move(folder)), names_(std::move(names)) {
    if (names_.prefix.size() > max_temporary_name || names_.suffix.size() > max_temporary_name ||
        names_.digits > 10 || names_.name(1).find('/') != std::string::npos)
        throw std::invalid_argument("numbered file names must be plain names");
    fs::path place = folder_.empty() ? fs::path(".") : fs::path(folder_);
    struct stat st{};
    const bool exists = stat(place.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) throw write_error(folder_, errno);
    if (exists && !S_ISDIR(st.st_mode)) throw write_error(folder_, ENOTDIR);

    std::string base;
    fs::path holder = place;  // where the temporary folder goes
    if (exists) {
        parent_fd_ = open(place.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        base = "kesp-frames";
    } else {
        // "frames/" names the folder "frames".
        while (place.has_filename() == false && place.has_parent_path() && place != place.root_path())
            place = place.parent_path();
        final_name_ = place.filename().string();
        if (final_name_.empty() || final_name_ == "." || final_name_ == "..") throw write_error(folder_, ENOENT);
        holder = place.has_parent_path() ? place.parent_path() : fs::path(".");
        parent_fd_ = open(holder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        base = final_name_;
    }
    if (parent_fd_ < 0) throw write_error(folder_, errno);

    remove_temporaries_on_termination();
    {
        termination_signals_held held;
        bool made = false;
        for (int attempt = 0; attempt < 100 && !made; ++attempt) {
            temp_name_ = temporary_name(base, parent_fd_);
            made = mkdirat(parent_fd_, temp_name_.c_str(), 0700) == 0;
            if (!made && errno != EEXIST) break;
        }
        if (made) temp_fd_ = openat(parent_fd_, temp_name_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (temp_fd_ < 0) {
            const int error = errno;
            if (made) unlinkat(parent_fd_, temp_name_.c_str(), AT_REMOVEDIR);
            close(parent_fd_);
            throw write_error(folder_, error);
        }
        cleanup_slot_ = register_temporary(parent_fd_, temp_name_, &names_);
    }
    temp_path_ = (holder / temp_name_).string();
}

output_folder::~output_folder() {
    if (!committed_) {
        for (const std::uint32_t number : written_) unlinkat(temp_fd_, names_.name(number).c_str(), 0);
        unlinkat(parent_fd_, temp_name_.c_str(), AT_REMOVEDIR);
    }
    unregister_temporary(cleanup_slot_);
    close(temp_fd_);
    close(parent_fd_);
}

void output_folder::write(std::uint32_t number, std::span<const std::uint8_t> bytes) {
    if (committed_) throw std::logic_error("the files were committed already");
    const std::string name = names_.name(number);
    const std::string shown = (fs::path(folder_) / name).string();
    note_numbered_file(cleanup_slot_, number);
    if (std::find(written_.begin(), written_.end(), number) == written_.end()) written_.push_back(number);
    const int fd = openat(temp_fd_, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) throw write_error(shown, errno);
    int error = write_all(fd, bytes);
    if (error == 0 && fsync(fd) != 0) error = errno;
    if (close(fd) != 0 && error == 0) error = errno;
    if (error != 0) throw write_error(shown, error);
}

void output_folder::commit() {
    if (committed_) return;
    termination_signals_held held;
    if (!final_name_.empty()) {
        // A new folder gets what a plain mkdir gives.
        const mode_t mask = umask(0);
        umask(mask);
        const int fd = openat(parent_fd_, temp_name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || fchmod(fd, 0777 & ~mask) != 0) {
            const int error = errno;
            if (fd >= 0) close(fd);
            throw write_error(folder_, error);
        }
        close(fd);
        if (renameat(parent_fd_, temp_name_.c_str(), parent_fd_, final_name_.c_str()) != 0)
            throw write_error(folder_, errno);
    } else {
        for (const std::uint32_t number : written_) {
            const std::string name = names_.name(number);
            if (renameat(temp_fd_, name.c_str(), parent_fd_, name.c_str()) != 0)
                throw write_error((fs::path(folder_) / name).string(), errno);
        }
        unlinkat(parent_fd_, temp_name_.c_str(), AT_REMOVEDIR);
    }
    committed_ = true;
}

}  // namespace kesp
