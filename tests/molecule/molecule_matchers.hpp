/*
 * Compares atoms, atom maps, bond lists, molecules and multi-model structures field by field,
 * turning floats into their bits so that 0.0 and -0.0 differ and a NaN equals only the same NaN
 * bytes. same_atoms walks both ordered maps in step and needs equal serials at each rank;
 * same_molecule and same_structure build on it and on same_bonds, which needs the bonds in the
 * same order. Each check returns at the first difference, as a gtest AssertionResult whose message
 * names it.
 */
#pragma once
// Exact comparison of two molecules, coordinates bit for bit.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "molecule/molecule.hpp"

namespace kesp::testing {

// memcpy copies the float's bytes into the integer without a pointer cast, which keeps the read
// defined.
inline std::uint32_t bits(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

// Every field, floats bit for bit.
inline bool same_atom(const atom& x, const atom& y) {
    return x.name == y.name && x.chain == y.chain && bits(x.x) == bits(y.x) && bits(x.y) == bits(y.y) &&
           bits(x.z) == bits(y.z) && x.residue == y.residue && x.element == y.element &&
           x.residue_number == y.residue_number && x.insertion_code == y.insertion_code && x.alt_loc == y.alt_loc &&
           x.hetero == y.hetero && bits(x.occupancy) == bits(y.occupancy) && bits(x.b_factor) == bits(y.b_factor) &&
           x.model == y.model;
}

inline ::testing::AssertionResult same_atoms(const std::map<std::uint32_t, atom>& a,
                                             const std::map<std::uint32_t, atom>& b) {
    // Sizes are compared first, which lets the loop advance ib once per atom of a without passing
    // b's end.
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "atom count " << a.size() << " vs " << b.size();
    auto ib = b.begin();
    for (const auto& [serial, x] : a) {
        const auto& [serial_b, y] = *ib++;
        if (serial != serial_b || !same_atom(x, y))
            return ::testing::AssertionFailure() << "atom " << serial << " differs from atom " << serial_b;
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same_bonds(const std::vector<bond>& a, const std::vector<bond>& b) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << "bond count " << a.size() << " vs " << b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].first != b[i].first || a[i].second != b[i].second)
            return ::testing::AssertionFailure() << "bond " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult same_molecule(const molecule& a, const molecule& b) {
    if (auto atoms = same_atoms(a.atoms, b.atoms); !atoms) return atoms;
    return same_bonds(a.bonds, b.bonds);
}

inline ::testing::AssertionResult same_structure(const structure& a, const structure& b) {
    if (a.models.size() != b.models.size())
        return ::testing::AssertionFailure() << "model count " << a.models.size() << " vs " << b.models.size();
    for (std::size_t i = 0; i < a.models.size(); ++i) {
        if (a.models[i].number != b.models[i].number)
            return ::testing::AssertionFailure() << "model " << i << " is numbered " << a.models[i].number << " vs "
                                                 << b.models[i].number;
        // The map check's message gets the model index appended, so a failure tells which model
        // held the differing atom.
        if (auto atoms = same_atoms(a.models[i].atoms, b.models[i].atoms); !atoms) return atoms << " in model " << i;
    }
    return same_bonds(a.bonds, b.bonds);
}

}  // namespace kesp::testing
