/*
 * Connects a molecule_renderer to the atom picker. It takes the camera from the renderer's screen,
 * projection, scale and border parameters, and it takes the bond cylinders and meshes as the
 * renderer draws them. frame_picker rebuilds its atom_picker only when the renderer, its geometry
 * build count or its mesh set count changes. Every pick builds a fresh camera for the given
 * rotation.
 */
#include "render/frame_pick.hpp"

#include <algorithm>

#include "render/geometry.hpp"
#include "render/molecule_renderer.hpp"

namespace kesp {

pick_camera frame_camera(const molecule_renderer& renderer, const quaternion& rotation) {
    pick_camera camera;
    camera.model_view = renderer.get_screen().model_view(rotation_matrix(rotation));
    camera.projection = renderer.get_projection();
    camera.scale_factor = renderer.get_scale_factor();
    const render_parameters& p = renderer.parameters();
    // The border width times outline_width_unit is divided by the scale factor, so the same
    // parameter gives the same outline at any zoom.
    camera.outline_width = p.border_width * outline_width_unit / camera.scale_factor;
    camera.outline_variance = p.border_variance;
    return camera;
}

std::vector<pick_cylinder> pick_cylinders(const molecule& mol, const std::vector<cylinder>& drawn,
                                          const std::vector<bond>& bonds) {
    std::vector<pick_cylinder> out;
    // Without one bond per drawn cylinder, cylinders cannot be paired with their ends, so none are
    // offered to the picker.
    if (drawn.empty() || drawn.size() != bonds.size()) return out;
    // The serials in atom order, ascending: an atom's index is its rank.
    std::vector<std::uint32_t> serials;
    serials.reserve(mol.atoms.size());
    for (const auto& entry : mol.atoms) serials.push_back(entry.first);
    const auto index_of = [&serials](std::uint32_t serial) {
        // The lower_bound rank is the index in the ascending serials. Example: with serials {3, 7,
        // 12}, serial 7 gives 1. A missing serial gets the rank of the next larger one.
        return static_cast<std::uint32_t>(std::lower_bound(serials.begin(), serials.end(), serial) - serials.begin());
    };
    out.reserve(drawn.size());
    for (std::size_t j = 0; j < drawn.size(); ++j) {
        // A bond to an atom the molecule lacks has radius 0: never picked.
        out.push_back({drawn[j], index_of(bonds[j].first), index_of(bonds[j].second)});
    }
    return out;
}

std::vector<pick_cylinder> frame_cylinders(const molecule_renderer& renderer) {
    return pick_cylinders(renderer.get_molecule(), renderer.get_cylinders(), renderer.get_drawn_bonds());
}

std::vector<pick_mesh> frame_meshes(const molecule_renderer& renderer) {
    std::vector<pick_mesh> out;
    // Each entry points into the renderer's own mesh list, so the list must outlive the picker
    // built from it.
    for (const triangle_mesh& m : renderer.get_meshes()) out.push_back({&m, renderer.get_centre()});
    return out;
}

std::optional<pick_fragment> frame_picker::pick(const molecule_renderer& renderer, const quaternion& rotation,
                                                double x, double y, std::uint32_t width, std::uint32_t height) {
    // Rebuilding the grid costs more than a pick. A changed build or mesh set count means the
    // spheres, cylinders or meshes were replaced, even when the renderer address is the same.
    if (renderer_seen != &renderer || builds_seen != renderer.get_geometry_builds() ||
        mesh_sets_seen != renderer.get_mesh_sets()) {
        picker = atom_picker(renderer.get_spheres(), frame_cylinders(renderer), frame_meshes(renderer));
        renderer_seen = &renderer;
        builds_seen = renderer.get_geometry_builds();
        mesh_sets_seen = renderer.get_mesh_sets();
    }
    // The camera is rebuilt on every call because the rotation can change without any geometry
    // change.
    return picker.pick(frame_camera(renderer, rotation), device_point_of(x, y, width, height));
}

}  // namespace kesp
