// What the renderer refuses of a mesh, before any GL work, and the records
// an upload sends: vertices after the meshes before them, indices raised by
// as much, the bake's texture of positions and normals, rows of texels.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/mesh_buffers.hpp"
#include "test_meshes.hpp"

namespace kesp {
namespace {

triangle_mesh box() { return testing::box_mesh({0, 0, 0}, {1, 2, 3}, 1); }

TEST(mesh_buffers_test, malformed_meshes_are_refused_naming_the_mesh_and_the_fault) {
    static constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    struct fault {
        const char* text;  // in the message
        void (*spoil)(triangle_mesh&);
    };
    const fault faults[] = {
        {"differ in number", [](triangle_mesh& m) { m.blend.pop_back(); }},
        {"not whole triangles", [](triangle_mesh& m) { m.indices.pop_back(); }},
        {"names vertex 24 of 24", [](triangle_mesh& m) { m.indices[4] = 24; }},
        {"names an atom beyond the 2 drawn", [](triangle_mesh& m) { m.atoms[3][1] = 2; }},
        {"not a finite number", [](triangle_mesh& m) { m.positions[5].y = nan; }},
        {"not a finite number", [](triangle_mesh& m) { m.normals[0].x = std::numeric_limits<float>::infinity(); }},
        {"not a finite number", [](triangle_mesh& m) { m.blend[7] = nan; }},
    };
    EXPECT_NO_THROW(check_meshes({box(), box(), triangle_mesh{}}, 2));
    for (const fault& f : faults) {
        SCOPED_TRACE(f.text);
        triangle_mesh spoilt = box();
        f.spoil(spoilt);
        try {
            check_meshes({box(), spoilt}, 2);
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            const std::string message = e.what();
            EXPECT_EQ(message.rfind("mesh 1: ", 0), 0u) << message;
            EXPECT_NE(message.find(f.text), std::string::npos) << message;
        }
    }
}

TEST(mesh_buffers_test, records_follow_one_another_centred_with_unit_normals) {
    triangle_mesh second = box();
    second.normals[2] = {0, 0, 0};
    second.normals[3] = {0, 3, 4};
    second.blend[1] = 2;  // beyond the two atoms: the second alone
    const vec3 centre{0.5f, 1, -1};
    const texel_rows rows = texel_rows_for(48, 16384);
    const mesh_records r = mesh_records_of({box(), second}, centre, rows);
    ASSERT_EQ(r.vertices.size(), 48u);
    ASSERT_EQ(r.indices.size(), 72u);
    EXPECT_EQ(r.indices[36], box().indices[0] + 24);
    const mesh_vertex& v = r.vertices[24 + 3];
    EXPECT_FLOAT_EQ(v.position[0], second.positions[3].x - 0.5f);
    EXPECT_FLOAT_EQ(v.position[2], second.positions[3].z + 1);
    EXPECT_FLOAT_EQ(v.normal[1], 0.6f);
    EXPECT_FLOAT_EQ(v.normal[2], 0.8f);
    EXPECT_FLOAT_EQ(r.vertices[24 + 2].normal[2], 1);  // no direction: +z
    EXPECT_FLOAT_EQ(r.atoms[24 + 1].blend, 1);
    EXPECT_EQ(r.atoms[24].atoms[0], 1u);
    // The bake's texture: row 0 the positions, row 1 the normals.
    ASSERT_EQ(r.vertex_data.size(), std::size_t{rows.width} * 2 * 4);
    EXPECT_FLOAT_EQ(r.vertex_data[4 * 27 + 2], v.position[2]);
    EXPECT_FLOAT_EQ(r.vertex_data[4 * (rows.width + 27) + 1], 0.6f);
}

TEST(mesh_buffers_test, a_vertex_mixes_its_atoms_colours_by_its_blend) {
    const std::vector<color> colors{{1, 0, 0.5f}, {0, 1, 0.5f}};
    const std::vector<float> mixed = vertex_colors({{{0, 1}, 0}, {{0, 1}, 0.25f}, {{1, 0}, 1}, {{1, 2}, 0}}, colors);
    ASSERT_EQ(mixed.size(), 12u);
    EXPECT_EQ(std::vector<float>(mixed.begin(), mixed.begin() + 3), (std::vector<float>{1, 0, 0.5f}));
    EXPECT_EQ(std::vector<float>(mixed.begin() + 3, mixed.begin() + 6), (std::vector<float>{0.75f, 0.25f, 0.5f}));
    EXPECT_EQ(std::vector<float>(mixed.begin() + 6, mixed.begin() + 9), (std::vector<float>{1, 0, 0.5f}));
    // An atom the colours lack (no geometry yet): black.
    EXPECT_EQ(std::vector<float>(mixed.begin() + 9, mixed.end()), (std::vector<float>{0, 0, 0}));
}

TEST(mesh_buffers_test, rows_of_texels_hold_every_item_within_the_gl_limit) {
    EXPECT_EQ(texel_rows_for(0, 16384).rows, 1u);
    EXPECT_EQ(texel_rows_for(texel_row_width, 16384).rows, 1u);
    EXPECT_EQ(texel_rows_for(texel_row_width + 1, 16384).rows, 2u);
    // A GL narrower than a row: rows of its width.
    EXPECT_EQ(texel_rows_for(5000, 2048).width, 2048u);
    EXPECT_EQ(texel_rows_for(5000, 2048).rows, 3u);
    // Two rows per item row for positions and normals: half as many items.
    EXPECT_NO_THROW(texel_rows_for(std::uint64_t{texel_row_width} * 8192, 16384, 2));
    EXPECT_THROW(texel_rows_for(std::uint64_t{texel_row_width} * 8192 + 1, 16384, 2), std::length_error);
}

}  // namespace
}  // namespace kesp
