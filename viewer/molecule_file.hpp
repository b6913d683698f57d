#pragma once
// How the viewer reads a molecule: the one place that knows which formats a
// file may hold (PDB or mmCIF, plain or gzip-compressed, told by content).

#include <cstddef>
#include <istream>
#include <string>

#include "molecule/molecule.hpp"

namespace kesp {

// A structure as read, with what the reader noticed on the way in words
// ("3 records could not be read (first: line 12)"; empty when nothing).
struct molecule_read {
    structure content;  // at least one model
    std::string notes;
};

// Each throws std::runtime_error whose text is the reason only, for the
// caller to put the input's name before: the system's reason for a file
// that cannot be read ("No such file or directory", "Is a directory"), the
// reader's ("line 12: ATOM record ends before column 31"), a broken
// compressed file's, or "holds no atoms".
molecule_read read_molecule_file(const std::string& path);
molecule_read read_molecule_stream(std::istream& input);

// What the status bar tells of a molecule.
struct molecule_summary {
    std::size_t atoms = 0;
    std::size_t chains = 0;  // distinct chain identifiers
    std::size_t bonds = 0;   // as the CONECT records list them
    std::string notes;       // as molecule_read's
    friend bool operator==(const molecule_summary&, const molecule_summary&) = default;
};

// Of the first model.
molecule_summary summarize(const molecule_read& read);

}  // namespace kesp
