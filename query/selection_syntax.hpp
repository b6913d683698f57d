#pragma once
// The selection language: what users type to name atoms ("chain A and
// resi 10-20", "byres resn HOH within 3.5 of organic"), read into a small
// tree that selection_eval.hpp evaluates. Keywords, precedence and
// matching follow PyMOL 2.5's reading of a selection.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "query/syntax_error.hpp"

namespace kesp {

enum class selection_op : std::uint8_t {
    // operators
    not_, and_, or_, byres, around, within,
    // atoms of a kind
    all, none, hetatm, hydrogens, protein, nucleic, polymer, solvent, organic, backbone, sidechain,
    // atoms by a value
    name, elem, resn, resi, chain, model, alt, id, b, q,
    // a named selection: by '%' or by a word that is no keyword
    named,
};

// How a keyword stands in a selection. Priorities are PyMOL's: higher
// binds tighter, equal ones group from the left, and two selections side
// by side with no operator between them are joined by 'or' below all.
enum class keyword_form : std::uint8_t {
    prefix,      // not S, byres S
    infix,       // S and T, S or T
    around,      // S around D
    within,      // S within D of T
    plain,       // all, protein
    values,      // name CA+CB
    comparison,  // b > 50
};

struct selection_keyword {
    std::string_view name;     // as help and completion show it
    std::string_view aliases;  // other spellings, blank-separated
    selection_op op;
    keyword_form form;
    int priority;              // prefix, infix and distance operators
    std::string_view argument; // for help: "N1+N2", "D of S"
    std::string_view help;
};

inline constexpr int implicit_or_priority = 0x10;

// Every keyword, in the order PyMOL tries them for a word written short:
// a word of four characters or more that begins a keyword's name
// ("poly", "hydro") is that keyword, the first in this order.
inline constexpr auto selection_keywords = std::to_array<selection_keyword>({
    {"not", "!", selection_op::not_, keyword_form::prefix, 0x70, "S", "the atoms not in S"},
    {"byres", "byresidue byresi br.", selection_op::byres, keyword_form::prefix, 0x20, "S",
     "whole residues of the atoms of S"},
    {"and", "&", selection_op::and_, keyword_form::infix, 0x60, "", "atoms in both"},
    {"or", "|", selection_op::or_, keyword_form::infix, 0x40, "", "atoms in either"},
    {"all", "*", selection_op::all, keyword_form::plain, 0, "", "every atom of the model"},
    {"none", "", selection_op::none, keyword_form::plain, 0, "", "no atom"},
    {"hetatm", "het", selection_op::hetatm, keyword_form::plain, 0, "", "atoms of HETATM records"},
    {"hydrogens", "hydro h.", selection_op::hydrogens, keyword_form::plain, 0, "", "hydrogen and deuterium"},
    {"around", "a.", selection_op::around, keyword_form::around, 0x30, "D",
     "atoms within D angstrom of S, not in S"},
    {"name", "n.", selection_op::name, keyword_form::values, 0, "N1+N2", "atom names (* any characters)"},
    {"elem", "element symbol e.", selection_op::elem, keyword_form::values, 0, "C+N", "element symbols"},
    {"resi", "residue resident resid i.", selection_op::resi, keyword_form::values, 0, "10+12+30-40",
     "residue numbers and ranges, with insertion codes (52A)"},
    {"alt", "altloc", selection_op::alt, keyword_form::values, 0, "A+B", "alternate locations ('' for none)"},
    {"chain", "c.", selection_op::chain, keyword_form::values, 0, "A+B", "chains by their whole, case-sensitive name"},
    {"model", "m.", selection_op::model, keyword_form::values, 0, "N",
     "every atom when model N is the one shown, else none"},
    {"id", "", selection_op::id, keyword_form::values, 0, "1234", "serial numbers and ranges"},
    {"within", "w.", selection_op::within, keyword_form::within, 0x30, "D of T",
     "atoms of S within D angstrom of an atom of T"},
    {"polymer", "pol.", selection_op::polymer, keyword_form::plain, 0, "", "protein and nucleic acid"},
    {"protein", "polymer.protein", selection_op::protein, keyword_form::plain, 0, "", "amino-acid polymer"},
    {"nucleic", "polymer.nucleic", selection_op::nucleic, keyword_form::plain, 0, "", "nucleic-acid polymer"},
    {"organic", "org.", selection_op::organic, keyword_form::plain, 0, "",
     "groups with carbon that are neither polymer nor solvent"},
    {"ligand", "", selection_op::organic, keyword_form::plain, 0, "", "the same as organic"},
    {"solvent", "sol.", selection_op::solvent, keyword_form::plain, 0, "", "water (HOH, WAT, DOD, ...)"},
    {"resn", "resname r.", selection_op::resn, keyword_form::values, 0, "ALA+GLY", "residue names"},
    {"b", "", selection_op::b, keyword_form::comparison, 0, "> 50", "B-factor compared: < > = <= >="},
    {"q", "", selection_op::q, keyword_form::comparison, 0, "< 1", "occupancy compared: < > = <= >="},
    {"backbone", "bb.", selection_op::backbone, keyword_form::plain, 0, "",
     "polymer main-chain atoms (N, CA, C, O, OXT, H; P, OP1-3 and the sugar)"},
    {"sidechain", "sc.", selection_op::sidechain, keyword_form::plain, 0, "", "polymer atoms not in the backbone"},
    {"%", "", selection_op::named, keyword_form::values, 0, "NAME", "the selection named NAME (or the name alone)"},
});

// Residues are named, atoms compared, numbers ranged: one value or range
// of a list ("10", "30-40", "52A", "C*").
struct value_pattern {
    std::string text;        // upper case unless case counts; '*' matches any run of characters
    bool wildcard = false;
};

struct number_range {
    // resi: residue numbers with an insertion code (blank for none) when
    // the value is a single residue; a range compares numbers only.
    // id: serial numbers. model: model numbers.
    std::int64_t first = 0, last = 0;
    char insertion_code = ' ';
    bool single = true;
};

enum class comparison_op : std::uint8_t { less, greater, equal, less_equal, greater_equal };

struct selection_node {
    selection_op op = selection_op::all;
    std::size_t column = 1;    // where it stands in the text, from 1
    std::int32_t left = -1;    // operands: nodes of the same tree
    std::int32_t right = -1;
    float distance = 0;        // around, within
    comparison_op comparison = comparison_op::equal;
    float number = 0;          // b, q
    std::vector<value_pattern> patterns;  // name, elem, resn, chain, alt
    std::vector<number_range> ranges;     // resi, id, model
    std::string selection_name;           // named
};

// A read selection: its text (for messages) and its tree, the root last.
// A plain value: evaluate it as often as wanted, against any model.
struct selection_expression {
    std::string text;
    std::vector<selection_node> nodes;
    const selection_node& root() const { return nodes.back(); }
};

// Reads a selection. Throws syntax_error naming the column and what was
// expected there.
selection_expression parse_selection(std::string_view text);

// The keyword a word spells (a name, an alias or a long enough beginning of
// a name), ignoring case; nullptr for none.
const selection_keyword* find_selection_keyword(std::string_view word);

}  // namespace kesp
