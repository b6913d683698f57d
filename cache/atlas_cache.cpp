/*
 * Reads and writes the cache's atlas files in one folder. read_file maps fresh memory for the
 * texels and reads a file into it only after the header matches the key and the file's size is
 * exactly the header plus the payload, then checks the checksum. store makes room first and then
 * writes the header and payload through output_file. load sets an atlas's last write time to now,
 * and make_room treats that time as the last use, removing the oldest atlases first.
 */
#include "cache/atlas_cache.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cache/cache_folder.hpp"
#include "image/image.hpp"

namespace kesp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view atlas_suffix = ".atlas";
// A temporary this old belongs to a run that was killed, not to a store
// under way.
constexpr auto abandoned_after = std::chrono::hours(1);

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// An atlas file of ours: the key's hex digits and the suffix.
bool is_atlas_name(std::string_view name) {
    // 64 is the count of hex digits in a 32-byte key, so a name is 70 characters long, and only
    // the lower-case digits that hex() writes count.
    return name.size() == 64 + atlas_suffix.size() && ends_with(name, atlas_suffix) &&
           std::all_of(name.begin(), name.begin() + 64, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// output_file's temporary of an atlas file: "." + name + "." + six letters.
bool is_temporary_name(std::string_view name) {
    // Only the leading dot and ".atlas." somewhere in the name are checked, so any name of this
    // shape counts as a temporary.
    return name.size() > 8 && name[0] == '.' && name.find(".atlas.") != std::string_view::npos;
}

// Loops over partial reads and retries after EINTR; an error, or the end of the file before `size`
// bytes, gives false.
bool read_exactly(int fd, std::uint8_t* to, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, to + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

// The count is taken in size_t because 65536 x 65536 texels overflow 32 bits; edge 2048 gives
// 4,194,304 texels and an 8 MiB mapping.
kept_atlas::kept_atlas(std::uint32_t edge) : edge_(edge), count_(std::size_t{edge} * edge) {
    // A private anonymous mapping, populated at once; munmap later needs the same length, count_ *
    // 2.
    void* p = mmap(nullptr, count_ * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<std::uint16_t*>(p);
}

// The moved-from atlas keeps a null pointer and a zero count, so its destructor unmaps nothing.
kept_atlas::kept_atlas(kept_atlas&& other) noexcept
    : edge_(std::exchange(other.edge_, 0)), data_(std::exchange(other.data_, nullptr)),
      count_(std::exchange(other.count_, 0)) {}

kept_atlas& kept_atlas::operator=(kept_atlas&& other) noexcept {
    // Without this test a self-move would unmap the memory it keeps.
    if (this != &other) {
        if (data_) munmap(data_, count_ * 2);
        edge_ = std::exchange(other.edge_, 0);
        data_ = std::exchange(other.data_, nullptr);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

kept_atlas::~kept_atlas() {
    if (data_) munmap(data_, count_ * 2);
}

// The atlas in a regular file of exactly the size its header gives, read
// straight into the texels and checked there.
std::optional<kept_atlas> atlas_cache::read_file(const fs::path& path, const atlas_key& key) {
    // O_NOFOLLOW makes a symbolic link at the path fail to open; `closing` closes the descriptor
    // on every return below.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct closer {
        int fd;
        ~closer() { close(fd); }
    } closing{fd};
    struct stat st{};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0) return std::nullopt;
    std::array<std::uint8_t, atlas_file_header_size> header{};
    if (!read_exactly(fd, header.data(), header.size())) return std::nullopt;
    const std::optional<atlas_file_layout> layout = read_atlas_file_header(header, key);
    // Edge 1024 needs a file of exactly 96 + 2,097,152 bytes, so a truncated or padded file fails
    // before any texel memory is mapped.
    if (!layout || std::uint64_t(st.st_size) != atlas_file_header_size + layout->payload_size) return std::nullopt;
    kept_atlas atlas(layout->edge);
    const std::span<std::uint8_t> payload = atlas.bytes();
    if (!read_exactly(fd, payload.data(), payload.size())) return std::nullopt;
    // Grown since fstat: not the file measured.
    std::uint8_t extra = 0;
    if (read(fd, &extra, 1) != 0) return std::nullopt;
    // The checksum covers the stored little-endian bytes, so it is checked before any swap.
    if (!payload_matches(*layout, payload)) return std::nullopt;
    // On a little-endian host the stored bytes already are the texels; otherwise they are decoded
    // from a copy and written back in place.
    if constexpr (std::endian::native != std::endian::little) {
        std::vector<std::uint16_t> texels;
        texels_from_payload(std::vector<std::uint8_t>(payload.begin(), payload.end()), texels);
        std::copy(texels.begin(), texels.end(), reinterpret_cast<std::uint16_t*>(payload.data()));
    }
    return atlas;
}

atlas_cache::atlas_cache(fs::path folder, std::uint64_t limit) : folder_(std::move(folder)), limit_(limit) {}

std::optional<atlas_cache> atlas_cache::in_user_cache() {
    std::optional<fs::path> folder = cache_folder("ao");
    // No folder is created here; store creates it.
    if (!folder) return std::nullopt;
    return atlas_cache(std::move(*folder));
}

fs::path atlas_cache::path_of(const atlas_key& key) const { return folder_ / (key.hex() + std::string(atlas_suffix)); }

std::optional<kept_atlas> atlas_cache::load(const atlas_key& key) const {
    const fs::path path = path_of(key);
    std::optional<kept_atlas> atlas = read_file(path, key);
    std::error_code ignored;
    if (!atlas) {
        // Whatever lies there is of no use: out of the way of the next store.
        if (fs::symlink_status(path, ignored).type() != fs::file_type::not_found) fs::remove(path, ignored);
        return std::nullopt;
    }
    // This time is what make_room sorts by; failing to set it (a read-only folder, say) still
    // returns the atlas.
    fs::last_write_time(path, fs::file_time_type::clock::now(), ignored);
    return atlas;
}

void atlas_cache::store(const atlas_key& key, const atlas_texels& atlas) const {
    std::vector<std::uint8_t> scratch;
    // atlas_file_header rejects an atlas that isn't edge x edge texels before the disk is touched.
    const auto header = atlas_file_header(key, atlas);
    const std::span<const std::uint8_t> payload = atlas_payload(atlas, scratch);
    const std::uint64_t size = header.size() + payload.size();
    // An atlas too large for the limit is dropped without an error.
    if (size > limit_) return;
    std::error_code error;
    fs::create_directories(folder_, error);
    if (error) throw std::runtime_error("cannot create '" + folder_.string() + "': " + error.message());
    // An older file under the same key still counts towards the total here.
    make_room(size);
    output_file out(path_of(key).string());
    out.append(header);
    out.append(payload);
    out.commit();
}

namespace {

// `used` is the last write time, which load refreshes; `atlas` separates atlas files from
// temporaries.
struct cache_entry {
    fs::path path;
    std::uint64_t size;
    fs::file_time_type used;
    bool atlas;
};

std::vector<cache_entry> entries_of(const fs::path& folder) {
    std::vector<cache_entry> out;
    std::error_code error;
    // Iteration ends at the first error, so a missing folder gives an empty list.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const bool atlas = is_atlas_name(name);
        // Files named neither way are never counted or removed.
        if (!atlas && !is_temporary_name(name)) continue;
        std::error_code e;
        // Links and anything not a regular file are skipped, as are entries whose size or time
        // cannot be read below.
        if (!it->is_regular_file(e) || it->is_symlink(e)) continue;
        const std::uint64_t size = it->file_size(e);
        if (e) continue;
        const fs::file_time_type used = it->last_write_time(e);
        if (e) continue;
        out.push_back({it->path(), size, used, atlas});
    }
    return out;
}

}  // namespace

std::uint64_t atlas_cache::bytes_in_use() const {
    std::uint64_t total = 0;
    for (const cache_entry& e : entries_of(folder_)) total += e.size;
    return total;
}

void atlas_cache::make_room(std::uint64_t incoming) const {
    std::vector<cache_entry> entries = entries_of(folder_);
    const auto now = fs::file_time_type::clock::now();
    std::uint64_t total = 0;
    std::error_code ignored;
    std::vector<cache_entry> atlases;
    for (cache_entry& e : entries) {
        // Temporaries older than an hour are removed and not counted; younger ones are counted but
        // never removed.
        if (!e.atlas && now - e.used > abandoned_after) {
            fs::remove(e.path, ignored);
            continue;
        }
        total += e.size;
        if (e.atlas) atlases.push_back(std::move(e));
    }
    // Oldest use first.
    std::sort(atlases.begin(), atlases.end(), [](const cache_entry& a, const cache_entry& b) { return a.used < b.used; });
    for (const cache_entry& e : atlases) {
        // With a limit of 1024 MiB, 1000 MiB in use and 64 MiB incoming, atlases go until at most
        // 960 MiB remain.
        if (total + incoming <= limit_) break;
        // A removal that fails leaves the total as it was, and the loop moves on to the next
        // atlas.
        if (fs::remove(e.path, ignored)) total -= e.size;
    }
}

}  // namespace kesp
