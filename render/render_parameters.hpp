#pragma once
// The parameters a molecule is drawn with, and the one way a renderer is
// made from them: radius scale and colour mode at construction, the seven
// others right after, in a fixed order.

#include <cstdint>
#include <memory>

#include "render/molecule_renderer.hpp"

namespace kesp {

// Defaults are the viewer's start-up values (and the sidebar's initial ones).
struct render_parameters {
    float border_width = 0;
    float border_variance = 1;
    float radius_scale = 1;
    float ambient_occlusion = 1;
    float direct_lighting = 0;
    float shininess = 0;
    float glossiness = 0;
    float flatness = 0;
    std::int32_t color_mode = 0;  // 0 by element, 1 by chain
};

// Atoms only (bond mode 0), as the viewer draws them.
std::unique_ptr<molecule_renderer> make_renderer(const shader_library* shaders, molecule mol, std::uint32_t width,
                                                 std::uint32_t height, std::uint32_t atlas_size,
                                                 const render_parameters& parameters);

render_parameters parameters_of(const molecule_renderer& renderer);

}  // namespace kesp
