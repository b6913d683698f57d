#pragma once
// Finished ambient-occlusion atlases kept between runs, so a file whose
// atlas is known is not baked again. One file per atlas, named by its key,
// in one folder (the user's cache folder "ao"); at most `limit` bytes of
// them, the least recently used going first. Plain C++, no GL.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

#include "cache/atlas_file.hpp"

namespace kesp {

// An atlas read back from the cache: edge x edge texels in memory of its
// own, mapped in one piece (faulting an 8 MiB vector in page by page costs
// more than reading the file).
class kept_atlas {
public:
    kept_atlas(kept_atlas&& other) noexcept;
    kept_atlas& operator=(kept_atlas&& other) noexcept;
    ~kept_atlas();

    std::uint32_t edge() const { return edge_; }
    std::span<const std::uint16_t> texels() const { return {data_, count_}; }

private:
    friend class atlas_cache;
    explicit kept_atlas(std::uint32_t edge);  // throws std::bad_alloc
    std::span<std::uint8_t> bytes() { return {reinterpret_cast<std::uint8_t*>(data_), count_ * 2}; }

    std::uint32_t edge_ = 0;
    std::uint16_t* data_ = nullptr;
    std::size_t count_ = 0;
};

class atlas_cache {
public:
    static constexpr std::uint64_t default_limit = std::uint64_t{1} << 30;  // 1 GiB

    explicit atlas_cache(std::filesystem::path folder, std::uint64_t limit = default_limit);

    // In cache_folder("ao"); nothing when there is no home for it.
    static std::optional<atlas_cache> in_user_cache();

    // The atlas kept under `key`, which counts as used now. A missing,
    // unreadable, truncated, corrupt or foreign file gives nothing, and such
    // a file is removed, so the next store replaces it. Never throws but
    // std::bad_alloc.
    std::optional<kept_atlas> load(const atlas_key& key) const;

    // Keeps the atlas under `key`, replacing any file of that key: written
    // to a temporary beside it and renamed into place, so a reader, or a run
    // killed meanwhile, never finds half a file. Room is made first, so the
    // folder never holds more than the limit; an atlas larger than the
    // limit is not kept. Throws std::runtime_error, one line naming the file
    // and the system's reason (a full disk, say).
    void store(const atlas_key& key, const atlas_texels& atlas) const;

    // Bytes the cache's own files take in the folder, temporaries of
    // stores under way (or killed) included.
    std::uint64_t bytes_in_use() const;

    const std::filesystem::path& folder() const { return folder_; }
    std::uint64_t limit() const { return limit_; }

private:
    static std::optional<kept_atlas> read_file(const std::filesystem::path& path, const atlas_key& key);
    std::filesystem::path path_of(const atlas_key& key) const;
    // Removes atlases, least recently used first, until `incoming` more
    // bytes fit; and temporaries left by runs killed long ago.
    void make_room(std::uint64_t incoming) const;

    std::filesystem::path folder_;
    std::uint64_t limit_;
};

}  // namespace kesp
