#pragma once
// The impostor vertex format and the atlas tile layout. Everything here is
// plain arithmetic, usable without a GL context.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kesp {

// One quad corner; every program reads the same interleaved record.
struct impostor_vertex {
    float position[3];      // atom centre (bond quads: the corner's atom), model units
    float st[2];            // quad corner, each -1 or +1
    float color_radius[4];  // rgb 0..1, radius in model units
    float uv[2];            // this corner in the quad's atlas tile
    float uvquad[4];        // the tile: u_lo, u_hi, v_lo, v_hi
    float dir[3];           // bond quads: second atom minus first; atom quads: 0
};
static_assert(sizeof(impostor_vertex) == 72);
static_assert(offsetof(impostor_vertex, position) == 0);
static_assert(offsetof(impostor_vertex, st) == 12);
static_assert(offsetof(impostor_vertex, color_radius) == 20);
static_assert(offsetof(impostor_vertex, uv) == 36);
static_assert(offsetof(impostor_vertex, uvquad) == 44);
static_assert(offsetof(impostor_vertex, dir) == 60);

struct vertex_attribute {
    unsigned index;
    int floats;
    std::size_t offset;
};

// Attribute numbers as the shader library binds them.
inline constexpr std::array<vertex_attribute, 6> impostor_attributes{{
    {0, 3, offsetof(impostor_vertex, position)},
    {1, 2, offsetof(impostor_vertex, st)},
    {2, 4, offsetof(impostor_vertex, color_radius)},
    {3, 2, offsetof(impostor_vertex, uv)},
    {4, 4, offsetof(impostor_vertex, uvquad)},
    {5, 3, offsetof(impostor_vertex, dir)},
}};
static_assert(impostor_attributes.size() == 6);

inline constexpr std::size_t bytes_per_quad_vertices = 4 * sizeof(impostor_vertex);  // 288
inline constexpr std::size_t bytes_per_quad_indices = 6 * sizeof(std::uint32_t);     // 24

struct quad_corner {
    float s, t;
    bool u_high, v_high;  // which end of the tile's u and v range the corner takes
};

// Vertex order of every quad; indices 0-1-2 and 2-1-3 make its triangles.
inline constexpr std::array<quad_corner, 4> quad_corners{{
    {-1, -1, false, false},
    {1, -1, true, false},
    {-1, 1, false, true},
    {1, 1, true, true},
}};
static_assert(quad_corners.size() == 4);

inline constexpr std::array<std::uint32_t, 6> quad_index_pattern{0, 1, 2, 2, 1, 3};
static_assert(quad_index_pattern.size() == 6);

struct tile_range {
    float u_lo, u_hi, v_lo, v_hi;
};

// Square tiles of an S x S atlas: one per atom, one per pair of bonds.
struct tile_layout {
    std::uint32_t atlas_size = 0;  // S
    std::uint64_t tiles = 0;       // T
    std::uint32_t columns = 0;     // c = ceil(sqrt(T)), the square's edge in tiles
    std::uint32_t tile_size = 0;   // texels per tile edge, S / c truncated
    std::uint32_t per_row = 0;     // N = S div tile_size, at least c
    std::uint64_t rows() const { return (tiles + per_row - 1) / per_row; }
};

// Throws std::length_error when the tiles do not fit the atlas (more tiles
// than texels) and std::invalid_argument for an empty molecule or S = 0.
// Called before any GL work, so a refused molecule leaves no trace.
tile_layout make_tile_layout(std::uint64_t atom_count, std::uint64_t bond_count, bool with_bonds,
                             std::uint32_t atlas_size);

// Whole tile n: texel-centre of the first texel to one texel past the
// centre of the last, so the atlas pass rasterises exactly the tile.
tile_range tile_of(const tile_layout& layout, std::uint64_t n);

// Bond j's half of tile atom_count + j/2: even bonds left, odd bonds right.
tile_range bond_half_tile(const tile_layout& layout, std::uint64_t atom_count, std::uint64_t j);

}  // namespace kesp
