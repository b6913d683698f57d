#pragma once
// The impostor vertex format, the atlas tile layout and the geometry built
// from a molecule. Everything here is plain arithmetic, usable without a GL
// context; the renderer only uploads what build_geometry returns.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "math/math.hpp"
#include "molecule/molecule.hpp"
#include "molecule/tables.hpp"
#include "render/render_parameters.hpp"

namespace kesp {

// One quad corner; every program reads the same interleaved record.
struct impostor_vertex {
    float position[3];      // atom centre (bond quads: the corner's atom), model units
    float st[2];            // quad corner, each -1 or +1
    float color_radius[4];  // rgb 0..1, radius in model units; bond quads: both atoms' colours packed (pack_color)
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

// Appends to `out` the indices that draw these quads (two triangles each).
inline void append_quad_indices(const std::vector<std::uint32_t>& quads, std::vector<std::uint32_t>& out) {
    for (std::uint32_t quad : quads)
        for (std::uint32_t i : quad_index_pattern) out.push_back(4 * quad + i);
}

struct tile_range {
    float u_lo, u_hi, v_lo, v_hi;
};

// Square tiles of an S x S atlas: one per atom, one per pair of bonds.
// Atoms drawn as spheres get tiles of the full edge S / c; the joints of
// balls and sticks and the bonds get tiles cut to bonded_tile_share of it,
// laid out below the spheres' rows. A molecule of one kind has one kind of
// tile, from the atlas's first row on.
struct tile_layout {
    std::uint32_t atlas_size = 0;  // S
    std::uint64_t tiles = 0;       // T
    std::uint32_t columns = 0;     // c = ceil(sqrt(T)), the square's edge in tiles
    // The first kind of tile: the spheres', or the only kind there is.
    std::uint32_t tile_size = 0;   // texels per tile edge, S / c truncated (with bonds, see bonded_tile_share)
    std::uint32_t per_row = 0;     // N = S div tile_size, at least c
    // The joints' and bonds' tiles: their edge, how many a row holds and the
    // texel row they start on (the same as above, from row 0, when the
    // molecule has no spheres).
    std::uint32_t small_tile_size = 0;
    std::uint32_t small_per_row = 0;
    std::uint32_t small_origin = 0;
    std::uint64_t rows() const { return (tiles + per_row - 1) / per_row; }
};

// Tiles a molecule needs: one per atom, and with bonds one per two bonds.
std::uint64_t tile_count(std::uint64_t atom_count, std::uint64_t bond_count, bool with_bonds);

// How many tiles of each kind: atoms drawn as spheres, joints of balls and
// sticks, and bonds (two to a tile).
struct tile_counts {
    std::uint64_t spheres = 0;
    std::uint64_t joints = 0;
    std::uint64_t bonds = 0;
    std::uint64_t tiles() const { return spheres + joints + (bonds + 1) / 2; }
};

// The narrowest tile an atlas grows for: 4 x 4 = 16 texels still give an
// atom a few shades around its surface, and atoms that many are only pixels
// wide on screen. Up to standard_atlas_size the atlas never grows, so every
// molecule that fits it (all the PDB format can hold) keeps its picture.
inline constexpr std::uint32_t min_tile_edge = 4;
inline constexpr std::uint32_t standard_atlas_size = 2048;

// The atlas edge for T tiles: `requested`, unless tiles min_tile_edge wide
// need an edge beyond both it and standard_atlas_size; then that edge, but
// at most `largest` (the GL's limit).
std::uint32_t grown_atlas_size(std::uint64_t tiles, std::uint32_t requested, std::uint32_t largest);

// With bonds, tiles are cut to this share of their edge S / c (never below
// min_tile_edge, unless S / c is). Balls and sticks are thin: a ball has a
// tenth of its atom's surface, so even so it gets more texels per unit of
// surface than a space-filling atom, and the atlas pass, which is most of
// the bake, does not grow with the bonds' tiles.
inline constexpr float bonded_tile_share = 0.6f;

// Throws std::length_error when the tiles do not fit the atlas (more tiles
// than texels) and std::invalid_argument for an empty molecule or S = 0.
// Called before any GL work, so a refused molecule leaves no trace.
tile_layout make_tile_layout(std::uint64_t atom_count, std::uint64_t bond_count, bool with_bonds,
                             std::uint32_t atlas_size);
// The same for tiles of both kinds: every atom one kind (all spheres, or all
// joints with the bonds) gives the layout above.
tile_layout make_tile_layout(const tile_counts& counts, std::uint32_t atlas_size);

// Whole tile n of the first kind: texel-centre of the first texel to one
// texel past the centre of the last, so the atlas pass rasterises exactly
// the tile.
tile_range tile_of(const tile_layout& layout, std::uint64_t n);
// Whole tile n of the joints' and bonds' kind.
tile_range small_tile_of(const tile_layout& layout, std::uint64_t n);

// Bond j's half of the small tile joints + j/2: even bonds left, odd bonds
// right.
tile_range bond_half_tile(const tile_layout& layout, std::uint64_t joints, std::uint64_t j);

// Radii in model units at radius scale 1. Balls and sticks: atoms shrink to
// this share of their radius and bonds are thinner than the smallest ball
// (a hydrogen, or an atom without a radius), so every stick ends inside
// its balls. Sticks: atoms and bonds alike, the atoms being the joints.
inline constexpr float bonded_atom_share = 0.3f;
inline constexpr float ball_and_stick_bond_radius = 0.2f;
inline constexpr float stick_radius = 0.25f;
// The molecule's centre sits its half-diagonal plus this many eye units in
// front of the eye: the nearest atom then stays 2 units beyond the near
// plane at 1, and the bake's cameras get the same room.
inline constexpr float view_distance_margin = 3.0f;

// The outline width counts hundredths of an eye unit, so it looks the same
// for molecules of any size.
inline constexpr float outline_width_unit = 0.01f;

// The representations an atom shows (atom_look's bits): those a command
// chose for it, else those of the style drawn. Cartoon and ligands: ATOM
// records as cartoon, HETATM records other than water as balls and sticks
// (and cartoon, so that a modified residue in a chain, MSE, keeps the
// cartoon whole), waters nothing.
constexpr std::uint8_t style_representations(const atom& a, style s) {
    switch (s) {
        case style::balls_and_sticks: return atom_look::balls;
        case style::sticks: return atom_look::sticks;
        case style::cartoon_and_ligands:
            if (!a.hetero) return atom_look::cartoon;
            return is_water(a) ? 0 : atom_look::balls | atom_look::cartoon;
        case style::space_filling: break;
    }
    return atom_look::spheres;
}
constexpr std::uint8_t shown_representations(const atom& a, style s) {
    return (a.look.representations & atom_look::chosen) ? a.look.representations & atom_look::every_representation
                                                        : style_representations(a, s);
}

// What stands for an atom among the impostors: a sphere of its radius, the
// round joint of balls or sticks, or nothing (a cartoon or surface alone).
enum class impostor_kind : std::uint8_t { none, sphere, joint };
constexpr impostor_kind impostor_of(std::uint8_t representations) {
    if (representations & atom_look::spheres) return impostor_kind::sphere;
    if (representations & (atom_look::balls | atom_look::sticks)) return impostor_kind::joint;
    return impostor_kind::none;
}

struct geometry_settings {
    float radius_scale = 1;
    kesp::color_mode color_mode = kesp::color_mode::element;
    kesp::style style = kesp::style::space_filling;
    std::uint32_t atlas_size = 2048;
};

// Where the molecule lies and how it is scaled into the view.
struct molecule_frame {
    vec3 centre;            // of the bounding box, in file coordinates
    float scale_factor;     // 1 / half the bounding-box diagonal
    vec3 view_translation;  // (0, 0, half diagonal + view_distance_margin)
};

// Throws std::domain_error for coordinates that are not finite or a box
// whose diagonal overflows single precision. Atoms all at one point are
// framed by their largest table sphere instead.
molecule_frame frame_of(const molecule& mol);

// The sphere radius of an atom: its table radius times the radius scale,
// shrunk for balls, the sticks' radius for sticks, 0 for an atom without
// an impostor.
float atom_radius(const atom& a, const geometry_settings& settings);
// The cylinder radius of a bond (0 without bonds).
float bond_radius(const geometry_settings& settings);
// The radius of the half of a bond at atom `a`: the sticks' radius where it
// shows sticks, the balls' bonds' where it shows balls, else 0 (the half
// is not drawn).
float bond_half_radius(const atom& a, const geometry_settings& settings);

// Whether any atom shows sticks or balls, so that bonds are drawn.
bool shows_bonds(const molecule& mol, style s);

// The cylinders the bonds give: a bond whose two atoms show sticks (or
// balls) at one radius is one cylinder; otherwise each atom that shows
// them draws the half at its end (to the bond's middle) at its own radius.
// A bond to an atom the molecule lacks stays whole, and draws nothing.
struct drawn_bond {
    std::uint32_t first = 0;   // a half: its atom
    std::uint32_t second = 0;  // a half: the bond's other atom
    bool half = false;
    float radius = 0;
};
std::vector<drawn_bond> drawn_bonds(const molecule& mol, const std::vector<bond>& bonds,
                                    const geometry_settings& settings);

// A colour in one float, 8 bits a channel: r * 65536 + g * 256 + b, exact in
// single precision. Bond quads carry both atoms' colours so.
float pack_color(const color& c);


// Everything the renderer uploads: atom quads first (iteration order of the
// atoms), then in the styles with bonds one quad per bond; positions
// relative to the frame's centre, in file units.
// The tiles the atoms and these cylinders need.
tile_counts tiles_needed(const molecule& mol, const std::vector<drawn_bond>& cylinders,
                         const geometry_settings& settings);

struct impostor_geometry {
    tile_layout layout;
    molecule_frame frame;
    std::uint32_t atom_count = 0;
    std::uint32_t bond_count = 0;  // bond quads: 0 unless atoms show bonds
    std::vector<impostor_vertex> vertices;
    std::vector<std::uint32_t> indices;
    // Per atom (in their order) what stands for it, and per bond quad the
    // atoms it draws: a half names its atom twice.
    std::vector<impostor_kind> kinds;
    std::vector<bond> bonds;
    // Every atom's colour in the colour mode, in atom order, whether or not
    // a quad draws it: what meshes colour their vertices from.
    std::vector<color> atom_colors;
};

// `bonds` are the bonds among the atoms (find_bonds), drawn where atoms
// show sticks or balls (see drawn_bonds); a bond naming an atom the
// molecule lacks keeps its quad and tile but draws nothing. Throws (before
// building anything) what make_tile_layout and frame_of throw, and
// std::length_error when the quads outgrow 32-bit indices.
impostor_geometry build_geometry(const molecule& mol, const geometry_settings& settings,
                                 const std::vector<bond>& bonds = {});

}  // namespace kesp
