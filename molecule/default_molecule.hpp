#pragma once
// The demonstration molecule shown when no file is given: an iron atom with
// six hydrogens on the axes, three of them bonded.

#include <string_view>

namespace kesp {

inline constexpr std::string_view default_molecule_pdb =
    "ATOM      1  H           1      -2.000   0.000   0.000\n"
    "ATOM      2  H           1       2.000   0.000   0.000\n"
    "ATOM      3  H           1       0.000  -2.000   0.000\n"
    "ATOM      4  H           1       0.000   2.000   0.000\n"
    "ATOM      5  H           1       0.000   0.000  -2.000\n"
    "ATOM      6  H           1       0.000   0.000   2.000\n"
    "ATOM      7 FE           1       0.000   0.000   0.000\n"
    "CONECT    7    1\n"
    "CONECT    7    2\n"
    "CONECT    7    3\n";

static_assert(default_molecule_pdb.size() == 436);

}  // namespace kesp
