/*
 * Carries finished ambient-occlusion atlases between renderers and an atlas cache on disk. take
 * puts a cached atlas's texels into a renderer that is still baking, and keep reads back a
 * complete atlas and stores it on an async task. The key last taken or kept stops the same atlas
 * from being stored again, and a running store is waited for before the next one, before taking
 * that key, and on destruction.
 */
#include "viewer/atlas_keeper.hpp"

#include <exception>
#include <iostream>
#include <utility>

#include "render/cached_atlas.hpp"

namespace kesp {

atlas_keeper::atlas_keeper() : atlas_keeper(atlas_cache::in_user_cache()) {}

atlas_keeper::atlas_keeper(std::optional<atlas_cache> kept_in) : cache(std::move(kept_in)) {}

atlas_keeper::~atlas_keeper() { wait(); }

void atlas_keeper::wait() {
    // When no store has started, the future is invalid, and waiting on an invalid future is
    // undefined.
    if (storing.valid()) storing.wait();
}

bool atlas_keeper::take(molecule_renderer& renderer) {
    if (!enabled() || !renderer.is_baking() || !renderer.atlas_keepable()) return false;
    try {
        const atlas_key key = cache_key_of(renderer, sources);
        // A store of this very atlas may still be under way.
        if (last == key) wait();
        const std::optional<kept_atlas> kept = find_cached_atlas(renderer, *cache, key);
        if (!kept) return false;
        renderer.install_atlas_texels(kept->texels());
        // A later keep with this key then returns without storing the atlas again.
        last = key;
        return true;
    } catch (const std::exception& e) {
        std::cerr << "the kept ambient occlusion could not be taken: " << e.what() << std::endl;
        return false;
    }
}

void atlas_keeper::keep(const molecule_renderer& renderer) {
    // Only a whole atlas, never one finished on a set of texels.
    if (!enabled() || renderer.is_baking() || !renderer.atlas_complete() || !renderer.atlas_keepable()) return;
    try {
        const atlas_key key = cache_key_of(renderer, sources);
        if (last == key) return;
        // The texels are read back here, on the caller's thread; the task gets only them and its
        // own copy of the cache.
        atlas_texels texels = finished_atlas(renderer);
        // This waits before last and storing change, so at most one store runs at a time.
        wait();
        last = key;
        storing = std::async(std::launch::async, [folder = *cache, key, atlas = std::move(texels)] {
            try {
                folder.store(key, atlas);
            } catch (const std::exception& e) {
                std::cerr << "warning: the ambient occlusion is not kept for the next session: " << e.what()
                          << std::endl;
            }
        });
    } catch (const std::exception& e) {
        std::cerr << "warning: the ambient occlusion is not kept for the next session: " << e.what() << std::endl;
    }
}

}  // namespace kesp
