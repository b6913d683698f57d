#pragma once
// All GPU state of one loaded molecule: impostor geometry, the baked
// ambient-occlusion atlas, the render parameters and the screen projection.
// Every member that touches GL needs the owner's context current.

#include <array>
#include <cstdint>

#include "glload/gl_object.hpp"
#include "math/math.hpp"
#include "molecule/molecule.hpp"
#include "render/geometry.hpp"
#include "render/gl_holders.hpp"
#include "render/render_parameters.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {

// The index ranges a pass can draw.
enum class draw_range {
    atoms,          // every atom quad
    bonds,          // the bond quads after them
    exposed_atoms,  // the atoms not buried inside others (an index list of their own)
};

class molecule_renderer {
public:
    // Builds the geometry, bakes the atlas and sets the projection. Throws
    // (std::exception subclasses) for molecules it cannot show; nothing of
    // the half-built renderer survives.
    molecule_renderer(const shader_library* shaders, molecule mol, std::uint32_t x, std::uint32_t y,
                      std::uint32_t width, std::uint32_t height, std::uint32_t atlas_size, float radius_scale,
                      kesp::bond_mode bond_mode, kesp::color_mode color_mode);
    // The same with a whole parameter set: radius scale and colour mode at
    // construction, the others right after, as a load applies them.
    molecule_renderer(const shader_library* shaders, molecule mol, std::uint32_t width, std::uint32_t height,
                      std::uint32_t atlas_size, const render_parameters& parameters,
                      kesp::bond_mode bond_mode = kesp::bond_mode::atoms_only);
    molecule_renderer(const molecule_renderer&) = delete;
    molecule_renderer& operator=(const molecule_renderer&) = delete;

    // Draws into the framebuffer that is bound. A multisampled one gets
    // impostor edges smoothed by coverage; a single-sampled one the exact
    // picture of old.
    void draw(const quaternion& rotation);
    void resize(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    // Magnifies the view by `zoom` about the eye-space point (pan_x, pan_y),
    // which becomes the centre of the viewport. Zoom 1 about (0, 0), the
    // start, gives the start projection bit for bit. No GL call.
    void set_zoom_and_pan(float zoom, float pan_x, float pan_y);

    void set_border_width(float value);
    void set_border_variance(float value);
    void set_radius_scale(float value);  // always rebuilds and re-bakes
    void set_color_mode(kesp::color_mode value);  // rebuilds only on a change, re-bakes when radii change
    void set_ambient_occlusion(float value);
    void set_direct_lighting(float value);
    void set_shininess(float value);
    void set_glossiness(float value);
    void set_flatness(float value);
    // Takes every value and does only the work the changes need.
    void set_parameters(const render_parameters& values);

    const render_parameters& parameters() const { return params; }
    const mat4& get_projection() const { return projection; }
    float get_scale_factor() const { return frame.scale_factor; }
    vec3 get_view_translation() const { return frame.view_translation; }
    // Centre of the bounding box in file coordinates; vertex positions are
    // relative to it.
    vec3 get_centre() const { return frame.centre; }
    std::uint32_t get_tile_size() const { return tile_size; }
    kesp::bond_mode get_bond_mode() const { return bond_mode; }
    // As read from the file: the renderer never moves the atoms.
    const molecule& get_molecule() const { return mol; }
    GLuint get_atlas_texture() const { return atlas_texture.id(); }
    GLuint get_vertex_buffer() const { return vertex_buffer.id(); }
    GLuint get_index_buffer() const { return index_buffer.id(); }
    // Counts of geometry builds and atlas bakes, so callers can tell what a
    // setter really did.
    unsigned get_geometry_builds() const { return geometry_builds; }
    unsigned get_atlas_bakes() const { return atlas_bakes; }
    // Atoms the outline-free screen pass draws: those not buried inside others.
    std::uint32_t get_visible_atom_count() const { return visible_atom_count; }

private:
    void update_projection();
    void setup_vertex_format();
    void create_atlas_texture();
    void build_and_upload_geometry();
    void bake_ao_atlas();
    void find_visible_atoms(const impostor_geometry& geometry);
    void draw_pass(const program_entry& entry, const mat4& view, const mat4& projection_matrix, draw_range range);

    const shader_library* shaders;
    mat4 projection;
    float zoom = 1;
    float pan_x = 0;
    float pan_y = 0;
    // While a multisampled target is drawn: eye units per pixel and the
    // offset of a pixel's coverage (see the sphere screen shader); else 0.
    std::array<float, 2> edge_smoothing{0, 0};
    gl_vertex_array vao;
    gl_buffer vertex_buffer;
    gl_buffer index_buffer;
    molecule mol;
    std::uint32_t atom_count;
    std::uint32_t bond_count;
    render_parameters params;
    molecule_frame frame{};
    std::uint32_t viewport[4];
    std::uint32_t atlas_size;
    kesp::bond_mode bond_mode;
    texture atlas_texture;
    std::uint32_t tile_size = 0;
    // Hidden atoms never own a pixel of a frame without outlines, so that
    // frame skips them; the bake still sees every atom. Same vertex buffer,
    // an index list of its own.
    gl_vertex_array visible_vao;
    gl_buffer visible_index_buffer;
    std::uint32_t visible_atom_count = 0;
    unsigned geometry_builds = 0;
    unsigned atlas_bakes = 0;
};

}  // namespace kesp
