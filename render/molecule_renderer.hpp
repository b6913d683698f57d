#pragma once
// All GPU state of one loaded molecule: impostor geometry, the baked
// ambient-occlusion atlas, the render parameters and the screen projection.
// Every member that touches GL needs the owner's context current.

#include <cstdint>
#include <memory>

#include "molecule/molecule.hpp"
#include "render/gl_holders.hpp"
#include "shaders/shader_library.hpp"
#include "math/math.hpp"

namespace kesp {

class molecule_renderer {
public:
    // Builds the geometry, bakes the atlas and sets the projection. Throws
    // (std::exception subclasses) for molecules it cannot show; nothing of
    // the half-built renderer survives.
    molecule_renderer(const shader_library* shaders, molecule mol, std::uint32_t x, std::uint32_t y,
                      std::uint32_t width, std::uint32_t height, std::uint32_t atlas_size,
                      float radius_scale, std::int32_t bond_mode, std::int32_t color_mode);
    ~molecule_renderer();
    molecule_renderer(const molecule_renderer&) = delete;
    molecule_renderer& operator=(const molecule_renderer&) = delete;

    // Draws into the framebuffer that is bound.
    void draw(const quaternion& rotation);
    void resize(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

    void set_border_width(float value);
    void set_border_variance(float value);
    void set_radius_scale(float value);  // always rebuilds and re-bakes
    void set_color_mode(std::int32_t value);  // rebuilds only on a change
    void set_ambient_occlusion(float value);
    void set_direct_lighting(float value);
    void set_shininess(float value);
    void set_glossiness(float value);
    void set_flatness(float value);

    // Read access, for the widget, tools and tests.
    const mat4& get_projection() const { return projection; }
    float get_scale_factor() const { return scale_factor; }
    vec3 get_view_translation() const { return view_translation; }
    std::uint32_t get_tile_size() const { return tile_size; }
    float get_radius_scale() const { return radius_scale; }
    float get_border_width() const { return border_width; }
    float get_border_variance() const { return border_variance; }
    float get_ambient_occlusion() const { return ambient_occlusion; }
    float get_direct_lighting() const { return direct_lighting; }
    float get_shininess() const { return shininess; }
    float get_glossiness() const { return glossiness; }
    float get_flatness() const { return flatness; }
    std::int32_t get_color_mode() const { return color_mode; }
    std::int32_t get_bond_mode() const { return bond_mode; }
    const molecule& get_molecule() const { return mol; }
    GLuint get_atlas_texture() const;
    GLuint get_vertex_buffer() const { return vertex_buffer.id; }
    GLuint get_index_buffer() const { return index_buffer.id; }
    // Counts of build_geometry and bake_ao_atlas runs, so callers can tell
    // what a setter really did.
    unsigned get_geometry_builds() const { return geometry_builds; }
    unsigned get_atlas_bakes() const { return atlas_bakes; }
    // Atoms the outline-free screen pass draws: those not buried inside others.
    std::uint32_t get_visible_atom_count() const { return visible_atom_count; }

private:
    void setup_vertex_format();
    void create_atlas_texture();
    void build_geometry();
    void bake_ao_atlas();
    void find_visible_atoms();
    // Table radius times radius_scale, shrunk to 0.3 in the bond modes.
    float atom_radius(const atom& a) const;
    void draw_pass(const program_entry& entry, const mat4& view, const mat4& projection_matrix, int range);

    const shader_library* shaders;
    mat4 projection;
    vertex_array vao;
    gl_buffer vertex_buffer;
    gl_buffer index_buffer;
    molecule mol;
    std::uint32_t atom_count;
    std::uint32_t bond_count;
    float scale_factor = 1;
    float radius_scale;
    float border_width = 0;
    float border_variance = 1;
    float ambient_occlusion = 1;
    float direct_lighting = 0;
    float shininess = 0;
    float glossiness = 0;
    float flatness = 0;
    vec3 view_translation;
    std::uint32_t viewport[4];
    std::uint32_t atlas_size;
    std::int32_t bond_mode;
    std::int32_t color_mode;
    std::unique_ptr<texture> atlas_texture;
    std::uint32_t tile_size = 0;
    // Hidden atoms never own a pixel of a frame without outlines, so that
    // frame skips them; the bake still sees every atom. Same vertex buffer,
    // an index list of its own.
    vertex_array visible_vao;
    gl_buffer visible_index_buffer;
    std::uint32_t visible_atom_count = 0;
    unsigned geometry_builds = 0;
    unsigned atlas_bakes = 0;
};

}  // namespace kesp
