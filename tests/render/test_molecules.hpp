/*
 * make_molecule builds a molecule from literal atoms keyed by serial, with chain " " unless one is
 * given, plus an optional bond list. A repeated serial replaces the earlier atom.
 * built_in_molecule parses the bundled default PDB text through read_pdb.
 */
#pragma once
// Small molecules for the renderer's tests, with and without GL.

#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>

#include "molecule/default_molecule.hpp"
#include "molecule/molecule.hpp"
#include "molecule/pdb_reader.hpp"

namespace kesp::testing {

struct atom_spec {
    std::uint32_t serial;
    const char* name;
    float x, y, z;
    const char* chain = " ";
};

inline molecule make_molecule(std::initializer_list<atom_spec> atoms, std::initializer_list<bond> bonds = {}) {
    molecule m;
    for (const atom_spec& a : atoms) m.atoms[a.serial] = atom{a.name, a.chain, a.x, a.y, a.z};
    m.bonds.assign(bonds.begin(), bonds.end());
    return m;
}

inline molecule built_in_molecule() {
    std::istringstream in{std::string(default_molecule_pdb)};
    return read_pdb(in);
}

}  // namespace kesp::testing
