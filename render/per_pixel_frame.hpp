#pragma once
// The frame of a crowd of spheres in two passes: which atom each pixel
// shows (a cheap shader, however many spheres overlap there), then one
// shading per pixel that looks the atom up in a table of every atom. This
// holds the table and the visibility pass's target; the renderer draws
// through it. Every member needs the owner's context current.

#include <cstdint>
#include <functional>

#include "glload/gl_object.hpp"

namespace kesp {

struct impostor_geometry;

class per_pixel_frame {
public:
    // Per atom its centre and radius, colour and atlas tile, as a buffer
    // texture; left out when the atoms are more than the texture can hold.
    void upload(const impostor_geometry& geometry);
    // The table holds these atoms.
    bool holds(std::uint32_t atom_count) const { return table_atoms == atom_count && atom_count > 0; }

    // The atom quads' pixels over the viewport's: how many times a frame
    // shades each pixel on average, for `drawn` of the atoms at this
    // outline width, scale, zoom and viewport.
    double expected_overdraw(std::uint32_t atom_count, std::uint32_t drawn, float border_width, float scale_factor,
                             float zoom, std::uint32_t width, std::uint32_t height) const;

    // The two passes into the framebuffer bound, over the viewport at
    // (x, y) of width x height: `visibility` draws which atom each pixel
    // shows, into a target of this size; `shading` sets up the shading
    // program, which then covers the viewport with one triangle from
    // `empty_array`, reading the atlas, the visibility pass and the table.
    // The caller's framebuffer is bound again however this ends.
    void draw(std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height,
              const std::function<void()>& visibility, const std::function<void()>& shading, GLuint atlas,
              GLuint empty_array);

private:
    // The visibility pass's target at this size.
    void size_target(std::uint32_t width, std::uint32_t height);

    gl_buffer table_buffer;
    gl_texture table_texture;
    std::uint32_t table_atoms = 0;
    // Over all atoms, for the expected overdraw.
    double radius_squares = 0;
    double radius_sum = 0;
    GLint texture_buffer_limit = 0;
    gl_framebuffer seen_target;
    gl_texture seen_atoms;
    gl_renderbuffer seen_depth;
    std::uint32_t seen_width = 0;
    std::uint32_t seen_height = 0;
};

}  // namespace kesp
