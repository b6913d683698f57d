/*
 * Builds the cache keys of a renderer's atlas from its identity and the driver's GL strings, reads
 * its atlas back whole or with unfinished texels marked, and looks kept atlases up. A lookup
 * rejects any kept atlas whose edge differs from the renderer's atlas size. A partial atlas is
 * stored with unfinished_texel in its gaps, and find_partial_atlas turns that back into cleared
 * texels plus a mask of the finished ones.
 */
#include "render/cached_atlas.hpp"

#include <stdexcept>
#include <string>
#include <string_view>

#include "render/atlas_identity.hpp"

namespace kesp {

namespace {

std::string gl_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    // glGetString gives null on error, and that becomes the empty string in the key.
    return text ? text : "";
}

}  // namespace

atlas_key cache_key_of(const molecule_renderer& r, const shader_sources& sources) {
    return atlas_key_of(atlas_identity(r, sources, gl_string(GL_RENDERER), gl_string(GL_VERSION)));
}

atlas_key partial_cache_key_of(const molecule_renderer& r, const shader_sources& sources) {
    std::vector<std::uint8_t> identity = atlas_identity(r, sources, gl_string(GL_RENDERER), gl_string(GL_VERSION));
    // Appending this fixed phrase to the identity bytes makes the partial key differ from the
    // whole atlas's key for the same renderer, sources and driver.
    constexpr std::string_view kind = "finished on a set of texels";
    identity.insert(identity.end(), kind.begin(), kind.end());
    return atlas_key_of(identity);
}

atlas_texels partial_atlas(const molecule_renderer& r, const texel_mask& finished) {
    atlas_texels out = finished_atlas(r);
    if (finished.texels.size() != out.texels.size()) throw std::invalid_argument("a texel set of another atlas size");
    for (std::size_t i = 0; i < out.texels.size(); ++i)
        if (finished.texels[i] == 0) out.texels[i] = unfinished_texel;
    return out;
}

std::optional<partial_texels> find_partial_atlas(const molecule_renderer& r, const atlas_cache& cache,
                                                 const atlas_key& key) {
    const std::optional<kept_atlas> kept = find_cached_atlas(r, cache, key);
    if (!kept) return std::nullopt;
    partial_texels out;
    out.texels.assign(kept->texels().begin(), kept->texels().end());
    out.finished = texel_mask(kept->edge());
    for (std::size_t i = 0; i < out.texels.size(); ++i) {
        // Example: kept texels {1, 400} become {65535, 400}, and only the second is marked
        // finished.
        if (out.texels[i] == unfinished_texel) {
            out.texels[i] = 0xffff;
        } else {
            out.finished.texels[i] = 1;
        }
    }
    return out;
}

std::optional<kept_atlas> find_cached_atlas(const molecule_renderer& r, const atlas_cache& cache,
                                            const atlas_key& key) {
    std::optional<kept_atlas> kept = cache.load(key);
    // A key match with a different edge counts as a miss.
    if (kept && kept->edge() != r.get_atlas_size()) return std::nullopt;
    return kept;
}

atlas_texels finished_atlas(const molecule_renderer& r) { return {r.get_atlas_size(), r.read_atlas_texels()}; }

}  // namespace kesp
