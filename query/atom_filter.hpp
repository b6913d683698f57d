#pragma once
// Which atoms are shown: waters, hydrogens and hetero groups can be hidden,
// and chains kept or hidden one by one. The molecule of what is shown is
// the file's molecule without the hidden atoms' records, so it draws and
// bakes exactly as a file without them would.

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "molecule/molecule.hpp"

namespace kesp {

// is_water is molecule.hpp's.
// Hydrogen and deuterium, by the atom's element (see element_key).
bool is_hydrogen(const atom& a);
// HETATM records other than water.
bool is_hetero_group(const atom& a);

struct atom_filter {
    bool hide_waters = false;
    bool hide_hydrogens = false;
    bool hide_hetero = false;
    std::set<std::string, std::less<>> hidden_chains;

    bool hides_nothing() const { return !hide_waters && !hide_hydrogens && !hide_hetero && hidden_chains.empty(); }
    bool shows(const atom& a) const;
    friend bool operator==(const atom_filter&, const atom_filter&) = default;
};

// The atoms the filter shows, with their serials; the bonds as the file
// lists them (a bond to a hidden atom is one to an atom the file lacks).
molecule shown_atoms(const molecule& mol, const atom_filter& filter);

// The molecule's chain identifiers, sorted, each once.
std::vector<std::string> chains_of(const molecule& mol);

// The chains a list names, as kesp-render's --chains takes it: whole names
// separated by commas ("A,B", "AA,BA"), blanks around a name dropped (a name
// of blanks alone is the blank chain). A list without a comma that is no
// chain of `chains` is read a character at a time, so "AB" still means A
// and B unless there is a chain named AB (when some of its characters are
// no chains either, it stays whole if `chains` has longer names). Names
// not among `chains` are returned all the same, for the caller to refuse.
// Throws
// std::invalid_argument for an empty name ("A,,B").
std::vector<std::string> chain_list(std::string_view list, const std::vector<std::string>& chains);

// What kesp-render's --hide takes: a comma-separated subset of "water",
// "hydrogens" and "hetero". Throws std::invalid_argument naming the word it
// does not know.
void hide_groups(atom_filter& filter, std::string_view words);
inline constexpr std::string_view hide_group_names = "water, hydrogens, hetero";

// "1,234 atoms hidden" when nothing is shown.
std::string nothing_shown_text(std::size_t hidden);

}  // namespace kesp
