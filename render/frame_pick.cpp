#include "render/frame_pick.hpp"

#include "render/geometry.hpp"
#include "render/molecule_renderer.hpp"

namespace kesp {

pick_camera frame_camera(const molecule_renderer& renderer, const quaternion& rotation) {
    pick_camera camera;
    mat4 model_view = rotation_matrix(rotation);
    const vec3 t = renderer.get_view_translation();
    model_view[12] = t.x;
    model_view[13] = t.y;
    model_view[14] = t.z;
    camera.model_view = model_view;
    camera.projection = renderer.get_projection();
    camera.scale_factor = renderer.get_scale_factor();
    const render_parameters& p = renderer.parameters();
    camera.outline_width = p.border_width * outline_width_unit / camera.scale_factor;
    camera.outline_variance = p.border_variance;
    return camera;
}

std::optional<pick_fragment> frame_picker::pick(const molecule_renderer& renderer, const quaternion& rotation,
                                                double x, double y, std::uint32_t width, std::uint32_t height) {
    if (renderer_seen != &renderer || builds_seen != renderer.get_geometry_builds()) {
        picker = sphere_picker(renderer.get_spheres());
        renderer_seen = &renderer;
        builds_seen = renderer.get_geometry_builds();
    }
    return picker.pick(frame_camera(renderer, rotation), device_point_of(x, y, width, height));
}

}  // namespace kesp
