#pragma once
// Protein Data Bank text to molecule: ATOM, HETATM and CONECT records by
// fixed columns, everything else ignored.

#include <istream>
#include <stdexcept>
#include <string_view>

#include "molecule/molecule.hpp"
#include "molecule/read_report.hpp"

namespace kesp {

// An ATOM or HETATM line whose serial parsed but that ends before the start
// of a coordinate field. Rejects the whole input; the text names the line
// number and the column, e.g. "line 12: ATOM record ends before column 31".
class pdb_format_error : public std::out_of_range {
public:
    using std::out_of_range::out_of_range;
};

// Reads the stream line by line (lines end at '\n' only) until a read fails
// and returns the molecule; the stream is then at its end with eofbit and
// failbit set, as after a getline loop. Either the complete molecule or an
// exception: pdb_format_error, std::bad_alloc, or what the stream buffer throws
// when the stream's exception mask asks for it. When the molecule is
// returned, `report` (if given) holds what the reading noticed; the
// molecule is the same either way.
molecule read_pdb(std::istream& input, read_report* report = nullptr);

// The same reading over text in memory.
molecule read_pdb(std::string_view text, read_report* report = nullptr);

}  // namespace kesp
