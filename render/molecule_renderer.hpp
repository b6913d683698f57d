#pragma once
// All GPU state of one loaded molecule: impostor geometry, the triangle
// meshes drawn with it (mesh_buffers) and their frames, the render
// parameters and the screen projection; the ambient-occlusion bake
// (ao_baker), the frame in two passes (per_pixel_frame) and the meshes'
// outline (mesh_outline) are rooms of their own that it owns. Every member that touches GL needs the owner's
// context current.

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <vector>

#include "glload/gl_object.hpp"
#include "math/camera.hpp"
#include "math/math.hpp"
#include "mesh/triangle_mesh.hpp"
#include "molecule/molecule.hpp"
#include "render/ao_baker.hpp"
#include "render/bake_plan.hpp"
#include "render/geometry.hpp"
#include "render/gl_holders.hpp"
#include "render/mesh_buffers.hpp"
#include "render/mesh_outline.hpp"
#include "render/occlusion.hpp"
#include "render/per_pixel_frame.hpp"
#include "render/render_parameters.hpp"
#include "render/tile_cap.hpp"
#include "render/view_cull.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {

// The index ranges a pass can draw.
enum class draw_range {
    atoms,          // every atom quad
    bonds,          // the bond quads after them
    exposed_atoms,  // the atoms not buried inside others (an index list of their own)
    view_atoms,     // of those, the ones the current view may show (rebuilt per frame)
};

// When the ambient-occlusion atlas is baked: within the call that needs it
// (construction, a radius change), or only as far as bake_step takes it.
enum class bake_timing { at_once, in_steps };

class molecule_renderer {
public:
    // Builds the geometry, starts the bake (and with at_once finishes it)
    // and sets the projection. Throws (std::exception subclasses) for
    // molecules it cannot show; nothing of the half-built renderer survives.
    // The atlas is atlas_size texels wide, or wider where that leaves tiles
    // narrower than min_tile_edge (see grown_atlas_size); with a `view`,
    // narrower where its tiles need no more texels for that view
    // (atlas_size_for_view). The shadow maps stay atlas_size wide.
    // The style is the bond mode: space-filling draws atoms only.
    molecule_renderer(const shader_library* shaders, molecule mol, std::uint32_t x, std::uint32_t y,
                      std::uint32_t width, std::uint32_t height, std::uint32_t atlas_size, float radius_scale,
                      kesp::style style, kesp::color_mode color_mode, bake_timing timing = bake_timing::at_once,
                      atlas_view view = {});
    // The same with a whole parameter set: radius scale, colour mode and
    // style at construction, the others right after, as a load applies them.
    molecule_renderer(const shader_library* shaders, molecule mol, std::uint32_t width, std::uint32_t height,
                      std::uint32_t atlas_size, const render_parameters& parameters,
                      bake_timing timing = bake_timing::at_once, atlas_view view = {});
    ~molecule_renderer();
    molecule_renderer(const molecule_renderer&) = delete;
    molecule_renderer& operator=(const molecule_renderer&) = delete;

    // Draws into the framebuffer that is bound (it needs a depth buffer). A
    // multisampled one gets impostor edges smoothed by coverage; a
    // single-sampled one the exact picture of old. Meshes come after the
    // atoms and bonds, depth-tested against them, then their outline.
    void draw(const quaternion& rotation);
    // The same frame in two passes into the framebuffer that is bound,
    // single-sampled: which atom each pixel shows (a cheap shader, however
    // many spheres overlap there), then one shading per pixel, which takes
    // each edge pixel's coverage from the exact outlines of the atoms seen
    // there and next to it and blends them as multisampling would.
    // Inside the outlines the colours are the screen pass's. Only where
    // shades_per_pixel() holds; with meshes it clears to the background and
    // draws as draw() does.
    void draw_per_pixel(const quaternion& rotation);
    // Spheres only (no bonds, no meshes), and few enough atoms for the
    // shading pass's table of them.
    bool shades_per_pixel() const;
    // The atom quads' pixels over the viewport's: how many times a frame
    // shades each pixel on average. Counts the quads of the last frame's
    // atoms, partly off the canvas or not.
    double expected_overdraw() const;
    // Whether draw_per_pixel() is the faster frame: from this much overdraw
    // on, the cheap visibility pass and one shading per pixel cost less
    // than shading every fragment, but below it the full-canvas pass costs
    // more than the fragments it spares.
    bool prefers_per_pixel() const;
    static constexpr double per_pixel_overdraw = 8;
    // The viewport frames are drawn into, set as GL's viewport too, and the
    // projection for it.
    void resize(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
    // Magnifies the view by `zoom` about the eye-space point (pan_x, pan_y),
    // which becomes the centre of the viewport. Zoom 1 about (0, 0), the
    // start, gives the start projection bit for bit. No GL call.
    void set_zoom_and_pan(float zoom, float pan_x, float pan_y);

    // Bake work of about `budget` units (texels the passes draw, weighted by
    // their cost), at least one piece; returns the units done. Does nothing
    // when no bake runs, or while the next direction is still being
    // planned on its own thread. Ends early where the next piece would
    // wait for the GL work before it (see next_bake_step_samples_last).
    std::uint64_t bake_step(std::uint64_t budget) { return baker.step(budget); }
    // Runs the bake under way to its end.
    void finish_bake() { baker.finish(); }
    // The next step samples what the steps before it drew: issued before
    // their work has run, it would hold the caller until it has.
    bool next_bake_step_samples_last() const { return baker.next_step_samples_last(); }
    bool is_baking() const { return baker.is_baking(); }
    // Share of the bake done, 0 to 1; 1 when none runs.
    double bake_progress() const { return baker.progress(); }
    // Light directions fully in the atlas: 0 to 162.
    unsigned get_directions_baked() const { return baker.directions_baked(); }
    ao_weighting current_ao_weighting() const { return baker.weighting(); }
    // Which exact shortcuts the bake takes (all by default); a bake under
    // way starts again with them.
    void set_bake_shortcuts(const bake_shortcuts& shortcuts) { baker.set_shortcuts(shortcuts); }
    // The bake of the geometry uploaded, started over restricted to a set
    // of texels (see restrict_bake in sampled_texels.hpp); only while
    // atlas_keepable(), as with meshes the bake stays whole.
    void restrict_bake(bake_restriction restriction) { baker.restrict(std::move(restriction)); }
    // Every texel of the atlas is finished (no bake runs, and the last was
    // not restricted to a set of texels).
    bool atlas_complete() const { return baker.complete(); }
    // Frames show, instead of colours, where each pixel looks the atlas up
    // (in texels; 0 where it does not): what sampled_texels() reads. The
    // meshes draw as ever, so only while atlas_keepable().
    void set_probing(bool on) { probing = on; }

    void set_border_width(float value);
    void set_border_variance(float value);
    void set_radius_scale(float value);  // always rebuilds and bakes anew
    void set_color_mode(kesp::color_mode value);  // rebuilds only on a change, bakes anew when radii change
    void set_style(kesp::style value);            // rebuilds and bakes anew on a change
    void set_ambient_occlusion(float value);
    void set_direct_lighting(float value);
    void set_shininess(float value);
    void set_glossiness(float value);
    void set_flatness(float value);
    // Takes every value and does only the work the changes need. Should the
    // work throw, the values before stay.
    void set_parameters(const render_parameters& values);
    // The atoms' looks (representations and colours) and the palette of
    // `looks`, which holds the same atoms: the geometry is built again, and
    // the atlas baked again only where what is drawn changed shape (not for
    // colours alone). Throws std::invalid_argument for other atoms.
    void set_looks(const molecule& looks);

    // The triangle meshes drawn with the atoms (a cartoon, surfaces; none:
    // an empty list). Each vertex names atoms by their index in the atom
    // order (get_molecule's map, as get_spheres) and takes its colour from
    // theirs in the colour mode, so a colour change recolours the meshes
    // with no new mesh nor bake. Meshes are closed and wound
    // counter-clockwise seen from outside; only their outer side is drawn.
    // They are lit as the atoms are, outlined at their silhouettes, and
    // baked with them: they cast shadows on atoms, bonds and each other in
    // every light direction and take their own light per vertex. A new set
    // starts a new bake (with bake_timing::at_once, finished at once). The
    // geometry's frame stays the atoms': meshes reaching beyond it are
    // drawn, but the bake's maps do not reach them (they count as lit).
    // Throws std::invalid_argument (see check_meshes) or
    // std::length_error before changing anything.
    void set_meshes(std::vector<triangle_mesh> meshes);
    const std::vector<triangle_mesh>& get_meshes() const { return meshes; }
    // Counts of set_meshes calls, so callers can tell the meshes changed.
    unsigned get_mesh_sets() const { return mesh_sets; }
    // The meshes' atlas: one 16-bit texel per vertex (all meshes' vertices
    // in order), rows of get_mesh_atlas_layout().width, holding
    // 1 - L / 81 as the atoms' atlas does; 0 and empty without meshes.
    GLuint get_mesh_atlas_texture() const { return baker.mesh_atlas_texture(); }
    const texel_rows& get_mesh_atlas_layout() const { return mesh_gpu.atlas_layout(); }
    // Once no bake runs (throws std::logic_error before).
    std::vector<std::uint16_t> read_mesh_atlas_texels() const { return baker.read_mesh_texels(); }
    // Whether the atoms' atlas is all a bake gives, so that
    // read_atlas_texels and install_atlas_texels may keep and restore it,
    // and a bake may take a set of its texels alone (restrict_bake): not
    // while meshes are drawn.
    bool atlas_keepable() const { return mesh_gpu.empty(); }

    const render_parameters& parameters() const { return params; }
    const mat4& get_projection() const { return projection; }
    // How frames place the molecule: viewport, zoom, pan and the molecule's
    // frame. Picking, culling and overlays place it the same way.
    const screen_projection& get_screen() const { return screen; }
    float get_scale_factor() const { return frame.scale_factor; }
    vec3 get_view_translation() const { return frame.view_translation; }
    // Centre of the bounding box in file coordinates; vertex positions are
    // relative to it.
    vec3 get_centre() const { return frame.centre; }
    std::uint32_t get_tile_size() const { return tile_size; }
    // The view the tiles were capped for (none: not capped).
    atlas_view get_atlas_view() const { return view; }
    // Per quad (atoms, then bonds), its tile or half tile as uploaded.
    const std::vector<tile_range>& get_quad_tiles() const { return quad_tiles; }
    // Bond cylinders drawn (those of find_bonds, in the styles with bonds).
    std::uint32_t get_bond_count() const { return bond_count; }
    // The bonds the styles with bonds draw, found when first needed.
    const std::vector<bond>& get_bonds();
    // As read from the file: the renderer never moves the atoms.
    const molecule& get_molecule() const { return mol; }
    GLuint get_atlas_texture() const { return baker.atlas_texture(); }
    std::uint32_t get_atlas_size() const { return baker.atlas_size(); }
    // The atlas size asked for, which the bake's shadow map keeps.
    std::uint32_t get_shadow_size() const { return baker.shadow_size(); }
    // A finished atlas kept elsewhere: see ao_baker (only while
    // atlas_keepable()).
    std::vector<std::uint16_t> read_atlas_texels() const { return baker.read_texels(); }
    void install_atlas_texels(std::span<const std::uint16_t> texels, bool complete = true) {
        baker.install_texels(texels, complete);
    }
    GLuint get_vertex_buffer() const { return vertex_buffer.id(); }
    GLuint get_index_buffer() const { return index_buffer.id(); }
    // Counts of geometry builds and atlas bakes begun, so callers can tell
    // what a setter really did.
    unsigned get_geometry_builds() const { return geometry_builds; }
    unsigned get_atlas_bakes() const { return baker.bakes(); }
    // Atoms the outline-free screen pass draws: those not buried inside others
    // (waits for their search, which runs beside the first frames).
    std::uint32_t get_visible_atom_count();
    // Whether frames leave out the atoms hidden behind nearer ones from
    // their view (on by default; the picture is the same either way).
    void set_view_culling(bool on) { view_culling = on; }
    // Atom quads the last frame drew.
    std::uint32_t get_atoms_drawn() const { return atoms_drawn; }
    // The atom quads' centres (relative to get_centre) and radii as drawn,
    // in atom order.
    const std::vector<sphere>& get_spheres() const { return spheres; }
    // The bond quads' cylinders as drawn, and the bonds they draw, both in
    // bond order (empty in a style without bonds).
    const std::vector<cylinder>& get_cylinders() const { return cylinders; }
    // A half bond names its atom twice.
    const std::vector<bond>& get_drawn_bonds() const { return drawn_bond_list; }
    // Per atom what stands for it among the impostors.
    const std::vector<impostor_kind>& get_impostor_kinds() const { return kinds; }

private:
    void update_projection();
    void setup_vertex_format();
    void build_and_upload_geometry();
    // Drops a bake under way and starts one of the geometry uploaded.
    void start_bake();
    // Starts the search for buried atoms on a thread of its own.
    void find_visible_atoms(const impostor_geometry& geometry);
    // Takes the search's result, when it is there (or waiting for it).
    void collect_visible_atoms(bool wait);
    void draw_pass(const program_entry& entry, const mat4& view, const mat4& projection_matrix, draw_range range);
    // The meshes' triangles seen from the front, with the program in use.
    void draw_mesh_triangles();
    // The meshes lit, then their outline when it has a width.
    void draw_meshes(const mat4& rotation);
    // The atom quads a frame with this rotation draws, and the vertex array
    // that holds their list.
    draw_range frame_atoms(const mat4& rotation, GLuint& array);
    // Program and uniforms of a pass, without drawing.
    void use_pass(const program_entry& entry, const mat4& view, const mat4& projection_matrix);
    // Writes the atoms the frame with this rotation may show into the view
    // list; false when the frame draws its whole list instead.
    bool cull_for_view(const mat4& rotation);
    const shader_library* shaders;
    screen_projection screen;
    mat4 projection;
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
    std::vector<bond> bonds;    // what find_bonds gives, once found
    bool bonds_found = false;
    std::vector<bond> drawn_bond_list;  // per bond quad
    std::vector<impostor_kind> kinds;   // per atom
    bake_timing timing;
    atlas_view view;
    std::uint32_t tile_size = 0;
    std::vector<tile_range> quad_tiles;
    // Hidden atoms never own a pixel of a frame without outlines, so that
    // frame skips them; the bake still sees every atom. Same vertex buffer,
    // an index list of its own.
    gl_vertex_array visible_vao;
    gl_buffer visible_index_buffer;
    std::uint32_t visible_atom_count = 0;
    bool visible_known = false;
    std::future<std::vector<std::uint32_t>> visible_job;
    std::vector<std::uint32_t> exposed;  // the visible list's atoms, ascending
    // The atoms a frame's view may show, when a search paid: same vertex
    // buffer, an index list rewritten per frame.
    bool view_culling = true;
    view_culler culler;
    std::vector<std::uint32_t> view_atoms;
    std::vector<std::uint32_t> view_indices;
    gl_vertex_array view_vao;
    gl_buffer view_index_buffer;
    std::uint32_t view_atom_count = 0;
    std::uint32_t atoms_drawn = 0;
    bool probing = false;
    // The atom quads' centres and radii and the bond quads' axes and radii
    // as uploaded: what the bake plans with.
    std::vector<sphere> spheres;
    std::vector<cylinder> cylinders;
    unsigned geometry_builds = 0;
    std::vector<triangle_mesh> meshes;
    mesh_buffers mesh_gpu;
    unsigned mesh_sets = 0;
    // The bake's mesh atlas as last copied into the vertices' light.
    unsigned mesh_light_copied = 0;
    bool mesh_light_current = false;
    mesh_outline outline;
    per_pixel_frame per_pixel;
    // Declared last: released first, while the buffers it draws still exist.
    ao_baker baker;
};

}  // namespace kesp
