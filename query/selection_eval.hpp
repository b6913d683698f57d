#pragma once
// Selections evaluated over the atoms of one model: which atoms a read
// selection (selection_syntax.hpp) chooses.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "math/math.hpp"
#include "molecule/molecule.hpp"
#include "query/selection_syntax.hpp"

namespace kesp {

// What the keywords ask of one model's atoms, worked out once per model:
// residues, PyMOL's classes (polymer, solvent, organic, ...), elements and
// positions. Built from the model's molecule with every atom, hidden ones
// included; keeps pointers to its atoms, so the molecule must outlive it.
class selection_atoms {
public:
    explicit selection_atoms(const molecule& model);

    std::size_t size() const { return atoms_.size(); }
    // Atoms by their place in the molecule's order (ascending serials, the
    // renderer's order).
    std::uint32_t serial(std::size_t i) const { return serials_[i]; }
    const atom& at(std::size_t i) const { return *atoms_[i]; }
    const std::vector<std::uint32_t>& serials() const { return serials_; }

    // Class bits of an atom's residue, and whether the atom's name is one
    // of a polymer's backbone.
    enum : std::uint8_t {
        polymer = 1, protein = 2, nucleic = 4, solvent = 8, organic = 16, inorganic = 32, backbone_name = 64
    };
    std::uint8_t classes(std::size_t i) const { return classes_[i]; }
    std::uint32_t residue(std::size_t i) const { return residues_[i]; }
    // The element as the tables key it (" C  "), packed into an integer.
    std::uint32_t element(std::size_t i) const { return elements_[i]; }
    const std::vector<vec3>& positions() const { return positions_; }

private:
    std::vector<std::uint32_t> serials_;
    std::vector<const atom*> atoms_;
    std::vector<vec3> positions_;
    std::vector<std::uint32_t> residues_;  // residue number from 0, per atom
    std::vector<std::uint32_t> elements_;
    std::vector<std::uint8_t> classes_;

    void classify(const molecule& model);
};

// Which atoms are chosen, by their place in selection_atoms' order: 1 for
// chosen, 0 for not.
using atom_mask = std::vector<std::uint8_t>;

// Selections saved by name (PyMOL's `select NAME, S`): their atoms'
// serials, ascending. Looked up by exact name first, then ignoring case.
using named_selections = std::map<std::string, std::vector<std::uint32_t>, std::less<>>;

// The atoms `selection` chooses among `atoms`. 'sele' without a saved
// selection of that name is empty (as in PyMOL); any other unknown name
// throws syntax_error at its column.
atom_mask evaluate(const selection_expression& selection, const selection_atoms& atoms,
                   const named_selections& names = {});

// The serials of the chosen atoms, ascending.
std::vector<std::uint32_t> chosen_serials(const atom_mask& mask, const selection_atoms& atoms);
std::size_t chosen_count(const atom_mask& mask);

// PyMOL's residue names: amino acids (standard, with protonation variants
// and MSE, PTR), nucleotides and water.
bool is_protein_residue_name(std::string_view residue);
bool is_nucleic_residue_name(std::string_view residue);
bool is_solvent_residue_name(std::string_view residue);

}  // namespace kesp
