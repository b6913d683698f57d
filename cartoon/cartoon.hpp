#pragma once
// The cartoon of a model: a smooth curve through the alpha carbons (the
// phosphorus atoms of nucleic acids), a round tube along coils, a flat
// ribbon along helices and strands, an arrowhead at each strand's end, as
// one triangle mesh. Plain C++, no GL.

#include <cstdint>
#include <map>
#include <vector>

#include "mesh/triangle_mesh.hpp"
#include "molecule/molecule.hpp"
#include "molecule/secondary_structure.hpp"

namespace kesp {

// Sizes in angstrom; widths and thicknesses are whole, not half.
struct cartoon_parameters {
    float coil_radius = 0.3f;
    float helix_width = 2.4f;
    float helix_thickness = 0.5f;
    float strand_width = 2.2f;
    float strand_thickness = 0.5f;
    float arrow_width = 3.6f;  // the arrowhead's base
    float nucleic_radius = 0.8f;
    // Rings along the curve per residue (even, at least 2). Eight rings of
    // 16 vertices keep a vertex within about 0.5 A of the next along a
    // helix's ribbon and across it, so ambient occlusion sampled per vertex
    // shades a groove without facets at the default view.
    int samples_per_residue = 8;
};

// Vertices around the curve: the ribbon's rounded rectangle and the
// tube's circle alike, so one morphs into the other.
inline constexpr int cartoon_profile_points = 16;

// The cartoon of `atoms` (one model, in serial order; the mesh's atom
// indices are places in this order):
// - amino-acid residues with an atom named CA (not calcium), nucleotides
//   with an atom named P (and C4', O3' or O5', or a nucleotide's name);
//   consecutive ones of one chain within 4.5 A (CA) or 8 A (P) make one
//   piece of curve, so chains, breaks and models are separate pieces;
// - `secondary_structure` (from secondary_structure_of on the same atoms)
//   gives each residue's code by its CA: helices (H, G, I) are ribbons, E
//   a ribbon with an arrowhead at its last residue, the rest a tube; the
//   ribbons lie across the peptide planes (their C=O directions, flips
//   removed), so a helix's ribbon faces out and a strand's lies in its sheet;
// - a residue is drawn when `drawn` (one flag per atom; empty: all) holds
//   for its CA or P; it owns the curve from halfway to the residue before
//   to halfway to the next (from its own atom at a chain's end); every
//   piece of drawn residues is closed, capped at both ends;
// - each vertex names the residue's CA (P) as atoms[0] and the neighbour
//   it lies towards as atoms[1], blended by the share of the way to it
//   (0 at the residue's own atom, 0.5 halfway), so colours run smoothly
//   along the chain and every triangle names its residue.
triangle_mesh build_cartoon(const std::map<std::uint32_t, atom>& atoms,
                            const std::vector<backbone_residue>& secondary_structure,
                            const std::vector<bool>& drawn = {}, const cartoon_parameters& parameters = {});

}  // namespace kesp
