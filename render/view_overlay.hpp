#pragma once
// What is drawn over a finished frame to answer the user: a coloured rim
// around each selected atom (its shading and ambient occlusion stay
// readable under a light tint), dashed lines joining measured atoms, and a
// label beside them. The frame's own programs and passes are untouched.
// Every member but the setters of plain data needs the context current.

#include <cstdint>
#include <vector>

#include "glload/gl_object.hpp"
#include "render/gl_holders.hpp"
#include "render/occlusion.hpp"
#include "render/pick.hpp"
#include "shaders/overlay_programs.hpp"

namespace kesp {

// A picture with premultiplied alpha, rows top to bottom.
struct overlay_label {
    std::vector<std::uint8_t> rgba;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class view_overlay {
public:
    explicit view_overlay(const error_reporter& reporter);

    // The selected atoms as the frame draws them, in the order picked; with
    // `join`, lines from each to the next.
    void set_selection(const std::vector<sphere>& atoms, bool join);
    // Shown beside the joined atoms; an empty picture shows none.
    void set_label(const overlay_label& label);
    bool empty() const { return atoms.empty(); }

    // Over the frame in the bound framebuffer, whose depth buffer still
    // holds the frame's, of width x height pixels, seen by `camera`. Leaves
    // depth testing on with the default function, no blending and no
    // program, as the frame does.
    void draw(const pick_camera& camera, std::uint32_t width, std::uint32_t height);

    // Where the label goes: the mean of the joined atoms' centres on the
    // canvas, in pixels from the top-left; none when nothing is joined.
    bool label_anchor(const pick_camera& camera, std::uint32_t width, std::uint32_t height, double& x,
                      double& y) const;

private:
    void draw_rims(const pick_camera& camera, std::uint32_t height);
    void draw_lines_and_label(const pick_camera& camera, std::uint32_t width, std::uint32_t height);

    overlay_programs programs;
    std::vector<sphere> atoms;
    bool join = false;
    gl_vertex_array rim_array;
    gl_buffer rim_buffer;
    gl_vertex_array flat_array;
    gl_buffer flat_buffer;
    texture label_texture;
    std::uint32_t label_width = 0, label_height = 0;
};

}  // namespace kesp
