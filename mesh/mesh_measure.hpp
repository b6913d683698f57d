#pragma once
// What a closed triangle mesh measures: its area, the volume it encloses and
// whether it is closed at all. Sums are taken in double precision, so large
// meshes keep their figures.

#include <cstddef>
#include <vector>

#include "mesh/triangle_mesh.hpp"

namespace kesp {

// Square angstrom for a mesh in angstrom.
double mesh_area(const triangle_mesh& mesh);

// The signed volume by the divergence theorem: positive for a closed mesh
// wound counter-clockwise seen from outside, as triangle_mesh asks.
// Meaningless for an open mesh.
double enclosed_volume(const triangle_mesh& mesh);

// A connected part of a mesh (triangles joined through shared vertices).
// A closed part wound outward encloses a positive volume; the wall of a
// cavity inside another part, wound towards the cavity, a negative one.
struct mesh_part {
    std::size_t triangles = 0;
    double area = 0;
    double volume = 0;
};
std::vector<mesh_part> mesh_parts(const triangle_mesh& mesh);

// Edges counted as undirected pairs of vertex indices.
struct edge_report {
    std::size_t edges = 0;
    std::size_t open = 0;          // used by one triangle only
    std::size_t overshared = 0;    // used by three or more triangles
    std::size_t misoriented = 0;   // shared by two triangles running it the same way
    std::size_t bad_triangles = 0; // an index out of range, or a vertex twice
    bool closed() const { return open == 0 && overshared == 0 && misoriented == 0 && bad_triangles == 0; }
};

// Watertight with consistent winding when closed(): every edge is run by
// exactly two triangles, once in each direction.
edge_report check_edges(const triangle_mesh& mesh);

}  // namespace kesp
