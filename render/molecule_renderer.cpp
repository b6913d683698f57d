/*
 * Builds one molecule's impostor geometry, uploads it to GL buffers, keeps the AO bake going over
 * it, and draws frames from it. build_and_upload_geometry is the hub. It fills the vertex and
 * index buffers, the per-pixel and mesh buffers, the spheres and cylinders the bake and culling
 * read, and the frame that update_projection reads. It also starts a background search for buried
 * atoms. Frames collect that search when it is ready. Until then, every atom is drawn, and after
 * it the frame narrows to exposed atoms and, per frame, to those the view shows. Setters that
 * change shape rebuild first and then restart the bake with start_bake, finishing it at once under
 * bake_timing::at_once.
 */
#include "render/molecule_renderer.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include "molecule/bonds.hpp"
#include "render/occlusion.hpp"

namespace kesp {

namespace {

// The largest square the bake can render into.
std::uint32_t render_target_limit() {
    // Takes the smallest of the texture, renderbuffer and both viewport limits, clamped to at
    // least 1 so a query that leaves zero still gives a usable edge. For example, limits of 16384,
    // 8192 and 16384 x 16384 give 8192.
    GLint texture_limit = 0, renderbuffer_limit = 0;
    GLint viewport_limit[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &texture_limit);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &renderbuffer_limit);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, viewport_limit);
    return static_cast<std::uint32_t>(
        std::max({1, std::min({texture_limit, renderbuffer_limit, viewport_limit[0], viewport_limit[1]})}));
}

}  // namespace

// Members are built in declaration order; should a later step throw, the
// holders already built release their GL names in reverse order.
molecule_renderer::molecule_renderer(const shader_library* shader_lib, molecule mol_in, std::uint32_t x,
                                     std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t atlas_edge, float radius_scale, kesp::style look,
                                     kesp::color_mode colors, bake_timing when, atlas_view served)
    : shaders(shader_lib),
      vao(gl_vertex_array::create()),
      vertex_buffer(gl_buffer::create()),
      index_buffer(gl_buffer::create()),
      mol(std::move(mol_in)),
      atom_count(static_cast<std::uint32_t>(mol.atoms.size())),
      bond_count(0),
      viewport{x, y, width, height},
      timing(when),
      view(served),
      visible_vao(gl_vertex_array::create()),
      visible_index_buffer(gl_buffer::create()),
      view_vao(gl_vertex_array::create()),
      view_index_buffer(gl_buffer::create()),
      baker(shader_lib, atlas_edge) {
    // These three fields are what the geometry build reads, so they must be set before
    // setup_vertex_format runs the first build; the other parameters keep their defaults here.
    params.radius_scale = radius_scale;
    params.color_mode = colors;
    params.style = look;
    setup_vertex_format();
}

// The viewport starts at the origin. The remaining fields of `p` arrive through set_parameters,
// which rebuilds or bakes only where cost_of_change says the difference needs it.
molecule_renderer::molecule_renderer(const shader_library* shader_lib, molecule mol_in, std::uint32_t width,
                                     std::uint32_t height, std::uint32_t atlas_edge, const render_parameters& p,
                                     bake_timing when, atlas_view served)
    : molecule_renderer(shader_lib, std::move(mol_in), 0, 0, width, height, atlas_edge, p.radius_scale, p.style,
                        p.color_mode, when, served) {
    set_parameters(p);
}

molecule_renderer::~molecule_renderer() = default;

void molecule_renderer::setup_vertex_format() {
    // Order matters. The build fills the vertex buffer, spheres, cylinders, tile size and frame.
    // The bake plans with those, and resize computes the projection from the frame.
    build_and_upload_geometry();
    // All three vertex arrays read the same vertex buffer; only the index list bound into each
    // differs.
    for (const GLuint array : {vao.id(), visible_vao.id(), view_vao.id()})
        describe_impostor_vertices(array, vertex_buffer.id());
    start_bake();
    if (timing == bake_timing::at_once) finish_bake();
    resize(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void molecule_renderer::collect_visible_atoms(bool wait) {
    if (!visible_job.valid()) return;
    // A zero wait makes this a poll: while the search runs, frames simply keep their full list.
    if (!wait && visible_job.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    std::vector<std::uint32_t> visible;
    try {
        // get() consumes the future, so valid() is false afterwards and later calls return at once
        // until a new search starts.
        visible = visible_job.get();
    } catch (const std::exception&) {
        // visible_known stays false here, which is what makes frame_atoms fall back to every atom.
        return;  // frames keep drawing every atom
    }
    std::vector<std::uint32_t> indices;
    // Each visible atom adds one quad's index pattern, the six indices draw_pass counts per quad.
    indices.reserve(visible.size() * quad_index_pattern.size());
    append_quad_indices(visible, indices);
    upload_indices(visible_vao.id(), visible_index_buffer.id(), indices, GL_STATIC_DRAW);
    visible_atom_count = static_cast<std::uint32_t>(visible.size());
    exposed = std::move(visible);
    visible_known = true;
}

std::uint32_t molecule_renderer::get_visible_atom_count() {
    collect_visible_atoms(true);
    return visible_atom_count;
}

const std::vector<bond>& molecule_renderer::get_bonds() {
    // Found once on first need; every later call, including each rebuild in a bond style, returns
    // the cached list.
    if (!bonds_found) {
        bonds = find_bonds(mol);
        bonds_found = true;
    }
    return bonds;
}

void molecule_renderer::build_and_upload_geometry() {
    // A static empty list lets `found` be a reference in both branches; styles without bonds pass
    // it.
    static const std::vector<bond> none;
    const std::vector<bond>& found = shows_bonds(mol, params.style) ? get_bonds() : none;
    // The atlas size is left 0 until the tile counts below decide it.
    geometry_settings settings{params.radius_scale, params.color_mode, params.style, 0};
    const std::vector<drawn_bond> cylinders_drawn = drawn_bonds(mol, found, settings);
    const tile_counts counts = tiles_needed(mol, cylinders_drawn, settings);
    // The atlas grows with the tiles, which the bonds drawn add to; with a
    // view, its tiles are no finer than the view shows.
    const std::uint32_t grown = grown_atlas_size(counts.tiles(), baker.shadow_size(), render_target_limit());
    settings.atlas_size = atlas_size_for_view(mol, settings, cylinders_drawn, counts, grown, view);
    const impostor_geometry g = build_geometry(mol, settings, found);
    // The baker takes the new size here, but the bake itself restarts only when the caller calls
    // start_bake.
    baker.set_atlas_size(settings.atlas_size);
    drawn_bond_list = g.bonds;
    kinds = g.kinds;
    // One entry per quad, atoms first and then bonds; each quad has four vertices, and its first
    // vertex carries the tile. With 3 atoms and 2 bonds there are 5 entries, and quad 3, the first
    // bond, reads vertex 12.
    quad_tiles.resize(std::size_t{g.atom_count} + g.bond_count);
    for (std::size_t q = 0; q < quad_tiles.size(); ++q) {
        const float* t = g.vertices[4 * q].uvquad;
        quad_tiles[q] = {t[0], t[1], t[2], t[3]};
    }
    {
        // The element array binding is vertex array state, so binding the index buffer while vao
        // is bound attaches it to vao.
        const vertex_array_binding bound(vao.id());
        glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer.id());
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.vertices.size() * sizeof(impostor_vertex)),
                     g.vertices.data(), GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer.id());
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(g.indices.size() * sizeof(std::uint32_t)),
                     g.indices.data(), GL_STATIC_DRAW);
    }
    // The array buffer binding is not part of vao, so it is cleared by hand after the scope.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    per_pixel.upload(g);
    mesh_gpu.set_atom_colors(g.atom_colors);
    // This also refreshes the spheres and cylinders that start_bake, cull_for_view and set_looks
    // read.
    find_visible_atoms(g);
    // The frame changes here, but the projection only follows the next time update_projection
    // runs.
    frame = g.frame;
    tile_size = g.layout.tile_size;
    bond_count = g.bond_count;
    ++geometry_builds;
}

void molecule_renderer::resize(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    // update_projection reads these fields, so they are stored before it is called.
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    update_projection();
    glViewport(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height));
}

void molecule_renderer::set_zoom_and_pan(float new_zoom, float new_pan_x, float new_pan_y) {
    screen.zoom = new_zoom;
    screen.pan = {new_pan_x, new_pan_y};
    update_projection();
}

void molecule_renderer::update_projection() {
    // A zero edge (a minimised window) counts as one pixel, which keeps the
    // projection finite; the viewport itself is taken as given.
    screen.width = viewport[2];
    screen.height = viewport[3];
    // The molecule's scale and placement come from the last geometry build.
    screen.scale_factor = frame.scale_factor;
    screen.view_translation = frame.view_translation;
    projection = screen.projection();
}

draw_range molecule_renderer::frame_atoms(const mat4& r, GLuint& array) {
    // Does not wait; it only takes the buried-atom search's result if it has finished.
    collect_visible_atoms(false);
    // An outline ring reaches beyond its sphere, so with outlines every atom
    // is drawn; without, the buried ones cannot show and are left out (once
    // they are known).
    const bool every_atom = params.border_width > 0 || !visible_known;
    draw_range atoms = every_atom ? draw_range::atoms : draw_range::exposed_atoms;
    // View culling starts from the exposed list. When the culler declines, the frame keeps the
    // exposed range.
    if (!every_atom && view_culling && cull_for_view(r)) atoms = draw_range::view_atoms;
    array = vao.id();
    // Recorded for expected_overdraw. For example, with 1000 atoms, 300 exposed and 120 in view, a
    // culled frame records 120.
    atoms_drawn = atom_count;
    if (atoms == draw_range::exposed_atoms) {
        array = visible_vao.id();
        atoms_drawn = visible_atom_count;
    } else if (atoms == draw_range::view_atoms) {
        array = view_vao.id();
        atoms_drawn = view_atom_count;
    }
    return atoms;
}

void molecule_renderer::draw(const quaternion& rotation) {
    const mat4 r = rotation_matrix(rotation);
    // On a multisampled target each impostor's edge pixels cover samples in
    // proportion to their share inside the silhouette (the fragment's alpha,
    // set to 1 once it has chosen the samples).
    GLint samples = 0;
    glGetIntegerv(GL_SAMPLES, &samples);
    // Reset every frame, so a single-sampled target after a multisampled one gets (0, 0) again.
    edge_smoothing = {0, 0};
    if (samples > 1) {
        // The max with 1 keeps the division finite for a zero-sized viewport.
        const auto shorter = static_cast<float>(std::max<std::uint32_t>(1, std::min(viewport[2], viewport[3])));
        // With zoom 1, a shorter side of 800 and 4 samples, this gives (0.0025, 0.375).
        edge_smoothing = {2 / (screen.zoom * shorter), 0.5f - 0.5f / static_cast<float>(samples)};
        glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        glEnable(GL_SAMPLE_ALPHA_TO_ONE);
    }
    glActiveTexture(GL_TEXTURE0);
    // Both impostor passes sample the atlas on unit 0.
    glBindTexture(GL_TEXTURE_2D, get_atlas_texture());
    glEnable(GL_DEPTH_TEST);
    GLuint array = 0;
    const draw_range atoms = frame_atoms(r, array);
    glBindVertexArray(array);
    draw_pass(shaders->sphere_draw_to_screen, r, projection, atoms);
    if (bond_count > 0) {
        // Bond indices live only in vao's full index buffer, after the atom quads, so vao is bound
        // again whatever array the atoms used.
        glBindVertexArray(vao.id());
        draw_pass(shaders->cylinder_draw_to_screen, r, projection, draw_range::bonds);
    }
    // Meshes are drawn last, so the depth test sorts them against the atoms and bonds already
    // drawn.
    if (!mesh_gpu.empty()) draw_meshes(r);
    glBindVertexArray(0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Undoes the sample state enabled above, so later drawing into the framebuffer is unaffected.
    if (samples > 1) {
        glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        glDisable(GL_SAMPLE_ALPHA_TO_ONE);
    }
}

bool molecule_renderer::shades_per_pixel() const {
    return bond_count == 0 && mesh_gpu.empty() && per_pixel.holds(atom_count);
}

double molecule_renderer::expected_overdraw() const {
    return per_pixel.expected_overdraw(atom_count, atoms_drawn, params.border_width, frame.scale_factor, screen.zoom,
                                       viewport[2], viewport[3]);
}

bool molecule_renderer::prefers_per_pixel() const {
    // For example, an expected overdraw of 8 or more, with spheres only and few enough atoms,
    // prefers the two-pass frame.
    return shades_per_pixel() && expected_overdraw() >= per_pixel_overdraw;
}

void molecule_renderer::draw_per_pixel(const quaternion& rotation) {
    if (!mesh_gpu.empty()) {
        // The visibility pass knows no triangles.
        glClearColor(background_color[0], background_color[1], background_color[2], background_color[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        draw(rotation);
        return;
    }
    const mat4 r = rotation_matrix(rotation);
    GLuint array = 0;
    const draw_range atoms = frame_atoms(r, array);
    // Both lambdas are handed to per_pixel.draw, which calls them in its passes; they capture this
    // frame's rotation and range.
    const auto visibility = [&] {
        glBindVertexArray(array);
        draw_pass(shaders->sphere_visibility, r, projection, atoms);
    };
    const auto shading = [&] {
        const auto shorter = static_cast<float>(std::max<std::uint32_t>(1, std::min(viewport[2], viewport[3])));
        // Only the eye units per pixel are set here; the coverage offset stays 0.
        edge_smoothing = {2 / (screen.zoom * shorter), 0};
        const program_entry& entry = shaders->sphere_shading;
        use_pass(entry, r, projection);
        glUniform4f(entry.background, background_color[0], background_color[1], background_color[2],
                    background_color[3]);
    };
    per_pixel.draw(static_cast<std::int32_t>(viewport[0]), static_cast<std::int32_t>(viewport[1]), viewport[2],
                   viewport[3], visibility, shading, get_atlas_texture(), vao.id());
    // Cleared so later passes do not inherit the shading pass's value.
    edge_smoothing = {0, 0};
}

void molecule_renderer::draw_pass(const program_entry& entry, const mat4& view, const mat4& projection_matrix,
                                  draw_range range) {
    use_pass(entry, view, projection_matrix);
    switch (range) {
        case draw_range::atoms:
            // Six indices per quad, for two triangles.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * atom_count), GL_UNSIGNED_INT, nullptr);
            break;
        case draw_range::bonds:
            // The bond indices start right after all the atom quads' indices in the same buffer.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * bond_count), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(bytes_per_quad_indices * atom_count));
            break;
        case draw_range::exposed_atoms:
            // The visible atoms' own index list, bound with visible_vao.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * visible_atom_count), GL_UNSIGNED_INT, nullptr);
            break;
        case draw_range::view_atoms:
            // The view's list, bound with view_vao.
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * view_atom_count), GL_UNSIGNED_INT, nullptr);
            break;
    }
    // The program is unbound after each pass, so the next pass must bind its own.
    glUseProgram(0);
}

void molecule_renderer::draw_mesh_triangles() {
    // Outside counter-clockwise turns clockwise on a canvas whose depth
    // grows away from the eye; closed meshes never show their inner side.
    glEnable(GL_CULL_FACE);
    // use_pass disables culling, so this must run after the program's use_pass; the front face and
    // culling return to GL's defaults afterwards.
    glFrontFace(GL_CW);
    glCullFace(GL_BACK);
    glBindVertexArray(mesh_gpu.vertex_array());
    mesh_gpu.draw_triangles(0, mesh_gpu.triangle_count());
    glDisable(GL_CULL_FACE);
    glFrontFace(GL_CCW);
}

void molecule_renderer::draw_meshes(const mat4& r) {
    // The vertices read their light as an attribute, which llvmpipe fetches
    // far faster than a texel in the vertex stage.
    if (!mesh_light_current || mesh_light_copied != baker.mesh_atlas_changes()) {
        mesh_light_current = baker.copy_mesh_light(mesh_gpu);
        mesh_light_copied = baker.mesh_atlas_changes();
    }
    const program_entry& entry = shaders->mesh_draw_to_screen;
    use_pass(entry, r, projection);
    // The vertices' own split of the bake's light (use_pass gives the atoms').
    glUniform1i(entry.ao_split, static_cast<GLint>(current_ao_weighting().mesh_split));
    draw_mesh_triangles();
    glUseProgram(0);
    // A width of 0, a negative width or NaN all fail `> 0`, so no outline is drawn.
    if (!(params.border_width > 0)) return;
    const std::uint32_t shorter = std::min(viewport[2], viewport[3]);
    outline_look look =
        mesh_outline_look(params.border_width, params.border_variance, screen.zoom, shorter, projection[10]);
    // The outline takes the same edge smoothing as the frame that draw() set up.
    look.edge_smoothing = edge_smoothing;
    outline.draw(
        *shaders, static_cast<std::int32_t>(viewport[0]), static_cast<std::int32_t>(viewport[1]), viewport[2],
        viewport[3], look, [&] {
            // The depth pass sets up the outline depth program through use_pass, then draws the
            // same front-facing triangles.
            use_pass(shaders->mesh_outline_depth, r, projection);
            draw_mesh_triangles();
        }, vao.id());
}

void molecule_renderer::set_meshes(std::vector<triangle_mesh> next) {
    // Checked before anything is changed, so a throw leaves the old meshes in place.
    check_meshes(next, atom_count);
    mesh_gpu.upload(next, frame.centre);
    // Forces draw_meshes to copy the new bake's light into the vertices.
    mesh_light_current = false;
    meshes = std::move(next);
    ++mesh_sets;
    // Meshes cast shadows, so every new set is baked again with the atoms.
    start_bake();
    if (timing == bake_timing::at_once) finish_bake();
}

bool molecule_renderer::cull_for_view(const mat4& rotation) {
    const screen_view view{screen.model_view(rotation), projection, frame.scale_factor, viewport[2], viewport[3]};
    // The culler works on the exposed atoms only. False leaves the view list untouched and the
    // frame on the exposed range.
    if (!culler.visible(spheres, exposed, view, view_atoms)) return false;
    view_indices.clear();
    view_indices.reserve(view_atoms.size() * quad_index_pattern.size());
    append_quad_indices(view_atoms, view_indices);
    // Stream usage fits this list, which is rewritten on every culled frame.
    upload_indices(view_vao.id(), view_index_buffer.id(), view_indices, GL_STREAM_DRAW);
    view_atom_count = static_cast<std::uint32_t>(view_atoms.size());
    return true;
}

void molecule_renderer::use_pass(const program_entry& entry, const mat4& view, const mat4& projection_matrix) {
    const mat4 model_view = screen.model_view(view);

    glDisable(GL_CULL_FACE);
    glUseProgram(entry.program.id());
    glUniformMatrix4fv(entry.model_view, 1, GL_FALSE, model_view.data());
    glUniformMatrix4fv(entry.projection, 1, GL_FALSE, projection_matrix.data());
    glUniform1f(entry.scale_factor, frame.scale_factor);
    // -1 is the location GL reports for a uniform the program lacks, so each program gets only the
    // uniforms it declares.
    if (entry.border_and_flatness != -1)
        glUniform3f(entry.border_and_flatness, params.border_width * outline_width_unit / frame.scale_factor,
                    params.border_variance, params.flatness);
    if (entry.texlen != -1) glUniform1f(entry.texlen, static_cast<float>(get_atlas_size()));
    if (entry.lighting_params != -1)
        glUniform4f(entry.lighting_params, params.ambient_occlusion, params.direct_lighting, params.shininess,
                    params.glossiness);
    if (entry.edge_smoothing != -1) glUniform2f(entry.edge_smoothing, edge_smoothing[0], edge_smoothing[1]);
    if (entry.ao_weights != -1) {
        const ao_weighting w = current_ao_weighting();
        glUniform4f(entry.ao_weights, w.ahead.facing, w.ahead.away, w.behind.facing, w.behind.away);
        glUniform1i(entry.ao_split, static_cast<GLint>(w.split));
        // The two "last" vectors go up as an array of two vec3 values, the one ahead first.
        const float last[6] = {w.ahead.last.x, w.ahead.last.y, w.ahead.last.z,
                               w.behind.last.x, w.behind.last.y, w.behind.last.z};
        glUniform3fv(entry.ao_last, 2, last);
        // A bake in two parts: which texels' part runs, told by a texture.
        glUniform2f(entry.ao_part, static_cast<float>(w.running_part), w.other_offset);
        glActiveTexture(GL_TEXTURE3);
        // Unit 3 holds the part texture only while a part runs; the active unit goes back to 0 so
        // later binds reach the atlas unit.
        glBindTexture(GL_TEXTURE_2D, w.running_part >= 0 ? baker.part_texture() : 0);
        glActiveTexture(GL_TEXTURE0);
    }
    if (entry.ao_probe != -1) glUniform1i(entry.ao_probe, probing ? 1 : 0);
}

// These setters only change uniforms, so the next frame shows the change with no rebuild.
void molecule_renderer::set_border_width(float value) { params.border_width = value; }
void molecule_renderer::set_border_variance(float value) { params.border_variance = value; }

void molecule_renderer::set_radius_scale(float value) {
    // Radii move the spheres, so this always rebuilds and bakes again.
    params.radius_scale = value;
    build_and_upload_geometry();
    start_bake();
    if (timing == bake_timing::at_once) finish_bake();
}

void molecule_renderer::start_bake() {
    // The baker receives pointers to spheres, cylinders and mesh_gpu, so those members must
    // outlive the bake; the baker is declared last and released first.
    baker.start(
        {&spheres, &cylinders, frame.scale_factor, frame.view_translation, tile_size, vertex_buffer.id(), &mesh_gpu});
}

void molecule_renderer::set_color_mode(kesp::color_mode value) {
    // Goes through set_parameters, so the change cost decides whether to rebuild or bake.
    render_parameters changed = params;
    changed.color_mode = value;
    set_parameters(changed);
}

void molecule_renderer::set_ambient_occlusion(float value) { params.ambient_occlusion = value; }
void molecule_renderer::set_direct_lighting(float value) { params.direct_lighting = value; }
void molecule_renderer::set_shininess(float value) { params.shininess = value; }
void molecule_renderer::set_glossiness(float value) { params.glossiness = value; }
void molecule_renderer::set_flatness(float value) { params.flatness = value; }

void molecule_renderer::set_style(kesp::style value) {
    render_parameters changed = params;
    changed.style = value;
    set_parameters(changed);
}

void molecule_renderer::set_looks(const molecule& looks) {
    // The looks start out counted as the same only if the palettes and atom counts match.
    bool same = mol.palette == looks.palette && mol.atoms.size() == looks.atoms.size();
    auto other = looks.atoms.begin();
    for (auto& [serial, a] : mol.atoms) {
        // Both atom collections are walked in step and must hold the same serials in the same
        // order.
        if (other == looks.atoms.end() || other->first != serial)
            throw std::invalid_argument("the looks are of other atoms");
        same = same && a.look == other->second.look;
        a.look = other->second.look;
        ++other;
    }
    // The palette is copied even when nothing differs.
    mol.palette = looks.palette;
    if (same) return;
    // Snapshots taken before the rebuild, so its result can be compared shape by shape.
    const std::vector<sphere> old_spheres = spheres;
    const std::vector<cylinder> old_cylinders = cylinders;
    const std::vector<impostor_kind> old_kinds = kinds;
    const std::uint32_t old_atlas = get_atlas_size();
    build_and_upload_geometry();
    const auto same_spheres = [](const sphere& a, const sphere& b) {
        return a.x == b.x && a.y == b.y && a.z == b.z && a.radius == b.radius;
    };
    const auto same_cylinders = [](const cylinder& a, const cylinder& b) {
        return a.x1 == b.x1 && a.y1 == b.y1 && a.z1 == b.z1 && a.x2 == b.x2 && a.y2 == b.y2 && a.z2 == b.z2 &&
               a.radius == b.radius;
    };
    // Colours alone keep the atlas.
    if (kinds == old_kinds && get_atlas_size() == old_atlas &&
        std::equal(spheres.begin(), spheres.end(), old_spheres.begin(), old_spheres.end(), same_spheres) &&
        std::equal(cylinders.begin(), cylinders.end(), old_cylinders.begin(), old_cylinders.end(), same_cylinders))
        return;
    start_bake();
    if (timing == bake_timing::at_once) finish_bake();
}

void molecule_renderer::set_parameters(const render_parameters& values) {
    // The cost is judged on the old and new values before they are swapped in.
    const change_cost cost = cost_of_change(params, values);
    const render_parameters before = std::exchange(params, values);
    // A redraw-only change needs nothing beyond the new values.
    if (cost == change_cost::redraw) return;
    try {
        build_and_upload_geometry();
    } catch (...) {
        // The old values come back and the exception passes on to the caller.
        params = before;
        throw;
    }
    // Geometry-only changes, such as colours, keep the current bake.
    if (cost != change_cost::geometry_and_bake) return;
    start_bake();
    if (timing == bake_timing::at_once) finish_bake();
}

void molecule_renderer::find_visible_atoms(const impostor_geometry& g) {
    // Waits for a search still running on the spheres before.
    visible_job = {};
    // Frames draw every atom until the new search is collected.
    visible_known = false;
    spheres.clear();
    spheres.reserve(g.atom_count);
    for (std::uint32_t k = 0; k < g.atom_count; ++k) {
        // A sphere is read from its quad's first vertex, with the radius in the fourth colour
        // component. Atom 2 reads vertex 8.
        const impostor_vertex& v = g.vertices[4 * std::size_t{k}];
        spheres.push_back({v.position[0], v.position[1], v.position[2], v.color_radius[3]});
    }
    cylinders.clear();
    cylinders.reserve(g.bond_count);
    for (std::uint32_t j = 0; j < g.bond_count; ++j) {
        // Corner 0 lies at the first atom, corner 2 at the second.
        const impostor_vertex* quad = &g.vertices[4 * (std::size_t{g.atom_count} + j)];
        cylinders.push_back({quad[0].position[0], quad[0].position[1], quad[0].position[2], quad[2].position[0],
                             quad[2].position[1], quad[2].position[2], quad[0].color_radius[3]});
    }
    // Plain arithmetic on a copy: it runs beside the first frames.
    visible_job = std::async(std::launch::async, [copy = spheres] { return exposed_spheres(copy); });
}

}  // namespace kesp
