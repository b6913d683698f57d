/*
 * Works out, from each atom's shown representations, which atoms want a cartoon or a surface, and
 * builds at most one mesh of each kind. meshes_asked fills a mesh_request; cartoon_mesh and
 * surface_mesh read it and return nothing when it asks for nothing or the mesh comes out empty.
 * Atoms are named by their place in mol.atoms' iteration order, so a request must be used with the
 * molecule it was made from.
 */
#include "scene/drawn_meshes.hpp"

#include <algorithm>
#include <utility>

#include "cartoon/cartoon.hpp"
#include "molecule/secondary_structure.hpp"
#include "render/geometry.hpp"

namespace kesp {

bool mesh_request::wants_cartoon() const { return std::find(cartoon.begin(), cartoon.end(), true) != cartoon.end(); }

mesh_request meshes_asked(const molecule& mol, const render_parameters& parameters, bool assign_secondary_structure) {
    mesh_request request;
    // Sized to the atom count, so every place counted below is a valid index.
    request.cartoon.resize(mol.atoms.size());
    request.assign_secondary_structure = assign_secondary_structure;
    request.surface_type = parameters.surface_type;
    request.probe_radius = parameters.probe_radius;
    // Counts positions in the map's iteration order, not atom serials.
    std::uint32_t place = 0;
    for (const auto& entry : mol.atoms) {
        const std::uint8_t shown = shown_representations(entry.second, parameters.style);
        if (shown & atom_look::cartoon) request.cartoon[place] = true;
        if (shown & atom_look::surface) request.surfaced.push_back(place);
        ++place;
    }
    return request;
}

std::optional<triangle_mesh> cartoon_mesh(const molecule& mol, const mesh_request& request) {
    if (!request.wants_cartoon()) return std::nullopt;
    triangle_mesh mesh =
        build_cartoon(mol.atoms,
                      secondary_structure_of(mol.atoms, mol.secondary_structure, request.assign_secondary_structure),
                      request.cartoon);
    // An empty mesh is reported as no cartoon, never as an empty one.
    if (mesh.empty()) return std::nullopt;
    return mesh;
}

std::optional<triangle_mesh> surface_mesh(const molecule& mol, const mesh_request& request,
                                          const surface_control& control) {
    if (!request.wants_surface()) return std::nullopt;
    // One surface of all these atoms together; its vertices name atoms by
    // their place among them, the renderer by their place in `mol`.
    const std::vector<surface_atom> all = surface_atoms(mol);
    std::vector<surface_atom> chosen;
    chosen.reserve(request.surfaced.size());
    // Each entry in `surfaced` is a place in `mol`, and `all` follows that same order.
    for (const std::uint32_t k : request.surfaced) chosen.push_back(all[k]);
    surface_parameters parameters;
    parameters.kind = request.surface_type;
    parameters.probe_radius = request.probe_radius;
    std::optional<triangle_mesh> mesh = build_surface(chosen, parameters, control);
    if (!mesh || mesh->empty()) return std::nullopt;
    // Remaps each vertex's atom index from its place in `chosen` to its place in `mol`. For
    // example, with surfaced {3, 7, 12}, index 1 becomes 7.
    for (auto& pair : mesh->atoms)
        for (std::uint32_t& a : pair) a = request.surfaced[a];
    return mesh;
}

std::vector<triangle_mesh> meshes_for(const molecule& mol, const render_parameters& parameters,
                                      bool assign_secondary_structure) {
    const mesh_request request = meshes_asked(mol, parameters, assign_secondary_structure);
    std::vector<triangle_mesh> meshes;
    if (std::optional<triangle_mesh> cartoon = cartoon_mesh(mol, request)) meshes.push_back(std::move(*cartoon));
    // The cartoon is pushed before the surface; the surface uses the default-constructed
    // surface_control.
    if (std::optional<triangle_mesh> surface = surface_mesh(mol, request)) meshes.push_back(std::move(*surface));
    return meshes;
}

}  // namespace kesp
