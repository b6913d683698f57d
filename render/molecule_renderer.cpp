#include "render/molecule_renderer.hpp"

#include <cstdint>
#include <utility>
#include <vector>

#include "molecule/tables.hpp"
#include "render/geometry.hpp"
#include "render/occlusion.hpp"

namespace kesp {

// Members are built in declaration order; should a later step throw, the
// holders already built release their GL names in reverse order.
molecule_renderer::molecule_renderer(const shader_library* shader_lib, molecule mol_in, std::uint32_t x,
                                     std::uint32_t y, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t atlas_edge, float radius_scale_in, std::int32_t bond_mode_in,
                                     std::int32_t color_mode_in)
    : shaders(shader_lib),
      vao(make_vertex_array()),
      vertex_buffer(make_buffer(GL_ARRAY_BUFFER, GL_STATIC_DRAW)),
      index_buffer(make_buffer(GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW)),
      mol(std::move(mol_in)),
      atom_count(static_cast<std::uint32_t>(mol.atoms.size())),
      bond_count(static_cast<std::uint32_t>(mol.bonds.size())),
      radius_scale(radius_scale_in),
      viewport{x, y, width, height},
      atlas_size(atlas_edge),
      bond_mode(bond_mode_in),
      color_mode(color_mode_in),
      visible_vao(make_vertex_array()),
      visible_index_buffer(make_buffer(GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW)) {
    setup_vertex_format();
}

// Member destruction order gives: atlas texture, molecule, index buffer,
// vertex buffer, vertex array.
molecule_renderer::~molecule_renderer() = default;

GLuint molecule_renderer::get_atlas_texture() const { return atlas_texture ? atlas_texture->id : 0; }

void molecule_renderer::setup_vertex_format() {
    build_geometry();
    // The attribute pointers take the vertex buffer that build_geometry left
    // bound to GL_ARRAY_BUFFER.
    for (GLuint array : {vao.id, visible_vao.id}) {
        glBindVertexArray(array);
        for (const vertex_attribute& a : impostor_attributes) glEnableVertexAttribArray(a.index);
        for (const vertex_attribute& a : impostor_attributes) {
            glVertexAttribPointer(a.index, a.floats, GL_FLOAT, GL_FALSE, sizeof(impostor_vertex),
                                  reinterpret_cast<const void*>(a.offset));
        }
    }
    glBindVertexArray(0);
    find_visible_atoms();
    create_atlas_texture();
    bake_ao_atlas();
    resize(viewport[0], viewport[1], viewport[2], viewport[3]);
}

void molecule_renderer::create_atlas_texture() {
    const auto edge = static_cast<GLsizei>(atlas_size);
    auto fresh = std::make_unique<texture>(create_texture(edge, edge, GL_R16, GL_RED, GL_UNSIGNED_SHORT));
    atlas_texture = std::move(fresh);  // the old one goes only once the new one exists
}

void molecule_renderer::resize(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height) {
    const float near_plane = 1;
    const float quotient = 2 / scale_factor;
    const float far_plane = quotient + 5;
    // A zero edge (a minimised window) counts as one texel, which keeps the
    // projection finite; the viewport itself is taken as given.
    const auto w = static_cast<float>(width == 0 ? 1 : width);
    const auto h = static_cast<float>(height == 0 ? 1 : height);
    if (w >= h) {
        const float a = w / h;
        projection = ortho(-a, a, -1, 1, near_plane, far_plane);
    } else {
        const float a = h / w;
        projection = ortho(-1, 1, -a, a, near_plane, far_plane);
    }
    viewport[0] = x;
    viewport[1] = y;
    viewport[2] = width;
    viewport[3] = height;
    glViewport(static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height));
}

void molecule_renderer::draw(const quaternion& rotation) {
    const mat4 r = rotation_matrix(rotation);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, get_atlas_texture());
    glEnable(GL_DEPTH_TEST);
    // An outline ring reaches beyond its sphere, so with outlines every atom
    // is drawn; without, the buried ones cannot show and are left out.
    const bool rings = border_width > 0;
    glBindVertexArray(rings ? vao.id : visible_vao.id);
    draw_pass(shaders->sphere_draw_to_screen, r, projection, rings ? 0 : 2);
    if (bond_mode == 1 || bond_mode == 2) {
        glBindVertexArray(vao.id);
        draw_pass(shaders->cylinder_draw_to_screen, r, projection, 1);
    }
    glBindVertexArray(0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
}

void molecule_renderer::draw_pass(const program_entry& entry, const mat4& view, const mat4& projection_matrix,
                                  int range) {
    mat4 translation = identity();
    translation[12] = view_translation.x;
    translation[13] = view_translation.y;
    translation[14] = view_translation.z;
    const mat4 model_view = multiply(translation, view);

    glDisable(GL_CULL_FACE);
    glUseProgram(entry.program.id());
    glUniformMatrix4fv(entry.model_view, 1, GL_FALSE, model_view.data());
    glUniformMatrix4fv(entry.projection, 1, GL_FALSE, projection_matrix.data());
    glUniform1f(entry.scale_factor, scale_factor);
    if (entry.border_and_flatness != -1)
        glUniform3f(entry.border_and_flatness, border_width * 0.01f / scale_factor, border_variance, flatness);
    if (entry.texlen != -1) glUniform1f(entry.texlen, static_cast<float>(atlas_size));
    if (entry.lighting_params != -1)
        glUniform4f(entry.lighting_params, ambient_occlusion, direct_lighting, shininess, glossiness);
    if (range == 0) {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * atom_count), GL_UNSIGNED_INT, nullptr);
    } else if (range == 1) {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * bond_count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(std::uintptr_t{24} * atom_count));
    } else if (range == 2) {
        // The visible atoms' own index list, bound with visible_vao.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * visible_atom_count), GL_UNSIGNED_INT, nullptr);
    }
    glUseProgram(0);
}

void molecule_renderer::set_border_width(float value) { border_width = value; }
void molecule_renderer::set_border_variance(float value) { border_variance = value; }

void molecule_renderer::set_radius_scale(float value) {
    radius_scale = value;
    build_geometry();
    find_visible_atoms();
    bake_ao_atlas();
}

void molecule_renderer::set_color_mode(std::int32_t value) {
    if (value == color_mode) return;
    color_mode = value;
    build_geometry();
}

float molecule_renderer::atom_radius(const atom& a) const {
    const float radius = element_radius(a.name) * radius_scale;
    return bond_mode == 1 || bond_mode == 2 ? radius * 0.3f : radius;
}

void molecule_renderer::find_visible_atoms() {
    std::vector<sphere> spheres;
    spheres.reserve(mol.atoms.size());
    for (const auto& entry : mol.atoms) {
        const atom& a = entry.second;
        spheres.push_back({a.x, a.y, a.z, atom_radius(a)});
    }
    const std::vector<std::uint32_t> visible = exposed_spheres(spheres);

    const vertex_array_binding bound(visible_vao.id);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, visible_index_buffer.id);
    const auto bytes = static_cast<GLsizeiptr>(visible.size() * bytes_per_quad_indices);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, bytes, nullptr, visible_index_buffer.usage);
    visible_index_buffer.size = static_cast<std::size_t>(bytes);
    if (bytes > 0) {
        buffer_mapping mapped(visible_index_buffer, bytes, GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT);
        auto* out = static_cast<std::uint32_t*>(mapped.data());
        for (std::uint32_t quad : visible)
            for (std::uint32_t i : quad_index_pattern) *out++ = 4 * quad + i;
    }
    visible_atom_count = static_cast<std::uint32_t>(visible.size());
}

void molecule_renderer::set_ambient_occlusion(float value) { ambient_occlusion = value; }
void molecule_renderer::set_direct_lighting(float value) { direct_lighting = value; }
void molecule_renderer::set_shininess(float value) { shininess = value; }
void molecule_renderer::set_glossiness(float value) { glossiness = value; }
void molecule_renderer::set_flatness(float value) { flatness = value; }

}  // namespace kesp
