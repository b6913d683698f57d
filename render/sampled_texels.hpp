#pragma once
// What a picture samples of the ambient-occlusion atlas, so that a still
// picture bakes those texels only: the frame drawn once with its colour
// the place of each pixel's atlas lookup (the same programs, the same
// fragments kept), the lookups' bilinear footprints, and a margin. And
// the GL textures a bake restricted to such a set draws through. Needs the
// renderer's context current.

#include <cstdint>
#include <memory>

#include "math/math.hpp"
#include "render/gl_holders.hpp"
#include "render/texel_mask.hpp"

namespace kesp {

class molecule_renderer;

// Texels around each lookup beyond the four it blends, for the filter's
// rounding of its position.
inline constexpr int sampled_margin = 1;

// The texels the picture of `renderer` with `rotation` at width x height
// pixels, drawn `factor` times larger (draw_picture), samples.
// The renderer is left sized for the large picture and its bindings as
// they were. With `settle_lists` it first waits for the frame's lists of
// atoms, so that the picture drawn after it keeps the very same fragments
// (the viewer, whose frames differ anyway, need not wait). Throws gl_error.
texel_mask sampled_texels(molecule_renderer& renderer, const quaternion& rotation, std::uint32_t width,
                          std::uint32_t height, std::uint32_t factor, bool settle_lists = true);

// The renderer's bake, started over restricted to `texels` (then the rest,
// with then_rest): the quads whose tiles hold them, through a stencil.
// With keep_atlas the atlas keeps the texels it holds (a kept atlas whose
// set is finished; the set to bake must be none of them).
void restrict_bake(molecule_renderer& renderer, std::shared_ptr<const texel_mask> texels, bool then_rest,
                   bool keep_atlas = false);

// A depth and stencil texture of the set's size, stencil 1 on its texels.
texture stencil_texture(const texel_mask& texels);
// An 8-bit texture of the set's size, 1 on its texels, looked up nearest.
texture part_texture_of(const texel_mask& texels);

}  // namespace kesp
