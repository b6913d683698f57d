#pragma once
// A renderer's finished atlas and the user's cache of them: the key it is
// kept under in this GL context, a kept one that fits it, and its texels
// read back for keeping. Needs the renderer's context current.

#include <optional>

#include "cache/atlas_cache.hpp"
#include "render/molecule_renderer.hpp"
#include "render/texel_mask.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {

// GL_RENDERER and GL_VERSION name the driver the atlas was baked with.
atlas_key cache_key_of(const molecule_renderer& renderer, const shader_sources& sources);

// The atlas kept under `key`, when there is one of the renderer's size.
std::optional<kept_atlas> find_cached_atlas(const molecule_renderer& renderer, const atlas_cache& cache,
                                            const atlas_key& key);

// The renderer's finished atlas, read back. Throws std::logic_error while
// it bakes.
atlas_texels finished_atlas(const molecule_renderer& renderer);

// An atlas finished only on a set of texels (a still picture's) is kept
// under a key of its own, never the whole atlas's, its other texels marked
// with a value no bake leaves (it leaves 65535 - 809 L or 0 for L lit
// directions): later pictures of the molecule take the texels it holds and
// bake only what they miss, and keep the union.
inline constexpr std::uint16_t unfinished_texel = 1;
atlas_key partial_cache_key_of(const molecule_renderer& renderer, const shader_sources& sources);
// The renderer's atlas with the texels outside `finished` marked.
atlas_texels partial_atlas(const molecule_renderer& renderer, const texel_mask& finished);
// A kept partial atlas of the renderer's size: its texels as a bake left
// them (the unfinished ones cleared, as a bake starts them) and the set it
// holds finished.
struct partial_texels {
    std::vector<std::uint16_t> texels;
    texel_mask finished;
};
std::optional<partial_texels> find_partial_atlas(const molecule_renderer& renderer, const atlas_cache& cache,
                                                 const atlas_key& key);

}  // namespace kesp
