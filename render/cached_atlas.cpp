#include "render/cached_atlas.hpp"

#include <string>

#include "render/atlas_identity.hpp"

namespace kesp {

namespace {

std::string gl_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

}  // namespace

atlas_key cache_key_of(const molecule_renderer& r, const shader_sources& sources) {
    return atlas_key_of(atlas_identity(r, sources, gl_string(GL_RENDERER), gl_string(GL_VERSION)));
}

std::optional<kept_atlas> find_cached_atlas(const molecule_renderer& r, const atlas_cache& cache,
                                            const atlas_key& key) {
    std::optional<kept_atlas> kept = cache.load(key);
    if (kept && kept->edge() != r.get_atlas_size()) return std::nullopt;
    return kept;
}

atlas_texels finished_atlas(const molecule_renderer& r) { return {r.get_atlas_size(), r.read_atlas_texels()}; }

}  // namespace kesp
