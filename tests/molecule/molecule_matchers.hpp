#pragma once
// Exact comparison of two molecules, coordinates bit for bit.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "molecule/molecule.hpp"

namespace kesp::testing {

inline std::uint32_t bits(float f) {
    std::uint32_t b = 0;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

inline ::testing::AssertionResult same_molecule(const molecule& a, const molecule& b) {
    if (a.atoms.size() != b.atoms.size())
        return ::testing::AssertionFailure() << "atom count " << a.atoms.size() << " vs " << b.atoms.size();
    auto ib = b.atoms.begin();
    for (const auto& [serial, x] : a.atoms) {
        const auto& [serial_b, y] = *ib++;
        if (serial != serial_b || x.name != y.name || x.chain != y.chain || bits(x.x) != bits(y.x) ||
            bits(x.y) != bits(y.y) || bits(x.z) != bits(y.z) || x.residue != y.residue || x.element != y.element) {
            return ::testing::AssertionFailure() << "atom " << serial << " differs from atom " << serial_b;
        }
    }
    if (a.bonds.size() != b.bonds.size())
        return ::testing::AssertionFailure() << "bond count " << a.bonds.size() << " vs " << b.bonds.size();
    for (std::size_t i = 0; i < a.bonds.size(); ++i) {
        if (a.bonds[i].first != b.bonds[i].first || a.bonds[i].second != b.bonds[i].second)
            return ::testing::AssertionFailure() << "bond " << i << " differs";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kesp::testing
