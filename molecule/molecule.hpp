#pragma once
// The in-memory molecule: atoms keyed by PDB serial number, plus the bonds
// that CONECT records list, in their order.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kesp {

struct atom {
    std::string name;   // columns 13-16, blanks kept
    std::string chain;  // column 22, one character (empty only for NUL)
    float x = 0, y = 0, z = 0;
};

struct bond {
    std::uint32_t first = 0;   // the CONECT record's own atom
    std::uint32_t second = 0;  // one bonded partner
};

struct molecule {
    std::map<std::uint32_t, atom> atoms;
    std::vector<bond> bonds;
};

}  // namespace kesp
