#pragma once
// Which atoms are shown: waters, hydrogens and hetero groups can be hidden,
// and chains kept or hidden one by one. The molecule of what is shown is
// the file's molecule without the hidden atoms' records, so it draws and
// bakes exactly as a file without them would.

#include <array>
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

// The filter as the command `set` reaches it, so that the View menu's
// toggles and Chains menu are commands too: `set waters, hidden` (or
// shown; off and on say the same), `set chains, A+B` (the chains shown;
// all, none, '' for the blank chain).
struct filter_group_setting {
    std::string_view name;
    bool atom_filter::*hidden;
};
inline constexpr std::array<filter_group_setting, 3> filter_group_settings{{
    {"waters", &atom_filter::hide_waters},
    {"hydrogens", &atom_filter::hide_hydrogens},
    {"hetero", &atom_filter::hide_hetero},
}};
inline constexpr std::string_view chains_setting = "chains";
std::vector<std::string> filter_setting_names();
bool is_filter_setting(std::string_view name);
// Sets the filter from `value` as typed; `chains` are the file's. Throws
// std::invalid_argument with the reason in one line (a value it does not
// take, a chain the file lacks).
void set_filter_setting(atom_filter& filter, std::string_view name, std::string_view value,
                        const std::vector<std::string>& chains);
// The value of `set chains` that gives the filter's chains back.
std::string chains_setting_value(const atom_filter& filter, const std::vector<std::string>& chains);

// The filter a newly read file starts with: the groups hidden stay hidden,
// every chain of it is shown.
atom_filter filter_for_new_file(const atom_filter& before);

// "the file has no chain 'C'; its chains are 'A', 'B'"
std::string no_chain_text(std::string_view file, std::string_view id, const std::vector<std::string>& chains);

// "1,234 atoms hidden" when nothing is shown.
std::string nothing_shown_text(std::size_t hidden);

}  // namespace kesp
