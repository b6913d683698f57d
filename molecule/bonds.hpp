#pragma once
// The bonds the stick styles draw: the CONECT bonds plus the pairs of atoms
// close enough to be covalently bonded, by the covalent radii of their
// elements. Plain C++.

#include <array>
#include <string_view>
#include <vector>

#include "molecule/molecule.hpp"

namespace kesp {

struct covalent_radius_row {
    std::string_view key;  // the element as the tables write their keys: " C  ", "FE  "
    float radius;          // angstrom
};

// Cordero et al. 2008, low-spin values for Mn, Fe and Co. Elements not listed
// bond only through CONECT records.
inline constexpr std::array<covalent_radius_row, 50> covalent_radii{{
    {" H  ", 0.31f}, {"HE  ", 0.28f}, {"LI  ", 1.28f}, {"BE  ", 0.96f}, {" B  ", 0.84f}, {" C  ", 0.76f},
    {" N  ", 0.71f}, {" O  ", 0.66f}, {" F  ", 0.57f}, {"NE  ", 0.58f}, {"NA  ", 1.66f}, {"MG  ", 1.41f},
    {"AL  ", 1.21f}, {"SI  ", 1.11f}, {" P  ", 1.07f}, {" S  ", 1.05f}, {"CL  ", 1.02f}, {"AR  ", 1.06f},
    {" K  ", 2.03f}, {"CA  ", 1.76f}, {"MN  ", 1.39f}, {"FE  ", 1.32f}, {"CO  ", 1.26f}, {"NI  ", 1.24f},
    {"CU  ", 1.32f}, {"ZN  ", 1.22f}, {"GA  ", 1.22f}, {"GE  ", 1.20f}, {"AS  ", 1.19f}, {"SE  ", 1.20f},
    {"BR  ", 1.20f}, {"KR  ", 1.16f}, {"RB  ", 2.20f}, {"SR  ", 1.95f}, {"MO  ", 1.54f}, {"RU  ", 1.46f},
    {"RH  ", 1.42f}, {"PD  ", 1.39f}, {"AG  ", 1.45f}, {"CD  ", 1.44f}, {"SN  ", 1.39f}, {" I  ", 1.39f},
    {"XE  ", 1.40f}, {"CS  ", 2.44f}, {"BA  ", 2.15f}, {" W  ", 1.62f}, {"PT  ", 1.36f}, {"AU  ", 1.36f},
    {"HG  ", 1.32f}, {"PB  ", 1.46f},
}};
static_assert(covalent_radii.size() == 50);

// Two atoms at least this far apart and at most r1 + r2 + bond_tolerance
// (their covalent radii) are bonded.
inline constexpr float shortest_bond = 0.4f;
inline constexpr float bond_tolerance = 0.45f;

// The covalent radius of an element key; 0 when the table has none.
float covalent_radius(std::string_view element_key);

// Every CONECT bond whose two (different) atoms exist, and every pair of
// atoms whose distance the rule above allows, unless their alternate
// locations are two different non-blank ones; atoms whose element (as the
// "by element symbol" colours tell it) has no covalent radius, or whose
// coordinates are not finite numbers, bond only through CONECT. Each pair
// once, the smaller serial first, in ascending order. Linear in the atom
// count: neighbours are found on a grid.
std::vector<bond> find_bonds(const molecule& mol);

}  // namespace kesp
