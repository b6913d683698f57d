#include "query/atom_filter.hpp"

#include <algorithm>
#include <stdexcept>

#include "molecule/read_report.hpp"
#include "molecule/tables.hpp"

namespace kesp {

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
    shown.palette = mol.palette;
    shown.secondary_structure = mol.secondary_structure;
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

std::vector<std::string> chain_list(std::string_view list, const std::vector<std::string>& chains) {
    const auto known = [&chains](std::string_view name) {
        return std::find(chains.begin(), chains.end(), name) != chains.end();
    };
    std::vector<std::string> names;
    if (list.find(',') == std::string_view::npos && list.size() > 1 && !known(list)) {
        // Character by character where that names chains, or where every
        // chain has one character (then the refusal names the letter
        // missing); otherwise the unknown name is refused whole.
        const bool letters_known =
            std::all_of(list.begin(), list.end(), [&](char c) { return known(std::string_view(&c, 1)); });
        const bool short_names =
            std::all_of(chains.begin(), chains.end(), [](const std::string& c) { return c.size() == 1; });
        if (letters_known || short_names) {
            for (const char c : list) names.emplace_back(1, c);
            return names;
        }
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        std::string_view name = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
        if (name.empty()) throw std::invalid_argument("an empty chain name in '" + std::string(list) + "'");
        const std::size_t first = name.find_first_not_of(' ');
        if (first != std::string_view::npos) name = name.substr(first, name.find_last_not_of(' ') - first + 1);
        else name = name.substr(0, 1);
        names.emplace_back(name);
        if (comma == std::string_view::npos) return names;
        start = comma + 1;
    }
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
