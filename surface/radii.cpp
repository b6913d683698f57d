/*
 * Turns a molecule's atoms into sphere centres and radii: each atom's element key is looked up in
 * a fixed radius table, with one fallback radius for unlisted keys.
 */
#include <array>

#include "molecule/tables.hpp"
#include "surface/molecular_surface.hpp"

namespace kesp {

namespace {

// Bondi (1964), with the metals PyMOL and FreeSASA give.
constexpr std::array<radius_row, 17> bondi_radii{{
    {" H  ", 1.20f}, {" C  ", 1.70f}, {" N  ", 1.55f}, {" O  ", 1.52f}, {" F  ", 1.47f}, {" P  ", 1.80f},
    {" S  ", 1.80f}, {"CL  ", 1.75f}, {"BR  ", 1.85f}, {" I  ", 1.98f}, {"SE  ", 1.90f}, {"NA  ", 2.27f},
    {"MG  ", 1.73f}, {" K  ", 2.75f}, {"ZN  ", 1.39f}, {"CU  ", 1.40f}, {"NI  ", 1.63f},
}};
constexpr float other_element_radius = 1.80f;

}  // namespace

float bondi_radius(std::string_view element_key) {
    // A linear scan over the 17 rows with exact string comparison, so the key's padding must
    // match, e.g. " C  ", not "C".
    for (const radius_row& row : bondi_radii)
        if (row.key == element_key) return row.radius;
    return other_element_radius;
}

std::vector<surface_atom> surface_atoms(const molecule& mol) {
    std::vector<surface_atom> out;
    out.reserve(mol.atoms.size());
    // Appended in the map's iteration order, so each atom's index here is its place in that order.
    for (const auto& [serial, a] : mol.atoms) out.push_back({{a.x, a.y, a.z}, bondi_radius(element_key(a))});
    return out;
}

}  // namespace kesp
