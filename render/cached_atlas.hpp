#pragma once
// A renderer's finished atlas and the user's cache of them: the key it is
// kept under in this GL context, a kept one that fits it, and its texels
// read back for keeping. Needs the renderer's context current.

#include <optional>

#include "cache/atlas_cache.hpp"
#include "render/molecule_renderer.hpp"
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

}  // namespace kesp
