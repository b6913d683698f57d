#pragma once
// Carries out the command language (query/command_syntax.hpp) on what the
// viewer or kesp-render shows: the atoms' looks on the file (every model,
// by serial), the saved selections, the parameters and the camera; what
// only the caller can do (draw again, show another model, save a picture,
// fetch an entry) comes back through hooks. Plain C++, no GL: the viewer
// and kesp-render run the same commands the same way.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "math/camera.hpp"
#include "molecule/molecule.hpp"
#include "query/atom_filter.hpp"
#include "query/command_syntax.hpp"
#include "query/selection_eval.hpp"
#include "render/render_parameters.hpp"

namespace kesp {

// What the commands act on, the caller's.
struct scene_state {
    structure& content;
    std::size_t shown_model;
    // Which atoms the View menu (or --hide, --chains, or `set waters`)
    // hides: the frame follows the atoms drawn.
    atom_filter& filter;
    render_parameters& parameters;
    named_selections& selections;
    // Relative to the frame of the atoms drawn.
    camera_pose pose;
};

struct scene_hooks {
    // The atoms' looks (representations, colours) changed.
    std::function<void()> looks_changed;
    // The parameters changed (a `set`).
    std::function<void()> parameters_changed;
    // The filter changed (`set waters`, `set chains`).
    std::function<void()> filter_changed;
    // A new camera; `glide` where the viewer may move there smoothly.
    std::function<void(const camera_pose& pose, bool glide)> set_pose;
    std::function<void(std::size_t model_index)> show_model;
    std::function<void(const save_command& save)> save;
    std::function<void(const std::string& id)> fetch;
};

// What `set` reaches: the drawing parameters and the filter's settings.
std::vector<std::string> settable_names();

class command_runner {
public:
    command_runner();
    ~command_runner();
    command_runner(const command_runner&) = delete;
    command_runner& operator=(const command_runner&) = delete;

    // What the reader needs: the parameters `set` takes and the saved
    // selections.
    command_context context(const named_selections& selections) const;

    // Carries the command out; returns what it says back ("42 atoms", the
    // view's line), empty for most. Throws syntax_error (an unknown saved
    // selection, a value `set` refuses: with its column) and
    // std::runtime_error for what cannot be done ("no model 4").
    std::string run(const command& c, scene_state& scene, const scene_hooks& hooks);
    // Reads `text` (one command) and runs it.
    std::string run(const std::string& text, scene_state& scene, const scene_hooks& hooks);

    // The file or the model shown changed: what selections were worked out
    // on goes.
    void forget();

private:
    // The atoms selections are evaluated over: the model shown, every atom.
    const selection_atoms& atoms_of(const scene_state& scene);

    struct model_atoms;
    std::unique_ptr<model_atoms> cached;
};

}  // namespace kesp
