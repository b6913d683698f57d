#pragma once
// The viewer's finished atlases kept between sessions: a new renderer
// takes its kept atlas before its first frame, and an atlas the viewer
// baked is kept once its bake has ended, written on a thread of its own so
// that no frame waits for the disk. The user can turn it off. Needs the
// renderer's context current; no Qt.

#include <future>
#include <optional>

#include "cache/atlas_cache.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {

class molecule_renderer;

class atlas_keeper {
public:
    // In the user's cache folder, when there is one.
    atlas_keeper();
    // In `cache` (tests), or nowhere.
    explicit atlas_keeper(std::optional<atlas_cache> cache);
    // Waits for a store under way.
    ~atlas_keeper();
    atlas_keeper(const atlas_keeper&) = delete;
    atlas_keeper& operator=(const atlas_keeper&) = delete;

    void set_enabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_ && cache.has_value(); }

    // Puts the kept atlas of a renderer that has not baked yet in place,
    // which drops its bake; true when one was kept.
    bool take(molecule_renderer& renderer);
    // The renderer's bake has ended: its atlas is read back now and kept
    // meanwhile, unless it is the one kept or taken last. A failure is
    // printed, never thrown.
    void keep(const molecule_renderer& renderer);
    // Waits for the store under way, if any.
    void wait();

private:
    std::optional<atlas_cache> cache;
    bool enabled_ = true;
    // The stages the viewer's shader library is built from.
    shader_sources sources = shader_sources::built_in();
    std::optional<atlas_key> last;
    std::future<void> storing;
};

}  // namespace kesp
