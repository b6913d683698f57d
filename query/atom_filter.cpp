/*
 * Decides which atoms of a molecule are shown, and reads and writes that choice both as
 * command-line options and as `set` commands. atom_filter::shows tests an atom against the three
 * group flags and the set of hidden chains; shown_atoms uses it to copy a molecule, keeping only
 * the atoms that pass while the bonds, palette and secondary structure are copied whole.
 * chain_list and hide_groups parse the command-line forms. set_filter_setting parses the `set`
 * form, and chains_setting_value writes that form so that setting it again restores the same
 * chains. The text helpers build one-line messages for the user.
 */
#include "query/atom_filter.hpp"

#include <algorithm>
#include <stdexcept>

#include "molecule/read_report.hpp"
#include "molecule/tables.hpp"
#include "query/typed_text.hpp"

namespace kesp {

bool is_hydrogen(const atom& a) { return element_key(a) == " H  "; }

// Waters are HETATM records too. Leaving them out keeps the hetero flag and the water flag
// independent of each other.
bool is_hetero_group(const atom& a) { return a.hetero && !is_water(a); }

// The group flags are checked first. With no hidden chains every remaining atom passes. The
// std::less<> set looks up the chain's view without building a string.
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
    // When nothing is hidden the whole atom map is copied, with no per-atom test.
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
    // The std::set sorts and removes duplicates: atoms in chains B, A, B give {"A", "B"}.
    for (const auto& entry : mol.atoms) chains.insert(std::string(entry.second.chain.view()));
    return {chains.begin(), chains.end()};
}

std::vector<std::string> chain_list(std::string_view list, const std::vector<std::string>& chains) {
    const auto known = [&chains](std::string_view name) {
        return std::find(chains.begin(), chains.end(), name) != chains.end();
    };
    std::vector<std::string> names;
    // Only a single comma-free name of two or more characters that is not itself a chain is ever a
    // candidate for splitting.
    if (list.find(',') == std::string_view::npos && list.size() > 1 && !known(list)) {
        // Character by character where that names chains, or where every
        // chain has one character (then the refusal names the letter
        // missing); otherwise the unknown name is refused whole.
        const bool letters_known =
            std::all_of(list.begin(), list.end(), [&](char c) { return known(std::string_view(&c, 1)); });
        const bool short_names =
            std::all_of(chains.begin(), chains.end(), [](const std::string& c) { return c.size() == 1; });
        // With chains {A, B, C}, "AB" gives A and B. With chains {A, B}, "AX" gives A and X, so
        // the caller's refusal names X. With chains {A, AB1}, "XY" stays whole.
        if (letters_known || short_names) {
            for (const char c : list) names.emplace_back(1, c);
            return names;
        }
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = list.find(',', start);
        // A length of npos takes the rest of the list for the last name.
        std::string_view name = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
        // The emptiness check comes before trimming, so "A,,B" throws while "A, ,B" names the
        // blank chain.
        if (name.empty()) throw std::invalid_argument("an empty chain name in '" + std::string(list) + "'");
        const std::size_t first = name.find_first_not_of(' ');
        // A name made only of blanks is cut to a single blank, so "   " becomes " ".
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
        // Words must match exactly, case and blanks included: "water, hydrogens" fails on "
        // hydrogens".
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

// The three group settings come in table order, then the chains setting.
std::vector<std::string> filter_setting_names() {
    std::vector<std::string> names;
    for (const filter_group_setting& g : filter_group_settings) names.emplace_back(g.name);
    names.emplace_back(chains_setting);
    return names;
}

bool is_filter_setting(std::string_view name) {
    return std::any_of(filter_group_settings.begin(), filter_group_settings.end(),
                       [&](const filter_group_setting& g) { return typed_text::same_ignoring_case(g.name, name); }) ||
           typed_text::same_ignoring_case(chains_setting, name);
}

namespace {

using typed_text::same_ignoring_case;
using typed_text::without_spaces;

bool is_blank_chain(std::string_view chain) { return without_spaces(chain).empty(); }

}  // namespace

void set_filter_setting(atom_filter& filter, std::string_view name, std::string_view value,
                        const std::vector<std::string>& chains) {
    const std::string_view word = without_spaces(value);
    for (const filter_group_setting& g : filter_group_settings) {
        if (!same_ignoring_case(g.name, name)) continue;
        // "on" and "off" speak of the group being visible, so "on" clears the hidden flag.
        if (same_ignoring_case(word, "shown") || same_ignoring_case(word, "on"))
            filter.*g.hidden = false;
        else if (same_ignoring_case(word, "hidden") || same_ignoring_case(word, "off"))
            filter.*g.hidden = true;
        else
            throw std::invalid_argument(std::string(g.name) + " takes shown or hidden, not '" + std::string(value) +
                                        "'");
        return;
    }
    if (!same_ignoring_case(chains_setting, name))
        throw std::invalid_argument("no setting is named " + std::string(name));
    // The words first: a chain named "all" is written as it is spelt.
    std::set<std::string, std::less<>> hidden(chains.begin(), chains.end());
    if (same_ignoring_case(word, "all")) {
        hidden.clear();
    } else if (!same_ignoring_case(word, "none")) {
        std::size_t start = 0;
        for (;;) {
            const std::size_t plus = word.find('+', start);
            const std::string_view piece =
                without_spaces(word.substr(start, plus == std::string_view::npos ? plus : plus - start));
            if (piece.empty()) throw std::invalid_argument("an empty chain name in '" + std::string(word) + "'");
            const auto known = std::find_if(chains.begin(), chains.end(), [&](const std::string& c) {
                // "''" matches any chain identifier that is blank, whatever its exact blanks.
                return piece == "''" ? is_blank_chain(c) : c == piece;
            });
            if (known == chains.end()) throw std::invalid_argument(no_chain_text("the file", piece, chains));
            // The file's own identifier is erased, not the typed piece, so "''" removes the real
            // blank name.
            hidden.erase(*known);
            if (plus == std::string_view::npos) break;
            start = plus + 1;
        }
    }
    // The filter is changed only after every piece has been checked, so a bad chain name leaves it
    // as it was.
    filter.hidden_chains = std::move(hidden);
}

std::string chains_setting_value(const atom_filter& filter, const std::vector<std::string>& chains) {
    std::string shown;
    std::size_t count = 0;
    for (const std::string& c : chains) {
        if (filter.hidden_chains.count(c) != 0) continue;
        // Shown chains are joined with '+' in the order of `chains`: chains A, B, C with B hidden
        // give "A+C".
        shown += (count++ == 0 ? "" : "+") + (is_blank_chain(c) ? std::string("''") : c);
    }
    // When every chain is shown the value is "all". An empty chain list also gives "all", since
    // both counts are 0.
    if (count == chains.size()) return "all";
    return count == 0 ? "none" : shown;
}

// The group flags carry over. The chain names belonged to the earlier file, so they are dropped.
atom_filter filter_for_new_file(const atom_filter& before) {
    atom_filter next = before;
    next.hidden_chains.clear();
    return next;
}

std::string no_chain_text(std::string_view file, std::string_view id, const std::vector<std::string>& chains) {
    std::string listed;
    // Chains A and B give "'A', 'B'". The singular or plural wording below follows the count.
    for (const std::string& c : chains) listed += (listed.empty() ? "'" : ", '") + c + "'";
    return std::string(file) + " has no chain '" + std::string(id) +
           (chains.size() == 1 ? "'; its chain is " : "'; its chains are ") + listed;
}

std::string nothing_shown_text(std::size_t hidden) {
    // "atom" or "atoms" is chosen from the count: 1 → "1 atom hidden".
    return "nothing shown: " + with_thousands(hidden) + (hidden == 1 ? " atom hidden" : " atoms hidden");
}

}  // namespace kesp
