#pragma once
// The meshes' outline, drawn over a frame as a pass over the canvas, as
// wide and receding as the atoms' outline ring: the meshes' depth into a
// target of its own, the pixels where a silhouette starts (the background,
// or a surface well behind, next to them), a jump flood that gives each
// pixel the start whose outline lies nearest in front of it, and the
// outline drawn black with its depth, so the frame's depth test shows it
// over what lies behind. Every member needs the owner's context current.

#include <array>
#include <cstdint>
#include <functional>

#include "glload/gl_object.hpp"

namespace kesp {

class shader_library;

// How the outline looks on one canvas, in pixels and window depth.
struct outline_look {
    float width = 0;      // pixels from the silhouette out
    float recession = 0;  // depth it recedes per pixel outwards
    float jump = 0;       // a neighbour this far behind a pixel's plane, per pixel, is another surface
    // As the sphere screen program's: eye units per pixel and where a
    // pixel's coverage starts on a multisampled target, else (0, 0).
    std::array<float, 2> edge_smoothing{0, 0};
};

// The look of an outline `border_width` hundredths of an eye unit wide at
// this variance, on a canvas whose shorter side is `shorter_side` pixels at
// `zoom`, under a projection whose depth scale is `projection_z` (its
// element [2][2]). It recedes as the ring of a carbon atom does: by
// 0.4 x variance / carbon radius eye units at its outer edge.
outline_look mesh_outline_look(float border_width, float variance, float zoom, std::uint32_t shorter_side,
                               float projection_z);

class mesh_outline {
public:
    // Into the framebuffer bound, whose viewport is (x, y) width x height:
    // `depth_pass` draws the meshes with the library's mesh_outline_depth
    // program in use (the caller sets its matrices). The caller's
    // framebuffer and viewport are bound again however this ends.
    void draw(const shader_library& shaders, std::int32_t x, std::int32_t y, std::uint32_t width,
              std::uint32_t height, const outline_look& look, const std::function<void()>& depth_pass,
              GLuint empty_array);

private:
    void size_targets(std::uint32_t width, std::uint32_t height);

    gl_framebuffer depth_target;
    gl_texture depth_texture;
    gl_renderbuffer depth_buffer;
    std::array<gl_framebuffer, 2> flood_targets;
    std::array<gl_texture, 2> flood_textures;
    std::uint32_t target_width = 0;
    std::uint32_t target_height = 0;
};

}  // namespace kesp
