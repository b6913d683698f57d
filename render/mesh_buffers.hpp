#pragma once
// The triangle meshes a renderer draws (the cartoon, surfaces) on the GPU:
// one vertex buffer and one 32-bit index buffer for all of them, each
// vertex's colour mixed from its atoms' colours, its light from the bake,
// and the vertices' positions and normals as a texture for the bake. Every
// member that touches GL needs the owner's context current.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "glload/gl_object.hpp"
#include "math/math.hpp"
#include "mesh/triangle_mesh.hpp"
#include "molecule/tables.hpp"

namespace kesp {

// One vertex as the mesh programs read it (attributes 0 and 1 of
// mesh_attribute_names): position relative to the molecule's centre and
// unit normal, in model units. Its colour (attribute 2) and light
// (attribute 3) come from buffers of their own, which change without it.
struct mesh_vertex {
    float position[3];
    float normal[3];
};
static_assert(sizeof(mesh_vertex) == 24);

// The two atoms a vertex's colour mixes, the second's share `blend`.
struct vertex_atoms {
    std::uint32_t atoms[2];
    float blend;
};

// Items laid out one texel each in rows of `width` texels, in order: the
// atoms' colours, the vertices' atlas, and (two rows for each) their
// positions and normals.
struct texel_rows {
    std::uint32_t width = 0;
    std::uint32_t rows = 0;
};
inline constexpr std::uint32_t texel_row_width = 4096;
// At least one texel. Throws std::length_error when the rows (times
// `rows_per_item_row`) outgrow a texture of edge `largest`.
texel_rows texel_rows_for(std::uint64_t items, std::uint32_t largest, std::uint32_t rows_per_item_row = 1);

// Throws std::invalid_argument, naming the mesh and the fault, for a mesh
// whose lists disagree in length, whose indices are not whole triangles or
// name a vertex it lacks, whose atoms are not below `atom_count`, or whose
// positions, normals or blends are not finite; std::length_error when all
// of them hold more vertices than 32-bit indices number.
void check_meshes(const std::vector<triangle_mesh>& meshes, std::size_t atom_count);

// The records one upload sends: every mesh's vertices after the ones
// before (positions less `centre`, normals made unit, a normal of length 0
// taken as +z, blends within 0..1), indices raised by the vertices before,
// and the bake's texture of positions and normals in `layout`.
struct mesh_records {
    std::vector<mesh_vertex> vertices;
    std::vector<vertex_atoms> atoms;
    std::vector<std::uint32_t> indices;
    std::vector<float> vertex_data;  // RGBA per texel: rows 2k positions, 2k + 1 normals
};

// Each vertex's colour from the atoms' colours: three floats a vertex.
std::vector<float> vertex_colors(const std::vector<vertex_atoms>& atoms, const std::vector<color>& colors);
mesh_records mesh_records_of(const std::vector<triangle_mesh>& meshes, const vec3& centre, const texel_rows& layout);

class mesh_buffers {
public:
    // Replaces every mesh (none: an empty list). Call check_meshes first.
    // Throws std::length_error when the vertices outgrow the textures.
    void upload(const std::vector<triangle_mesh>& meshes, const vec3& centre);
    // The atoms' colours in atom order, which vertices name; kept until the
    // next call, and the vertices' colours mixed from them.
    void set_atom_colors(const std::vector<color>& colors);

    bool empty() const { return triangles == 0; }
    std::uint32_t vertex_count() const { return vertices; }
    std::uint32_t triangle_count() const { return triangles; }
    // Where each vertex's texel lies in the mesh's atlas and in vertex_data.
    const texel_rows& atlas_layout() const { return layout; }
    GLuint vertex_array() const { return array.id(); }
    GLuint vertex_data() const { return data_texture.id(); }
    // One 16-bit normalised value per texel of the mesh's atlas (its whole
    // rows), read by the vertices as their light: the bake's atlas is
    // copied in (0 until then: open).
    GLuint light_buffer() const { return light.id(); }
    // Triangles [first, first + count) with the program in use, the vertex
    // array bound.
    void draw_triangles(std::uint32_t first, std::uint32_t count) const;

private:
    void upload_colors() const;

    gl_vertex_array array;
    gl_buffer vertex_buffer;
    gl_buffer index_buffer;
    gl_buffer color_buffer;
    gl_buffer light;
    gl_texture data_texture;
    std::vector<vertex_atoms> atoms;
    std::vector<color> colors;
    texel_rows layout;
    std::uint32_t vertices = 0;
    std::uint32_t triangles = 0;
};

}  // namespace kesp
