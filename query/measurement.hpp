#pragma once
// Distances, angles and dihedrals between atoms, and how they are written.

#include <optional>
#include <string>
#include <vector>

#include "math/math.hpp"

namespace kesp {

enum class measurement_kind { none, distance, angle, dihedral };

struct measurement {
    measurement_kind kind = measurement_kind::none;
    // Angstrom for a distance, degrees (-180..180 for a dihedral) otherwise;
    // empty when undefined: an angle at an atom that coincides with a
    // neighbour, a dihedral whose first three or last three atoms lie on a
    // line.
    std::optional<double> value;
};

// Two points: their distance; three: the angle at the middle one; four:
// the dihedral about the middle two. Any other count measures nothing.
measurement measure(const std::vector<vec3>& points);

// "distance 2.87 Å", "angle 109.5°", "dihedral -60.2°", "dihedral
// undefined: three of its atoms lie on a line"; empty for none.
std::string measurement_text(const measurement& m);
// The value alone, for a label in the view: "2.87 Å", "109.5°", "undefined".
std::string measurement_value_text(const measurement& m);

}  // namespace kesp
