#pragma once
// Picking in a renderer's frame: the viewer and kesp-render ask through
// this, so both name the atom their picture shows.

#include <cstdint>
#include <optional>
#include <vector>

#include "math/math.hpp"
#include "molecule/molecule.hpp"
#include "render/pick.hpp"

namespace kesp {

class molecule_renderer;

// How the renderer's frame with this rotation places its spheres.
pick_camera frame_camera(const molecule_renderer& renderer, const quaternion& rotation);

// Bond cylinders as drawn (in bond order) with the atoms at their ends, as
// indices in the molecule's atom order.
std::vector<pick_cylinder> pick_cylinders(const molecule& mol, const std::vector<cylinder>& drawn,
                                          const std::vector<bond>& bonds);
// The renderer's.
std::vector<pick_cylinder> frame_cylinders(const molecule_renderer& renderer);
// The renderer's meshes as its frames draw them (valid while it keeps them).
std::vector<pick_mesh> frame_meshes(const molecule_renderer& renderer);

// Answers picks on one renderer at a time, keeping its grid while the
// renderer's geometry stays.
class frame_picker {
public:
    // The atom (its index in the renderer's atom order) drawn at (x, y),
    // in pixels from the top-left corner of a canvas width x height showing
    // the renderer's projection; a pixel's centre is at column + 0.5. Empty
    // over the background and outside the canvas. On a mesh: the first atom
    // of the winning triangle's corner nearest the point, with the mesh and
    // triangle (see pick_fragment).
    std::optional<pick_fragment> pick(const molecule_renderer& renderer, const quaternion& rotation, double x,
                                      double y, std::uint32_t width, std::uint32_t height);
    // The next pick takes the spheres afresh (a new renderer).
    void forget() { renderer_seen = nullptr; }

private:
    const molecule_renderer* renderer_seen = nullptr;
    unsigned builds_seen = 0;
    unsigned mesh_sets_seen = 0;
    atom_picker picker;
};

}  // namespace kesp
