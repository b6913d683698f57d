#include "render/render_parameters.hpp"

#include <utility>

namespace kesp {

std::unique_ptr<molecule_renderer> make_renderer(const shader_library* shaders, molecule mol, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t atlas_size,
                                                 const render_parameters& p) {
    auto r = std::make_unique<molecule_renderer>(shaders, std::move(mol), 0u, 0u, width, height, atlas_size,
                                                 p.radius_scale, 0, p.color_mode);
    r->set_border_width(p.border_width);
    r->set_border_variance(p.border_variance);
    r->set_ambient_occlusion(p.ambient_occlusion);
    r->set_direct_lighting(p.direct_lighting);
    r->set_shininess(p.shininess);
    r->set_glossiness(p.glossiness);
    r->set_flatness(p.flatness);
    return r;
}

render_parameters parameters_of(const molecule_renderer& r) {
    return {r.get_border_width(), r.get_border_variance(), r.get_radius_scale(), r.get_ambient_occlusion(),
            r.get_direct_lighting(), r.get_shininess(), r.get_glossiness(), r.get_flatness(), r.get_color_mode()};
}

}  // namespace kesp
