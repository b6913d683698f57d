#pragma once
// What a change of what the view shows does to the work that was done for,
// or waits on, the picture before it: the finished atlases kept for
// stepping back, a movie being made and a picture waiting for the bake.
// One table, so every change follows the same rule. Plain C++.

#include <array>
#include <string_view>

namespace kesp {

enum class view_change {
    molecule,     // another file opened
    model,        // another model of the file shown
    shown_atoms,  // atoms hidden or shown again
    atom_sizes,   // radii or style: new geometry and a new bake
    looks,        // representations or colours chosen for atoms
    gl_context,   // the OpenGL context was replaced
};

struct change_rule {
    view_change change;
    // The kept atlases were baked for other atoms or sizes. (Another model
    // keeps them: the one shown before joins them.)
    bool drops_kept_atlases;
    // A movie's frames are of the molecule it started with.
    bool ends_movie;
    // The picture waiting for the bake was named for what the user saw.
    bool drops_waiting_save;
    std::string_view why;
};

inline constexpr std::array<change_rule, 6> change_rules{{
    {view_change::molecule, true, true, true, "another molecule was opened"},
    {view_change::model, false, true, true, "another model was shown"},
    {view_change::shown_atoms, true, true, true, "the atoms shown changed"},
    {view_change::atom_sizes, true, false, false, "the atoms' sizes changed"},
    {view_change::looks, true, false, false, "the atoms' looks changed"},
    {view_change::gl_context, true, true, false, "the OpenGL context was replaced"},
}};

constexpr const change_rule& rule_for(view_change change) {
    for (const change_rule& r : change_rules)
        if (r.change == change) return r;
    return change_rules[0];
}

}  // namespace kesp
