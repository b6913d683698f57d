/*
 * Checks triangle meshes, merges them into one vertex stream and one index stream, and sends these
 * to GL. Alongside go a colour buffer, a light buffer and a float texture of positions and
 * normals. upload sizes the texel layout with texel_rows_for and builds the records with
 * mesh_records_of. It creates the vertex array and its buffers once, then refills them on every
 * call. set_atom_colors keeps the atom colours. Each of upload and set_atom_colors remixes the
 * colour buffer through vertex_colors, so the two may be called in either order. draw_triangles
 * draws from the shared index buffer by triangle number.
 */
#include "render/mesh_buffers.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "render/gl_holders.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {

texel_rows texel_rows_for(std::uint64_t items, std::uint32_t largest, std::uint32_t rows_per_item_row) {
    texel_rows r;
    // Rows are at most 4096 texels wide and never wider than the texture edge; for example, 10000
    // items with largest 16384 give width 4096.
    r.width = std::max<std::uint32_t>(1, std::min(texel_row_width, largest));
    // This is a ceiling division with at least one row: 10000 items make 3 rows of 4096.
    const std::uint64_t rows = std::max<std::uint64_t>(1, (items + r.width - 1) / r.width);
    // With two texture rows per item row, 3 rows need 6, and that count is checked against the
    // texture edge.
    if (rows * rows_per_item_row > largest)
        throw std::length_error(std::to_string(items) + " items need " + std::to_string(rows * rows_per_item_row) +
                                " rows of " + std::to_string(r.width) + " texels; the GL allows " +
                                std::to_string(largest));
    r.rows = static_cast<std::uint32_t>(rows);
    return r;
}

void check_meshes(const std::vector<triangle_mesh>& meshes, std::size_t atom_count) {
    std::uint64_t total = 0;
    for (std::size_t k = 0; k < meshes.size(); ++k) {
        const triangle_mesh& m = meshes[k];
        const auto refuse = [k](const std::string& what) {
            throw std::invalid_argument("mesh " + std::to_string(k) + ": " + what);
        };
        const std::size_t n = m.positions.size();
        // All per-vertex lists must match positions in length, so one vertex index reaches each of
        // them.
        if (m.normals.size() != n || m.atoms.size() != n || m.blend.size() != n)
            refuse("its positions, normals, atoms and blends differ in number");
        if (m.indices.size() % 3 != 0) refuse("its indices are not whole triangles");
        // Indices are checked against their own mesh; mesh_records_of adds the offset of earlier
        // meshes later.
        for (const std::uint32_t i : m.indices)
            if (i >= n) refuse("an index names vertex " + std::to_string(i) + " of " + std::to_string(n));
        const auto finite = [](const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); };
        for (std::size_t v = 0; v < n; ++v) {
            if (!finite(m.positions[v]) || !finite(m.normals[v]) || !std::isfinite(m.blend[v]))
                refuse("vertex " + std::to_string(v) + " has a value that is not a finite number");
            // Both atoms are checked, because vertex_colors looks up both of them.
            if (m.atoms[v][0] >= atom_count || m.atoms[v][1] >= atom_count)
                refuse("vertex " + std::to_string(v) + " names an atom beyond the " + std::to_string(atom_count) +
                       " drawn");
        }
        total += n;
    }
    // The total is summed over all meshes, since the merged index buffer shares one 32-bit index
    // space.
    if (total > std::numeric_limits<std::uint32_t>::max())
        throw std::length_error("the meshes have " + std::to_string(total) + " vertices; 32-bit indices number " +
                                std::to_string(std::numeric_limits<std::uint32_t>::max()));
}

mesh_records mesh_records_of(const std::vector<triangle_mesh>& meshes, const vec3& centre, const texel_rows& layout) {
    mesh_records out;
    std::size_t vertex_total = 0, index_total = 0;
    for (const triangle_mesh& m : meshes) {
        vertex_total += m.vertex_count();
        index_total += m.indices.size();
    }
    out.vertices.reserve(vertex_total);
    out.atoms.reserve(vertex_total);
    out.indices.reserve(index_total);
    // There are two RGBA texel rows per layout row: positions in row 2k and normals in row 2k + 1;
    // unused texels stay 0.
    out.vertex_data.assign(std::size_t{layout.width} * layout.rows * 2 * 4, 0.0f);
    for (const triangle_mesh& m : meshes) {
        // Vertex numbers continue after the earlier meshes: after 100 vertices, a mesh's index 5
        // is stored as 105.
        const auto base = static_cast<std::uint32_t>(out.vertices.size());
        for (const std::uint32_t i : m.indices) out.indices.push_back(base + i);
        for (std::size_t v = 0; v < m.vertex_count(); ++v) {
            const vec3& p = m.positions[v];
            vec3 n = m.normals[v];
            const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
            // A zero length, or one so small that its reciprocal overflows, gives +z instead of
            // infinities.
            n = length > 0 && std::isfinite(1 / length) ? vec3{n.x / length, n.y / length, n.z / length}
                                                        : vec3{0, 0, 1};
            const mesh_vertex r{{p.x - centre.x, p.y - centre.y, p.z - centre.z}, {n.x, n.y, n.z}};
            const std::size_t index = out.vertices.size();
            // Vertex 5000 in a 4096-wide layout sits at column 904 of item row 1, so its position
            // is in texel row 2 and its normal in texel row 3.
            const std::size_t column = index % layout.width, row = index / layout.width;
            float* position_texel = &out.vertex_data[((2 * row) * layout.width + column) * 4];
            float* normal_texel = &out.vertex_data[((2 * row + 1) * layout.width + column) * 4];
            // Three floats fill the texel's RGB; alpha stays 0.
            std::memcpy(position_texel, r.position, sizeof r.position);
            std::memcpy(normal_texel, r.normal, sizeof r.normal);
            out.vertices.push_back(r);
            // Clamping the blend keeps the mixed colour between the two atoms' colours.
            out.atoms.push_back({{m.atoms[v][0], m.atoms[v][1]}, std::clamp(m.blend[v], 0.0f, 1.0f)});
        }
    }
    return out;
}

std::vector<float> vertex_colors(const std::vector<vertex_atoms>& atoms, const std::vector<color>& colors) {
    std::vector<float> out(3 * atoms.size(), 0.0f);
    for (std::size_t v = 0; v < atoms.size(); ++v) {
        const vertex_atoms& a = atoms[v];
        // A vertex naming an atom that has no colour yet stays at (0, 0, 0), as happens before any
        // colours are set.
        if (a.atoms[0] >= colors.size() || a.atoms[1] >= colors.size()) continue;
        const color& c0 = colors[a.atoms[0]];
        const color& c1 = colors[a.atoms[1]];
        // As GLSL's mix.
        out[3 * v] = c0.r * (1 - a.blend) + c1.r * a.blend;
        out[3 * v + 1] = c0.g * (1 - a.blend) + c1.g * a.blend;
        out[3 * v + 2] = c0.b * (1 - a.blend) + c1.b * a.blend;
    }
    return out;
}

namespace {

GLint largest_texture() {
    GLint edge = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &edge);
    // The result is at least 1, so a query that leaves 0 still gives a usable edge.
    return std::max(edge, 1);
}

// RGBA floats, read texel by texel.
gl_texture float_texture(const texel_rows& rows, std::uint32_t rows_per_item_row, const std::vector<float>& data) {
    // The height counts texture rows: rows_per_item_row for each item row.
    const auto w = static_cast<GLsizei>(rows.width), h = static_cast<GLsizei>(rows.rows * rows_per_item_row);
    texture t = create_texture(w, h, GL_RGBA32F, GL_RGBA, GL_FLOAT);
    glBindTexture(GL_TEXTURE_2D, t.id());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_FLOAT, data.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    // Only the GL name is kept; the size fields are dropped.
    return std::move(t.name);
}

}  // namespace

void mesh_buffers::upload(const std::vector<triangle_mesh>& meshes, const vec3& centre) {
    std::uint64_t vertex_total = 0, triangle_total = 0;
    for (const triangle_mesh& m : meshes) {
        vertex_total += m.vertex_count();
        triangle_total += m.triangle_count();
    }
    // With no triangles, every GL object is released and the layout and counts are reset, so
    // empty() holds and users of the atlas see a zero layout.
    if (triangle_total == 0) {
        array = {};
        vertex_buffer = {};
        index_buffer = {};
        color_buffer = {};
        light = {};
        data_texture = {};
        atoms.clear();
        layout = {};
        vertices = triangles = 0;
        return;
    }
    const auto largest = static_cast<std::uint32_t>(largest_texture());
    // This throws before any GL object is created or changed.
    const texel_rows rows = texel_rows_for(vertex_total, largest, 2);
    mesh_records records = mesh_records_of(meshes, centre, rows);

    // The vertex array and its attribute layout are made once; later uploads refill the same
    // buffers, whose names stay recorded in it.
    if (!array) {
        array = gl_vertex_array::create();
        vertex_buffer = gl_buffer::create();
        index_buffer = gl_buffer::create();
        color_buffer = gl_buffer::create();
        light = gl_buffer::create();
        const vertex_array_binding bound(array.id());
        // The element buffer binding is stored in the vertex array bound at this point.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, index_buffer.id());
        for (GLuint a = 0; a < 4; ++a) glEnableVertexAttribArray(a);
        const auto at = [](std::size_t offset) { return reinterpret_cast<const void*>(offset); };
        glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer.id());
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(mesh_vertex), at(offsetof(mesh_vertex, position)));
        glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(mesh_vertex), at(offsetof(mesh_vertex, normal)));
        glBindBuffer(GL_ARRAY_BUFFER, color_buffer.id());
        glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
        glBindBuffer(GL_ARRAY_BUFFER, light.id());
        // Light is a normalised unsigned short, so 65535 reads as 1.0 in the shader.
        glVertexAttribPointer(3, 1, GL_UNSIGNED_SHORT, GL_TRUE, sizeof(std::uint16_t), nullptr);
    }
    {
        const vertex_array_binding bound(array.id());
        glBindBuffer(GL_ARRAY_BUFFER, vertex_buffer.id());
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(records.vertices.size() * sizeof(mesh_vertex)),
                     records.vertices.data(), GL_STATIC_DRAW);
        // This fills the element buffer recorded in the bound vertex array, which is why it sits
        // inside the binding scope.
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(records.indices.size() * sizeof(std::uint32_t)),
                     records.indices.data(), GL_STATIC_DRAW);
    }
    // Open until a bake says otherwise.
    const std::vector<std::uint16_t> open(std::size_t{rows.width} * rows.rows, 0);
    // The zeros cover whole atlas rows, matching what copy_light writes; GL_DYNAMIC_COPY because
    // the GPU refills it.
    glBindBuffer(GL_ARRAY_BUFFER, light.id());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(open.size() * sizeof(std::uint16_t)), open.data(),
                 GL_DYNAMIC_COPY);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    data_texture = float_texture(rows, 2, records.vertex_data);
    atoms = std::move(records.atoms);
    layout = rows;
    // check_meshes, called beforehand, keeps this total within 32 bits.
    vertices = static_cast<std::uint32_t>(vertex_total);
    triangles = static_cast<std::uint32_t>(triangle_total);
    // Colours set earlier are remixed for the new vertices.
    upload_colors();
}

void mesh_buffers::set_atom_colors(const std::vector<color>& next) {
    colors = next;
    // With no meshes only the colours are kept; the next upload mixes them.
    if (!empty()) upload_colors();
}

void mesh_buffers::upload_colors() const {
    const std::vector<float> mixed = vertex_colors(atoms, colors);
    glBindBuffer(GL_ARRAY_BUFFER, color_buffer.id());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(mixed.size() * sizeof(float)), mixed.data(),
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
}

void mesh_buffers::draw_triangles(std::uint32_t first, std::uint32_t count) const {
    if (count == 0) return;
    // The offset is in bytes into the index buffer: triangle 10 starts at 3 × 4 × 10 = 120. The
    // count is widened to 64 bits before it is tripled.
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(3 * std::uint64_t{count}), GL_UNSIGNED_INT,
                   reinterpret_cast<const void*>(std::uintptr_t{3} * sizeof(std::uint32_t) * first));
}

}  // namespace kesp
