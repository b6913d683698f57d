#include "render/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include "molecule/tables.hpp"

namespace kesp {

std::uint64_t tile_count(std::uint64_t atom_count, std::uint64_t bond_count, bool with_bonds) {
    return atom_count + (with_bonds ? (bond_count + 1) / 2 : 0);
}

namespace {

// Tiles per edge of the square of tiles; single precision on purpose, the
// tile edges follow from this rounding.
float tile_columns(std::uint64_t tiles) { return std::ceil(std::sqrt(static_cast<float>(tiles))); }

}  // namespace

std::uint32_t grown_atlas_size(std::uint64_t tiles, std::uint32_t requested, std::uint32_t largest) {
    const double needed = static_cast<double>(tile_columns(tiles)) * min_tile_edge;
    if (needed <= std::max(requested, standard_atlas_size)) return requested;
    return std::max(requested, static_cast<std::uint32_t>(std::min<double>(needed, largest)));
}

tile_layout make_tile_layout(std::uint64_t atom_count, std::uint64_t bond_count, bool with_bonds,
                             std::uint32_t atlas_size) {
    if (atom_count == 0) throw std::invalid_argument("molecule has no atoms");
    if (atlas_size == 0) throw std::invalid_argument("atlas size is 0");
    tile_layout l;
    l.atlas_size = atlas_size;
    l.tiles = tile_count(atom_count, bond_count, with_bonds);
    const std::uint64_t texels = std::uint64_t{atlas_size} * atlas_size;
    const auto refuse = [&] {
        const std::string s = std::to_string(atlas_size);
        throw std::length_error("molecule has " + std::to_string(l.tiles) + " atlas tiles; the " + s + " x " + s +
                                " atlas holds at most " + std::to_string(texels));
    };
    if (l.tiles > texels) refuse();

    const float c = tile_columns(l.tiles);
    l.columns = static_cast<std::uint32_t>(c);
    l.tile_size = static_cast<std::uint32_t>(static_cast<float>(atlas_size) / c);
    if (l.tile_size == 0) refuse();
    if (with_bonds) {
        const auto smaller = static_cast<std::uint32_t>(static_cast<float>(l.tile_size) * bonded_tile_share);
        l.tile_size = std::max(smaller, std::min(l.tile_size, min_tile_edge));
    }
    l.per_row = atlas_size / l.tile_size;
    // Rounding of T near 2^24 could leave c a little short; never hand out
    // rows beyond the texture.
    if (l.rows() > atlas_size / l.tile_size) refuse();
    return l;
}

namespace {

float atlas_coordinate(std::uint64_t texels, std::uint32_t atlas_size) {
    return (static_cast<float>(texels) + 0.5f) / static_cast<float>(atlas_size);
}

}  // namespace

tile_range tile_of(const tile_layout& l, std::uint64_t n) {
    const std::uint64_t row = n / l.per_row;
    const std::uint64_t column = n % l.per_row;
    return {atlas_coordinate(l.tile_size * column, l.atlas_size),
            atlas_coordinate(l.tile_size * (column + 1), l.atlas_size),
            atlas_coordinate(l.tile_size * row, l.atlas_size),
            atlas_coordinate(l.tile_size * (row + 1), l.atlas_size)};
}

tile_range bond_half_tile(const tile_layout& l, std::uint64_t atom_count, std::uint64_t j) {
    const std::uint64_t n = atom_count + j / 2;
    const std::uint64_t row = n / l.per_row;
    const std::uint64_t h = 2 * (n % l.per_row) + j % 2;
    const auto half_edge = [&](std::uint64_t half_columns) {
        return (static_cast<float>(l.tile_size * half_columns) * 0.5f + 0.5f) / static_cast<float>(l.atlas_size);
    };
    return {half_edge(h), half_edge(h + 1), atlas_coordinate(l.tile_size * row, l.atlas_size),
            atlas_coordinate(l.tile_size * (row + 1), l.atlas_size)};
}

namespace {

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
    if (!std::isfinite(diagonal))
        throw std::domain_error("molecule is too large to show: its extent overflows single precision");
    if (!std::isfinite(1.0f / (0.5f * diagonal))) {
        // All atoms (practically) at one point: size the view to the largest
        // sphere, so it fills the view like any molecule would.
        float largest = 0;
        for (const auto& entry : mol.atoms) largest = std::max(largest, element_radius(element_key(entry.second)));
        diagonal = largest > 0 ? 2 * largest : 2.0f;
    }
    // Halves first: the same value as (lo + hi) * 0.5 but without overflow.
    const vec3 centre{lo.x * 0.5f + hi.x * 0.5f, lo.y * 0.5f + hi.y * 0.5f, lo.z * 0.5f + hi.z * 0.5f};
    return {centre, 1.0f / (0.5f * diagonal), {0, 0, 0.5f * diagonal + view_distance_margin}};
}

float atom_radius(const atom& a, const geometry_settings& settings) {
    if (settings.style == style::sticks) return stick_radius * settings.radius_scale;
    const std::string_view key = uses_name_radii(settings.color_mode) ? std::string_view(a.name) : element_key(a);
    const float radius = element_radius(key) * settings.radius_scale;
    return settings.style == style::balls_and_sticks ? radius * bonded_atom_share : radius;
}

float bond_radius(const geometry_settings& settings) {
    switch (settings.style) {
        case style::balls_and_sticks:
            return ball_and_stick_bond_radius * settings.radius_scale;
        case style::sticks:
            return stick_radius * settings.radius_scale;
        case style::space_filling:
            break;
    }
    return 0;
}

float pack_color(const color& c) {
    const auto channel = [](float v) {
        return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return static_cast<float>(channel(c.r) * 65536u + channel(c.g) * 256u + channel(c.b));
}

namespace {

// The B-factors' range matters only when colouring by them.
color atom_color(const atom& a, color_mode mode, float lowest_b, float highest_b) {
    switch (mode) {
        case color_mode::chain:
            return chain_color(a.chain);
        case color_mode::name:
            return element_color(a.name);
        case color_mode::bfactor:
            return bfactor_color(a.b_factor, lowest_b, highest_b);
        case color_mode::element:
            break;
    }
    return element_color(element_key(a));
}

}  // namespace

impostor_geometry build_geometry(const molecule& mol, const geometry_settings& settings,
                                 const std::vector<bond>& bonds) {
    const bool with_bonds = draws_bonds(settings.style);
    const std::uint64_t atoms_n = mol.atoms.size();
    const std::uint64_t bonds_n = with_bonds ? bonds.size() : 0;
    impostor_geometry g;
    g.layout = make_tile_layout(atoms_n, bonds_n, with_bonds, settings.atlas_size);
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
    if (settings.color_mode == color_mode::bfactor && !mol.atoms.empty()) {
        lowest_b = highest_b = mol.atoms.begin()->second.b_factor;
        for (const auto& entry : mol.atoms) {
            lowest_b = std::min(lowest_b, entry.second.b_factor);
            highest_b = std::max(highest_b, entry.second.b_factor);
        }
    }

    const vec3 c = g.frame.centre;
    const auto centred = [&c](const atom& a) { return vec3{a.x - c.x, a.y - c.y, a.z - c.z}; };
    g.vertices.resize(quads * quad_corners.size());
    impostor_vertex* out = g.vertices.data();
    constexpr float no_dir[3] = {0, 0, 0};
    std::uint64_t k = 0;
    for (const auto& entry : mol.atoms) {
        const atom& a = entry.second;
        const vec3 p = centred(a);
        const color rgb = atom_color(a, settings.color_mode, lowest_b, highest_b);
        write_quad(out + 4 * k, {{p.x, p.y, p.z}, {p.x, p.y, p.z}}, {rgb, rgb}, atom_radius(a, settings),
                   tile_of(g.layout, k), no_dir);
        ++k;
    }
    const float cylinder_radius = bond_radius(settings);
    for (std::uint64_t j = 0; j < bonds_n; ++j) {
        const bond& b = bonds[j];
        const tile_range tile = bond_half_tile(g.layout, atoms_n, j);
        impostor_vertex* quad = out + 4 * (atoms_n + j);
        const auto a1 = mol.atoms.find(b.first);
        const auto a2 = mol.atoms.find(b.second);
        if (a1 == mol.atoms.end() || a2 == mol.atoms.end()) {
            // Degenerate: zero radius and length at the origin, so the slot draws nothing.
            write_quad(quad, {{0, 0, 0}, {0, 0, 0}}, {color{0, 0, 0}, color{0, 0, 0}}, 0.0f, tile, no_dir);
            continue;
        }
        const vec3 p1 = centred(a1->second);
        const vec3 p2 = centred(a2->second);
        const float dir[3] = {p2.x - p1.x, p2.y - p1.y, p2.z - p1.z};
        // Each half in its atom's colour: both on every corner.
        const color packed{pack_color(atom_color(a1->second, settings.color_mode, lowest_b, highest_b)),
                           pack_color(atom_color(a2->second, settings.color_mode, lowest_b, highest_b)), 0};
        write_quad(quad, {{p1.x, p1.y, p1.z}, {p2.x, p2.y, p2.z}}, {packed, packed}, cylinder_radius, tile, dir);
    }

    g.indices.resize(quads * quad_index_pattern.size());
    std::uint32_t* index = g.indices.data();
    for (std::uint64_t q = 0; q < quads; ++q) {
        const auto base = static_cast<std::uint32_t>(4 * q);
        for (std::uint32_t i : quad_index_pattern) *index++ = base + i;
    }
    return g;
}

}  // namespace kesp
