#pragma once
// Molecular surfaces of a set of atoms: the solvent-excluded surface (the
// molecular surface) and the solvent-accessible surface, as a triangle mesh.
// Plain C++, no GL: the builder runs on threads of its own and can be asked
// to stop, so a viewer can build on a worker thread.
//
// Both come from a signed field on a grid of lattice points, negative
// inside. The accessible surface's field is the distance to the nearest
// atom's sphere grown by the probe radius. The excluded surface is that
// sphere union's level set moved inward by the probe radius: each lattice
// point inside takes the exact distance to the union's boundary, seeded from
// exact boundary points (on a sphere, on the circle where two spheres meet,
// or at a point where three do) beside the boundary and carried inward by
// two sweeps; where the seed's sphere or circle holds a nearer boundary point
// that point is taken. The mesher is marching cubes with one rule for
// ambiguous faces (cube_table.hpp), so the mesh is closed; on the accessible
// surface a vertex on each crease where spheres meet keeps the crease.

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "math/math.hpp"
#include "mesh/surface_kind.hpp"
#include "mesh/triangle_mesh.hpp"
#include "molecule/molecule.hpp"

namespace kesp {

struct surface_atom {
    vec3 position;  // angstrom
    float radius;   // van der Waals radius, angstrom
};

// Bondi's van der Waals radius of an element given as the tables key it
// (element_key: " C  ", "FE  "); 1.80 for any element not listed.
float bondi_radius(std::string_view element_key);

// The atoms of a molecule in its map's order (the order of its serials), so
// that a mesh's atom index is an atom's place in that order; radii by
// element (element_key).
std::vector<surface_atom> surface_atoms(const molecule& mol);

// Up to this many atoms the grid is 0.5 angstrom; above it the spacing
// grows with the square root of the count, so that the lattice points near
// the surface, and with them the time, memory and triangles, stay those of
// this many atoms at 0.5 angstrom.
inline constexpr std::size_t fine_grid_atom_limit = 60000;
inline constexpr float fine_grid_spacing = 0.5f;
float grid_spacing_for(std::size_t atom_count);

struct surface_parameters {
    surface_kind kind = surface_kind::excluded;
    float probe_radius = default_probe_radius;  // 0 to max_probe_radius
    float spacing = 0;    // angstrom; 0 takes grid_spacing_for(the atom count)
    unsigned threads = 0; // 0 takes every core
};

// Hooks for a builder on a worker thread. `progress` gets the fraction done,
// rising from 0 to 1, from the builder's threads, one call at a time; keep it
// short (post it to the interface's thread). `cancel` is read between pieces
// of work: a chunk of 64^3 lattice points, some tens of milliseconds of one
// core at 0.5 angstrom. build_surface works on the calling thread and on
// `threads` - 1 threads of its own, and returns when all are done.
struct surface_control {
    std::function<void(float)> progress;
    const std::atomic<bool>* cancel = nullptr;
};

// The surface's mesh: closed, wound counter-clockwise from outside, normals
// from the field's gradient, each vertex with its nearest atom (by distance
// to its van der Waals sphere) and the second nearest, blended across the
// boundary between them over one grid spacing (the accessible surface's
// vertices on the creases where spheres meet take two of those atoms half
// and half). Atom indices are places in `atoms`. Several molecules far apart give one mesh of several pieces;
// cavities inside, where the probe fits, have surfaces of their own. No
// atoms give an empty mesh. Returns nothing when cancelled. Throws
// std::invalid_argument for a coordinate or radius that is not finite, a
// radius outside (0, 10], a probe or spacing out of range, or atoms
// spread over more than max_surface_span; std::bad_alloc when memory runs
// out, std::length_error past 2^31 vertices.
inline constexpr double max_surface_span = 100000;  // angstrom along an axis
std::optional<triangle_mesh> build_surface(std::span<const surface_atom> atoms, const surface_parameters& parameters,
                                           const surface_control& control = {});

}  // namespace kesp
