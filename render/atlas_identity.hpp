#pragma once
// Everything a renderer's finished ambient-occlusion atlas depends on,
// spelled out as bytes, so that a kept atlas is taken only for the very
// atlas a bake would give: the spheres and cylinders as drawn, the frame,
// the style, the tile layout, the shadow map's size, the light directions,
// the bake's shader stages, this format's number, the program's version and
// the GL driver's renderer and version.

#include <cstdint>
#include <string_view>
#include <vector>

#include "render/molecule_renderer.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {

// Raised whenever the bake computes anything differently (its arithmetic,
// planning or state) in a way its shader stages do not show.
inline constexpr std::uint32_t atlas_bake_format = 1;

// `sources` are the stages the renderer's shader library was built from.
std::vector<std::uint8_t> atlas_identity(const molecule_renderer& renderer, const shader_sources& sources,
                                         std::string_view gl_renderer, std::string_view gl_version);

}  // namespace kesp
