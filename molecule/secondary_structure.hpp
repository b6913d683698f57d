#pragma once
// Secondary structure of a model's amino-acid residues: the ranges the file
// states, or the assignment from backbone hydrogen bonds by Kabsch and
// Sander (1983), with the rules of the reference DSSP program.

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "molecule/molecule.hpp"

namespace kesp {

// An amino-acid residue with a whole backbone.
struct backbone_residue {
    residue_id id;
    decltype(atom::residue) name;
    // N, CA, C and O: their indices among the atoms handed in (in their
    // order) and their positions. Of atoms with one name (alternate
    // locations) the first.
    std::array<std::uint32_t, 4> index{};
    std::array<std::array<float, 3>, 4> position{};
    // The residue before it in the list is not bonded to it: the first of
    // the list, another chain, a residue without a whole backbone between
    // them, or a C to N distance over 2.5 A.
    bool segment_start = true;
    ss_code code = ss_code::none;
};

// Which of `index` and `position`.
enum backbone_atom : std::size_t { backbone_n, backbone_ca, backbone_c, backbone_o };

// The residues of `atoms` (a model's, in serial order) that have atoms named
// N, CA, C and O, from ATOM and HETATM records alike, in their order. A
// residue is a run of atoms with one chain, number and insertion code;
// codes are none.
std::vector<backbone_residue> backbone_residues(const std::map<std::uint32_t, atom>& atoms);

// Codes from backbone hydrogen bonds, E = 0.084 * 332 * (1/rON + 1/rCH -
// 1/rOH - 1/rCN) kcal/mol, a bond below -0.5 (each N-H and C=O keeps its two
// best), the amide H 1 A from N along the previous residue's O to C
// (none for proline or a segment's first residue); only residues whose CA
// atoms lie within 9 A are paired, through a grid, so the time grows with
// the residue count.
// - H, G, I: two consecutive n-turns (n = 4, 3, 5) make a minimal helix;
//   as the reference program does, pi-helices take residues from alpha
//   helices, and alpha helices from strands.
// - E, B: bridges (parallel or antiparallel) joined into ladders, with
//   bulges; a ladder of one bridge is B.
// - T: inside an n-turn; S: a bend (CA(i-2), CA(i), CA(i+2) over 70 degrees).
// Other residues are '-'. Segments (segment_start) are not paired across.
void assign_secondary_structure(std::vector<backbone_residue>& residues);

// Codes from the file's ranges: a range covers the residues of its chain
// from its first to its last residue in list order, or, when one of them
// is not in the list, those numbered between them (number, then insertion
// code). Where ranges overlap the code first in H B E G I T S wins;
// residues outside every range are '-'.
void apply_secondary_structure(std::vector<backbone_residue>& residues, const std::vector<ss_range>& ranges);

// What a model shows: the file's ranges where it states any and `assign` is
// false, the assignment otherwise.
std::vector<backbone_residue> secondary_structure_of(const std::map<std::uint32_t, atom>& atoms,
                                                     const std::vector<ss_range>& ranges, bool assign = false);

// Pairs (i, j), i < j, of points within `reach` of each other, ordered by i
// and then j: through a grid of cells `reach` wide, so the time grows with
// the number of points and pairs.
std::vector<std::pair<std::uint32_t, std::uint32_t>> close_pairs(const std::vector<std::array<float, 3>>& points,
                                                                 float reach);

// The three classes comparisons use: helix (H, G, I), strand (E, B), other.
enum class ss_class { helix, strand, other };
ss_class class_of(ss_code code);

}  // namespace kesp
