#pragma once
// How an atom is named to the user: "A ALA 42 CA #1234 (C)", the chain,
// residue name, residue number with its insertion code, atom name, serial
// and element.

#include <cstdint>
#include <string>

#include "molecule/molecule.hpp"

namespace kesp {

// The element symbol as chemists write it ("C", "Fe"); empty when the atom
// tells none.
std::string element_symbol(const atom& a);

// "A ALA 42A CA #1234 (C)": a blank chain, a blank residue name and an
// unknown element are left out; with_model adds ", model 2".
std::string atom_label(const atom& a, std::uint32_t serial, bool with_model = false);
// "A ALA 42A": the residue alone, as a cartoon names it.
std::string residue_label(const atom& a, bool with_model = false);

}  // namespace kesp
