#pragma once
// The triangle meshes the atoms drawn ask for through their representations:
// one cartoon of the residues whose CA (P) shows it, and one surface of every
// atom showing it, taken together. The same for kesp-render and the viewer;
// the viewer builds the surface on a worker thread. Plain C++, no GL.

#include <cstdint>
#include <optional>
#include <vector>

#include "mesh/triangle_mesh.hpp"
#include "molecule/molecule.hpp"
#include "render/render_parameters.hpp"
#include "surface/molecular_surface.hpp"

namespace kesp {

// Which atoms of a drawn molecule show a cartoon or a surface, by their
// place in its atom map, and what the meshes are built with.
struct mesh_request {
    std::vector<bool> cartoon;
    std::vector<std::uint32_t> surfaced;
    bool assign_secondary_structure = false;
    surface_kind surface_type = surface_kind::excluded;
    float probe_radius = default_probe_radius;

    bool wants_cartoon() const;
    bool wants_surface() const { return !surfaced.empty(); }
    friend bool operator==(const mesh_request&, const mesh_request&) = default;
};

mesh_request meshes_asked(const molecule& mol, const render_parameters& parameters, bool assign_secondary_structure);

// The cartoon, over what the molecule's file states of the secondary
// structure (or the assignment); none when no residue shows it.
std::optional<triangle_mesh> cartoon_mesh(const molecule& mol, const mesh_request& request);
// The surface; its vertices name atoms by their place in `mol`. None when
// no atom shows it or when cancelled through `control`.
std::optional<triangle_mesh> surface_mesh(const molecule& mol, const mesh_request& request,
                                          const surface_control& control = {});

// Both, built on the calling thread: what kesp-render draws.
std::vector<triangle_mesh> meshes_for(const molecule& mol, const render_parameters& parameters,
                                      bool assign_secondary_structure);

}  // namespace kesp
