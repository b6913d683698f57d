#pragma once
// How the viewer reads a molecule: the one place that knows which formats a
// file may hold.

#include <cstddef>
#include <istream>
#include <string>

#include "molecule/molecule.hpp"

namespace kesp {

// What a molecule holds, as the status bar reports it.
struct molecule_counts {
    std::size_t atoms = 0;
    std::size_t chains = 0;  // distinct chain identifiers
    std::size_t bonds = 0;   // as the CONECT records list them
    friend bool operator==(const molecule_counts&, const molecule_counts&) = default;
};

molecule_counts count_parts(const molecule& mol);

// Each throws std::runtime_error whose text is the reason only, for the
// caller to put the input's name before: the system's reason for a file
// that cannot be read ("No such file or directory", "Is a directory"), the
// reader's ("line 12: ATOM record ends before column 31"), or "holds no
// atoms".
molecule read_molecule_file(const std::string& path);
molecule read_molecule_stream(std::istream& input);

}  // namespace kesp
