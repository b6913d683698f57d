#pragma once
// The atoms the user has picked, in the order picked, and what they tell:
// their labels and, for two, three or four of them, a distance, angle or
// dihedral.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "query/measurement.hpp"
#include "molecule/molecule.hpp"

namespace kesp {

class atom_selection {
public:
    // A plain click: this atom alone.
    void select_only(std::uint32_t serial);
    // Ctrl+click: the atom is added, or taken out when it was selected.
    void toggle(std::uint32_t serial);
    void clear() { picked.clear(); }
    // Drops the atoms `mol` does not hold (hidden ones, say); true when any went.
    bool keep_present(const molecule& mol);

    const std::vector<std::uint32_t>& serials() const { return picked; }
    bool empty() const { return picked.empty(); }

private:
    std::vector<std::uint32_t> picked;
};

// The atoms of a molecule by their place in its order, which is the order
// the renderer draws and picks them in.
class atom_order {
public:
    atom_order() = default;
    explicit atom_order(const molecule& mol);
    std::uint32_t serial(std::uint32_t index) const { return serials[index]; }
    std::optional<std::uint32_t> index(std::uint32_t serial) const;
    std::size_t size() const { return serials.size(); }

private:
    std::vector<std::uint32_t> serials;  // ascending, as the map keeps them
};

// The same residue: chain, residue name, number, insertion code and model.
bool same_residue(const atom& a, const atom& b);

struct selection_report {
    std::vector<std::string> labels;  // one per atom, in the order picked
    measurement value;                // of two to four atoms
};

// Labels from `mol`, which holds every selected atom.
selection_report describe(const atom_selection& selection, const molecule& mol, bool with_models = false);

// One line for the status bar: the atom's label; "distance 2.87 Å: LABEL –
// LABEL"; "5 atoms selected"; empty for none.
std::string status_text(const selection_report& report);
// What Edit > Copy puts on the clipboard: the labels, one a line, then the
// measurement's line.
std::string copy_text(const selection_report& report);

}  // namespace kesp
