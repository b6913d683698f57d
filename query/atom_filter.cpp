#include "query/atom_filter.hpp"

#include <stdexcept>

#include "molecule/read_report.hpp"
#include "molecule/tables.hpp"

namespace kesp {

bool is_water(const atom& a) { return a.residue == "HOH" || a.residue == "WAT" || a.residue == "DOD"; }

bool is_hydrogen(const atom& a) { return element_key(a) == " H  "; }

bool is_hetero_group(const atom& a) { return a.hetero && !is_water(a); }

bool atom_filter::shows(const atom& a) const {
    if (hide_waters && is_water(a)) return false;
    if (hide_hydrogens && is_hydrogen(a)) return false;
    if (hide_hetero && is_hetero_group(a)) return false;
    return hidden_chains.empty() || hidden_chains.count(a.chain.view()) == 0;
}

molecule shown_atoms(const molecule& mol, const atom_filter& filter) {
    molecule shown;
    shown.bonds = mol.bonds;
    if (filter.hides_nothing()) {
        shown.atoms = mol.atoms;
        return shown;
    }
    // Serials ascend in both maps: each insertion goes at the end.
    for (const auto& [serial, a] : mol.atoms)
        if (filter.shows(a)) shown.atoms.emplace_hint(shown.atoms.end(), serial, a);
    return shown;
}

std::vector<std::string> chains_of(const molecule& mol) {
    std::set<std::string> chains;
    for (const auto& entry : mol.atoms) chains.insert(std::string(entry.second.chain.view()));
    return {chains.begin(), chains.end()};
}

void hide_groups(atom_filter& filter, std::string_view words) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = words.find(',', start);
        const std::string_view word = words.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (word == "water") {
            filter.hide_waters = true;
        } else if (word == "hydrogens") {
            filter.hide_hydrogens = true;
        } else if (word == "hetero") {
            filter.hide_hetero = true;
        } else {
            throw std::invalid_argument("'" + std::string(word) + "' is none of " + std::string(hide_group_names));
        }
        if (comma == std::string_view::npos) return;
        start = comma + 1;
    }
}

std::string nothing_shown_text(std::size_t hidden) {
    return "nothing shown: " + with_thousands(hidden) + (hidden == 1 ? " atom hidden" : " atoms hidden");
}

}  // namespace kesp
