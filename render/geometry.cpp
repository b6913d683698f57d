/*
 * Turns a molecule into impostor quads: it sizes a texture atlas, cuts it into square tiles, maps
 * each sphere, joint and bond half to texel ranges, and fills interleaved vertices and 32-bit
 * indices. build_geometry drives the rest. It classifies atoms and derives cylinders with
 * drawn_bonds, then counts tiles with tiles_needed and lays them out with make_tile_layout. Next
 * it frames the molecule and writes one quad per atom, then one per cylinder. The tile numbers
 * passed to tile_of, small_tile_of and bond_half_tile come from counters advanced in the same atom
 * order and classification that tiles_needed counted, so the layout and the vertices agree.
 */
#include "render/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <unordered_map>

#include "molecule/secondary_structure.hpp"
#include "molecule/tables.hpp"

namespace kesp {

// Two bonds share one tile, so an odd count rounds up: 5 bonds take 3 tiles. Without bonds only
// atoms count.
std::uint64_t tile_count(std::uint64_t atom_count, std::uint64_t bond_count, bool with_bonds) {
    return atom_count + (with_bonds ? (bond_count + 1) / 2 : 0);
}

namespace {

// Tiles per edge of the square of tiles; single precision on purpose, the
// tile edges follow from this rounding.
float tile_columns(std::uint64_t tiles) { return std::ceil(std::sqrt(static_cast<float>(tiles))); }

}  // namespace

// Example: 1,000,000 tiles give c = 1000, so 4000 texels are needed; that exceeds max(2048, 2048),
// so the result is min(4000, largest), never below requested. With 10,000 tiles, 100 * 4 = 400
// fits and requested comes back unchanged.
std::uint32_t grown_atlas_size(std::uint64_t tiles, std::uint32_t requested, std::uint32_t largest) {
    const double needed = static_cast<double>(tile_columns(tiles)) * min_tile_edge;
    if (needed <= std::max(requested, standard_atlas_size)) return requested;
    return std::max(requested, static_cast<std::uint32_t>(std::min<double>(needed, largest)));
}

// Atoms become joints when bonds are drawn and spheres otherwise. An empty molecule is refused
// here even when the bonds alone would give tiles, which the other overload would accept.
tile_layout make_tile_layout(std::uint64_t atom_count, std::uint64_t bond_count, bool with_bonds,
                             std::uint32_t atlas_size) {
    tile_counts counts;
    (with_bonds ? counts.joints : counts.spheres) = atom_count;
    counts.bonds = with_bonds ? bond_count : 0;
    if (atom_count == 0) throw std::invalid_argument("molecule has no atoms");
    return make_tile_layout(counts, atlas_size);
}

// The full tile edge is S / c. Example: S = 2048 and T = 1000 give c = ceil(31.62) = 32, so edge =
// 64.
tile_layout make_tile_layout(const tile_counts& counts, std::uint32_t atlas_size) {
    if (atlas_size == 0) throw std::invalid_argument("atlas size is 0");
    tile_layout l;
    l.atlas_size = atlas_size;
    l.tiles = counts.tiles();
    if (l.tiles == 0) throw std::invalid_argument("molecule has no atoms");
    // Computed in 64 bits, because S squared overflows 32 bits for large S.
    const std::uint64_t texels = std::uint64_t{atlas_size} * atlas_size;
    // refuse always throws and reports the tile count against the atlas's texels; every "cannot
    // fit" exit below goes through it.
    const auto refuse = [&] {
        const std::string s = std::to_string(atlas_size);
        throw std::length_error("molecule has " + std::to_string(l.tiles) + " atlas tiles; the " + s + " x " + s +
                                " atlas holds at most " + std::to_string(texels));
    };
    if (l.tiles > texels) refuse();

    const float c = tile_columns(l.tiles);
    l.columns = static_cast<std::uint32_t>(c);
    // Truncated; 0 means there are more columns than texels per row.
    std::uint32_t edge = static_cast<std::uint32_t>(static_cast<float>(atlas_size) / c);
    if (edge == 0) refuse();
    // Tiles of the smaller kind: one per joint plus one per pair of bonds.
    const std::uint64_t small = counts.joints + (counts.bonds + 1) / 2;
    // Example: full 64 gives 38 (38.4 truncated); full 5 gives 3, raised to 4 by min_tile_edge;
    // full 3 gives 1, raised only to 3, since the floor is never above full.
    const auto cut = [](std::uint32_t full) {
        const auto smaller = static_cast<std::uint32_t>(static_cast<float>(full) * bonded_tile_share);
        return std::max(smaller, std::min(full, min_tile_edge));
    };
    // Ceiling division. per_row is at least 1, because both edges are at most S.
    const auto rows_of = [](std::uint64_t tiles, std::uint32_t per_row) { return (tiles + per_row - 1) / per_row; };
    // Example of joints alone: 1000 joints at S = 2048 give edge 64, cut to 38, then 53 per row
    // and 19 rows, and 19 <= 2048 / 38 = 53 passes the check.
    if (counts.spheres == 0 || small == 0) {
        // One kind of tile, from the first row on.
        l.tile_size = small > 0 ? cut(edge) : edge;
        l.per_row = atlas_size / l.tile_size;
        // Rounding of T near 2^24 could leave c a little short; never hand
        // out rows beyond the texture.
        if (l.rows() > atlas_size / l.tile_size) refuse();
        l.small_tile_size = l.tile_size;
        l.small_per_row = l.per_row;
        l.small_origin = 0;
        return l;
    }
    // Both kinds: the spheres' rows, then the smaller tiles' rows below;
    // where a row's rounding leaves them short of room, a texel narrower.
    for (; edge > 0; --edge) {
        l.tile_size = edge;
        l.per_row = atlas_size / edge;
        l.small_tile_size = cut(edge);
        l.small_per_row = atlas_size / l.small_tile_size;
        const std::uint64_t origin = rows_of(counts.spheres, l.per_row) * edge;
        const std::uint64_t height = origin + rows_of(small, l.small_per_row) * l.small_tile_size;
        if (height <= atlas_size) {
            l.small_origin = static_cast<std::uint32_t>(origin);
            return l;
        }
    }
    // Not even one-texel tiles fit. refuse throws, so the return below is never reached.
    refuse();
    return l;
}

namespace {

// Texel index plus half, over S. Example: 64 texels in a 2048 atlas give 64.5 / 2048.
float atlas_coordinate(std::uint64_t texels, std::uint32_t atlas_size) {
    return (static_cast<float>(texels) + 0.5f) / static_cast<float>(atlas_size);
}

}  // namespace

// Row-major placement. Example: with per_row 32 and tile_size 64, tile 33 is at row 1, column 1,
// and u spans 64.5 / S to 128.5 / S.
tile_range tile_of(const tile_layout& l, std::uint64_t n) {
    const std::uint64_t row = n / l.per_row;
    const std::uint64_t column = n % l.per_row;
    return {atlas_coordinate(l.tile_size * column, l.atlas_size),
            atlas_coordinate(l.tile_size * (column + 1), l.atlas_size),
            atlas_coordinate(l.tile_size * row, l.atlas_size),
            atlas_coordinate(l.tile_size * (row + 1), l.atlas_size)};
}

// The same placement in the small tiles' grid, shifted down by small_origin texel rows.
tile_range small_tile_of(const tile_layout& l, std::uint64_t n) {
    const std::uint64_t row = n / l.small_per_row;
    const std::uint64_t column = n % l.small_per_row;
    const std::uint64_t e = l.small_tile_size;
    return {atlas_coordinate(e * column, l.atlas_size), atlas_coordinate(e * (column + 1), l.atlas_size),
            atlas_coordinate(l.small_origin + e * row, l.atlas_size),
            atlas_coordinate(l.small_origin + e * (row + 1), l.atlas_size)};
}

// Two bonds share the small tile that follows all joint tiles, and h counts half-tile columns.
// Example: joints 10, j = 5, small_per_row 53 and edge 38 give n = 12, row 0, h = 25, and u from
// 475.5 / S to 494.5 / S, a 19-texel half.
tile_range bond_half_tile(const tile_layout& l, std::uint64_t joints, std::uint64_t j) {
    const std::uint64_t n = joints + j / 2;
    const std::uint64_t row = n / l.small_per_row;
    const std::uint64_t h = 2 * (n % l.small_per_row) + j % 2;
    const std::uint64_t e = l.small_tile_size;
    const auto half_edge = [&](std::uint64_t half_columns) {
        return (static_cast<float>(e * half_columns) * 0.5f + 0.5f) / static_cast<float>(l.atlas_size);
    };
    return {half_edge(h), half_edge(h + 1), atlas_coordinate(l.small_origin + e * row, l.atlas_size),
            atlas_coordinate(l.small_origin + e * (row + 1), l.atlas_size)};
}

namespace {

// v_high picks the end: atom quads pass one position twice, and bond quads stretch from the first
// end to the second. uv takes the tile corner and uvquad the whole tile.
void write_quad(impostor_vertex* out, const float (&position)[2][3], const color (&rgb)[2], float radius,
                const tile_range& tile, const float (&dir)[3]) {
    for (std::size_t k = 0; k < quad_corners.size(); ++k) {
        const quad_corner& q = quad_corners[k];
        const int end = q.v_high ? 1 : 0;  // bond quads: t = -1 at the first atom, +1 at the second
        impostor_vertex v;
        std::memcpy(v.position, position[end], sizeof v.position);
        v.st[0] = q.s;
        v.st[1] = q.t;
        v.color_radius[0] = rgb[end].r;
        v.color_radius[1] = rgb[end].g;
        v.color_radius[2] = rgb[end].b;
        v.color_radius[3] = radius;
        v.uv[0] = q.u_high ? tile.u_hi : tile.u_lo;
        v.uv[1] = q.v_high ? tile.v_hi : tile.v_lo;
        v.uvquad[0] = tile.u_lo;
        v.uvquad[1] = tile.u_hi;
        v.uvquad[2] = tile.v_lo;
        v.uvquad[3] = tile.v_hi;
        std::memcpy(v.dir, dir, sizeof v.dir);
        out[k] = v;  // one store per record into write-only mapped memory
    }
}

}  // namespace

// With no atoms, lo and hi stay at the origin and the zero diagonal falls to the default of 2
// below, which gives scale 1.
molecule_frame frame_of(const molecule& mol) {
    // Bounding box, refusing values that would poison every later step.
    vec3 lo{}, hi{};
    bool first = true;
    for (const auto& [serial, a] : mol.atoms) {
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z))
            throw std::domain_error("atom " + std::to_string(serial) + " has a coordinate that is not a finite number");
        if (first) {
            lo = hi = {a.x, a.y, a.z};
            first = false;
            continue;
        }
        lo = {std::min(lo.x, a.x), std::min(lo.y, a.y), std::min(lo.z, a.z)};
        hi = {std::max(hi.x, a.x), std::max(hi.y, a.y), std::max(hi.z, a.z)};
    }
    float diagonal = std::sqrt(dot_of_differences(hi, lo, hi, lo));
    // Coordinates were already checked as finite, so a non-finite value here comes from the
    // extent's arithmetic leaving float range.
    if (!std::isfinite(diagonal))
        throw std::domain_error("molecule is too large to show: its extent overflows single precision");
    // Catches a zero diagonal, and one so small that the reciprocal of its half overflows. With no
    // table radius at all, a diagonal of 2 gives scale 1.
    if (!std::isfinite(1.0f / (0.5f * diagonal))) {
        // All atoms (practically) at one point: size the view to the largest
        // sphere, so it fills the view like any molecule would.
        float largest = 0;
        for (const auto& entry : mol.atoms) largest = std::max(largest, element_radius(element_key(entry.second)));
        diagonal = largest > 0 ? 2 * largest : 2.0f;
    }
    // Halves first: the same value as (lo + hi) * 0.5 but without overflow.
    const vec3 centre{lo.x * 0.5f + hi.x * 0.5f, lo.y * 0.5f + hi.y * 0.5f, lo.z * 0.5f + hi.z * 0.5f};
    // Example: a diagonal of 20 gives scale 0.1 and puts the centre 10 + 3 = 13 units along z.
    return {centre, 1.0f / (0.5f * diagonal), {0, 0, 0.5f * diagonal + view_distance_margin}};
}

// Spheres take the full table radius, and balls take it shrunk: a table radius of 1.5 at scale 1
// gives 0.45. A joint showing only sticks takes the stick radius, so it matches its bonds. The
// name-radii mode keys the table by atom name.
float atom_radius(const atom& a, const geometry_settings& settings) {
    const std::uint8_t shown = shown_representations(a, settings.style);
    const impostor_kind kind = impostor_of(shown);
    if (kind == impostor_kind::none) return 0;
    if (kind == impostor_kind::joint && !(shown & atom_look::balls)) return stick_radius * settings.radius_scale;
    const std::string_view key = uses_name_radii(settings.color_mode) ? std::string_view(a.name) : element_key(a);
    const float radius = element_radius(key) * settings.radius_scale;
    return kind == impostor_kind::joint ? radius * bonded_atom_share : radius;
}

// Sticks win over balls when an atom shows both.
float bond_half_radius(const atom& a, const geometry_settings& settings) {
    const std::uint8_t shown = shown_representations(a, settings.style);
    if (shown & atom_look::sticks) return stick_radius * settings.radius_scale;
    if (shown & atom_look::balls) return ball_and_stick_bond_radius * settings.radius_scale;
    return 0;
}

// In a bonding style, bonds show if any atom shows sticks or balls, whether by its own choice or
// by the style's. In other styles, only atoms with a chosen look can bring bonds in.
bool shows_bonds(const molecule& mol, style s) {
    if (draws_bonds(s)) {
        // Following the style, unless every atom chose otherwise.
        for (const auto& entry : mol.atoms)
            if (shown_representations(entry.second, s) & (atom_look::sticks | atom_look::balls)) return true;
        return false;
    }
    for (const auto& entry : mol.atoms)
        if ((entry.second.look.representations & atom_look::chosen) &&
            (entry.second.look.representations & (atom_look::sticks | atom_look::balls)))
            return true;
    return false;
}

// Example: both ends sticks gives one whole cylinder. Sticks and balls (0.25 vs 0.2) give two
// halves, each listing its own atom first. One end showing nothing gives a single half. Neither
// end gives no entry, since r1 == r2 == 0 fails r1 > 0.
std::vector<drawn_bond> drawn_bonds(const molecule& mol, const std::vector<bond>& bonds,
                                    const geometry_settings& settings) {
    std::vector<drawn_bond> out;
    out.reserve(bonds.size());
    for (const bond& b : bonds) {
        const auto a1 = mol.atoms.find(b.first);
        const auto a2 = mol.atoms.find(b.second);
        if (a1 == mol.atoms.end() || a2 == mol.atoms.end()) {
            // Kept where its atom shows bonds (or the style draws them), so
            // the other bonds keep their tiles; it draws nothing.
            const auto present = a1 != mol.atoms.end() ? a1 : a2;
            const bool shown = present != mol.atoms.end() ? bond_half_radius(present->second, settings) > 0
                                                          : draws_bonds(settings.style);
            if (shown) out.push_back({b.first, b.second, false, 0});
            continue;
        }
        const float r1 = bond_half_radius(a1->second, settings);
        const float r2 = bond_half_radius(a2->second, settings);
        if (r1 > 0 && r1 == r2) {
            out.push_back({b.first, b.second, false, r1});
            continue;
        }
        if (r1 > 0) out.push_back({b.first, b.second, true, r1});
        if (r2 > 0) out.push_back({b.second, b.first, true, r2});
    }
    return out;
}

// Depends on the style alone and ignores per-atom choices; space filling gives 0.
float bond_radius(const geometry_settings& settings) {
    switch (settings.style) {
        case style::balls_and_sticks:
        case style::cartoon_and_ligands:
            return ball_and_stick_bond_radius * settings.radius_scale;
        case style::sticks:
            return stick_radius * settings.radius_scale;
        case style::space_filling:
            break;
    }
    return 0;
}

// Example: {1, 0.5, 0} gives 255 * 65536 + 128 * 256 = 16744448, since lround(127.5) is 128. The
// largest value, 16777215, is below 2^24, so the float holds it exactly.
float pack_color(const color& c) {
    const auto channel = [](float v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return static_cast<float>(channel(c.r) * 65536u + channel(c.g) * 256u + channel(c.b));
}

namespace {

// Helices share one colour and strands with bridges another. Turns, bends and unassigned residues
// fall through to the default.
color secondary_structure_color(ss_code code) {
    switch (code) {
        case ss_code::alpha_helix:
        case ss_code::helix_3_10:
        case ss_code::pi_helix: return {1.0f, 0.25f, 0.25f};
        case ss_code::strand:
        case ss_code::bridge: return {1.0f, 0.9f, 0.2f};
        case ss_code::turn:
        case ss_code::bend:
        case ss_code::none: break;
    }
    return {0.3f, 0.85f, 0.3f};
}

// Per atom (in their order) its residue's secondary structure: what the
// molecule states, else assigned over its atoms.
std::vector<ss_code> atom_secondary_structure(const molecule& mol) {
    // Residues are runs of atoms with one id; a run takes the code of the
    // backbone residue whose CA lies in it.
    std::vector<std::uint32_t> run_of(mol.atoms.size());
    // A new run starts when the chain, residue number, insertion code or model differs from the
    // previous atom. run_of is indexed by the atom's position in iteration order.
    std::uint32_t runs = 0, i = 0;
    const atom* previous = nullptr;
    for (const auto& entry : mol.atoms) {
        const atom& a = entry.second;
        if (previous && !(previous->chain == a.chain && previous->residue_number == a.residue_number &&
                          previous->insertion_code == a.insertion_code && previous->model == a.model))
            ++runs;
        run_of[i++] = runs;
        previous = &a;
    }
    // runs counts boundaries, so there are runs + 1 runs. A run that no backbone residue names
    // keeps none.
    std::vector<ss_code> run_code(runs + 1, ss_code::none);
    for (const backbone_residue& r : secondary_structure_of(mol.atoms, mol.secondary_structure, false))
        run_code[run_of[r.index[1]]] = r.code;
    std::vector<ss_code> out(mol.atoms.size());
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = run_code[run_of[k]];
    return out;
}

// The B-factors' range matters only when colouring by them.
color atom_color(const atom& a, color_mode mode, float lowest_b, float highest_b,
                 const std::vector<palette_colour>& palette, ss_code code) {
    // Rule values at or past palette_first clamp to it, and the excess indexes the palette.
    // Example: palette_first + 2 takes entry 2. An index past the palette's end falls through to
    // the colour mode.
    switch (static_cast<colour_rule>(std::min<std::uint8_t>(a.look.colour,
                                                             static_cast<std::uint8_t>(colour_rule::palette_first)))) {
        case colour_rule::element: return element_color(element_key(a));
        case colour_rule::chain: return chain_color(a.chain);
        case colour_rule::bfactor: return bfactor_color(a.b_factor, lowest_b, highest_b);
        case colour_rule::palette_first: {
            const std::size_t i = a.look.colour - static_cast<std::size_t>(colour_rule::palette_first);
            if (i < palette.size()) return {palette[i].r, palette[i].g, palette[i].b};
            break;
        }
        case colour_rule::colour_mode: break;
    }
    // Used for the colour_mode rule and for palette indices out of range.
    switch (mode) {
        case color_mode::chain:
            return chain_color(a.chain);
        case color_mode::name:
            return element_color(a.name);
        case color_mode::bfactor:
            return bfactor_color(a.b_factor, lowest_b, highest_b);
        case color_mode::secondary_structure:
            return secondary_structure_color(code);
        case color_mode::element:
            break;
    }
    return element_color(element_key(a));
}

}  // namespace

// One tile per sphere, one per joint, and one per two cylinders, matching tile_counts::tiles.
tile_counts tiles_needed(const molecule& mol, const std::vector<drawn_bond>& cylinders,
                         const geometry_settings& settings) {
    tile_counts counts;
    for (const auto& entry : mol.atoms) {
        const impostor_kind kind = impostor_of(shown_representations(entry.second, settings.style));
        if (kind == impostor_kind::sphere) ++counts.spheres;
        if (kind == impostor_kind::joint) ++counts.joints;
    }
    counts.bonds = cylinders.size();
    // A molecule shown by cartoons or surfaces alone still has its (empty)
    // quads: one tile keeps the layout's arithmetic whole.
    if (counts.tiles() == 0 && !mol.atoms.empty()) counts.spheres = 1;
    return counts;
}

impostor_geometry build_geometry(const molecule& mol, const geometry_settings& settings,
                                 const std::vector<bond>& bonds) {
    // What stands for each atom, and which cylinders the bonds give.
    impostor_geometry g;
    g.kinds.reserve(mol.atoms.size());
    for (const auto& entry : mol.atoms)
        g.kinds.push_back(impostor_of(shown_representations(entry.second, settings.style)));
    // Computed once and used both for the tile counts and for the bond quads, so every cylinder
    // has its tile slot.
    const std::vector<drawn_bond> cylinders = drawn_bonds(mol, bonds, settings);
    const tile_counts counts = tiles_needed(mol, cylinders, settings);
    const std::uint64_t atoms_n = mol.atoms.size();
    const std::uint64_t bonds_n = cylinders.size();
    // Checked before the layout or any vertex is allocated.
    if (atoms_n == 0) throw std::invalid_argument("molecule has no atoms");
    g.layout = make_tile_layout(counts, settings.atlas_size);
    const std::uint64_t quads = atoms_n + bonds_n;
    // Four vertices per quad, numbered by 32-bit indices.
    if (4 * quads > std::uint64_t{UINT32_MAX})
        throw std::length_error("molecule has " + std::to_string(quads) + " atoms and bonds; at most " +
                                std::to_string(UINT32_MAX / 4) + " can be drawn");
    g.frame = frame_of(mol);
    g.atom_count = static_cast<std::uint32_t>(atoms_n);
    g.bond_count = static_cast<std::uint32_t>(bonds_n);

    // The B-factor ramp spans the molecule drawn.
    float lowest_b = 0, highest_b = 0;
    // The range spans every atom, including atoms that draw nothing.
    if (!mol.atoms.empty()) {
        lowest_b = highest_b = mol.atoms.begin()->second.b_factor;
        for (const auto& entry : mol.atoms) {
            lowest_b = std::min(lowest_b, entry.second.b_factor);
            highest_b = std::max(highest_b, entry.second.b_factor);
        }
    }
    // Filled only when colouring by secondary structure; otherwise every lookup misses and none is
    // passed.
    std::unordered_map<std::uint32_t, ss_code> codes;  // by serial, when colouring by them
    if (settings.color_mode == color_mode::secondary_structure) {
        const std::vector<ss_code> per_atom = atom_secondary_structure(mol);
        std::size_t k = 0;
        // per_atom follows iteration order, so a running counter pairs each entry with its serial.
        for (const auto& entry : mol.atoms) codes.emplace(entry.first, per_atom[k++]);
    }
    const auto colour_of = [&](std::uint32_t serial, const atom& a) {
        const auto code = codes.find(serial);
        return atom_color(a, settings.color_mode, lowest_b, highest_b, mol.palette,
                          code == codes.end() ? ss_code::none : code->second);
    };

    const vec3 c = g.frame.centre;
    // Positions are stored relative to the box centre, keeping coordinates near the origin.
    const auto centred = [&c](const atom& a) { return vec3{a.x - c.x, a.y - c.y, a.z - c.z}; };
    g.vertices.resize(quads * quad_corners.size());
    impostor_vertex* out = g.vertices.data();
    constexpr float no_dir[3] = {0, 0, 0};
    constexpr tile_range no_tile{0, 0, 0, 0};
    g.atom_colors.reserve(atoms_n);
    // k numbers the atom quads. spheres and joints hand out tiles in the order tiles_needed
    // counted them. An atom with no impostor gets no_tile and a zero radius.
    std::uint64_t k = 0, spheres = 0, joints = 0;
    for (const auto& entry : mol.atoms) {
        const atom& a = entry.second;
        const vec3 p = centred(a);
        const color rgb = colour_of(entry.first, a);
        g.atom_colors.push_back(rgb);
        const impostor_kind kind = g.kinds[k];
        const tile_range tile = kind == impostor_kind::sphere  ? tile_of(g.layout, spheres++)
                                : kind == impostor_kind::joint ? small_tile_of(g.layout, joints++)
                                                               : no_tile;
        write_quad(out + 4 * k, {{p.x, p.y, p.z}, {p.x, p.y, p.z}}, {rgb, rgb}, atom_radius(a, settings), tile, no_dir);
        ++k;
    }
    g.bonds.reserve(bonds_n);
    for (std::uint64_t j = 0; j < bonds_n; ++j) {
        const drawn_bond& b = cylinders[j];
        // A half records its atom twice, which is how impostor_geometry::bonds marks it.
        g.bonds.push_back(b.half ? bond{b.first, b.first} : bond{b.first, b.second});
        // Indexed by counts.joints, so the bond tiles follow the joint tiles in the small region:
        // even j on the left half, odd j on the right.
        const tile_range tile = bond_half_tile(g.layout, counts.joints, j);
        impostor_vertex* quad = out + 4 * (atoms_n + j);
        const auto a1 = mol.atoms.find(b.first);
        const auto a2 = mol.atoms.find(b.second);
        // A bond to a missing atom still took a tile and a quad slot, so the later bonds keep
        // their positions.
        if (a1 == mol.atoms.end() || a2 == mol.atoms.end()) {
            // Degenerate: zero radius and length at the origin, so the slot draws nothing.
            write_quad(quad, {{0, 0, 0}, {0, 0, 0}}, {color{0, 0, 0}, color{0, 0, 0}}, 0.0f, tile, no_dir);
            continue;
        }
        const vec3 p1 = centred(a1->second);
        vec3 p2 = centred(a2->second);
        // Packed colours travel in color's r and g fields, which write_quad copies into
        // color_radius.
        const float first_colour = pack_color(colour_of(a1->first, a1->second));
        float second_colour = pack_color(colour_of(a2->first, a2->second));
        if (b.half) {
            // From the atom to the bond's middle, in the atom's colour.
            p2 = {p1.x * 0.5f + p2.x * 0.5f, p1.y * 0.5f + p2.y * 0.5f, p1.z * 0.5f + p2.z * 0.5f};
            second_colour = first_colour;
        }
        const float dir[3] = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
        // Each half in its atom's colour: both on every corner.
        const color packed{first_colour, second_colour, 0};
        write_quad(quad, {{p1.x, p1.y, p1.z}, {p2.x, p2.y, p2.z}}, {packed, packed}, b.radius, tile, dir);
    }

    // Each quad's vertices start at 4q. Example: quad 2 gives 8, 9, 10, 10, 9, 11.
    g.indices.resize(quads * quad_index_pattern.size());
    std::uint32_t* index = g.indices.data();
    for (std::uint64_t q = 0; q < quads; ++q) {
        const auto base = static_cast<std::uint32_t>(4 * q);
        for (std::uint32_t i : quad_index_pattern) *index++ = base + i;
    }
    return g;
}

}  // namespace kesp
