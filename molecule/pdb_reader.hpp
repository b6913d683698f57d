#pragma once
// Protein Data Bank text to models: ATOM, HETATM, CONECT, MODEL, ENDMDL,
// HELIX and SHEET records by fixed columns, everything else ignored.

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
// and returns what it holds; the stream is then at its end with eofbit and
// failbit set, as after a getline loop. Either the complete structure or an
// exception: pdb_format_error, std::bad_alloc, or what the stream buffer throws
// when the stream's exception mask asks for it. When the structure is
// returned, `report` (if given) holds what the reading noticed; the
// structure is the same either way.
//
// Models: a MODEL record opens a block (its number in columns 6-20; one
// already opened, or none, becomes the one after the largest so far), ENDMDL
// or the next MODEL closes it. An atom record outside every block belongs to
// model 1. Models without atoms are left out.
//
// Serials (columns 7-11, and each CONECT field) are decimal, or hybrid-36
// past 99,999 ("A0000" is 100,000); an atom record whose serial is neither
// ("*****") takes the serial after the atom record before it, when there is
// one. Residue numbers likewise (width 4).
//
// HELIX and SHEET records give the secondary structure: HELIX residues
// from columns 20 (chain), 22-25 (number) and 26 (insertion code) to 32,
// 34-37 and 38, its class in 39-40 (1 or none is H, 5 is G, 3 is I, any
// other H); SHEET from 22, 23-26 and 27 to 33, 34-37 and 38 (E). A record
// cut before column 38, with a residue number that is none, or from one
// chain into another is left out and counted.
structure read_pdb_models(std::istream& input, read_report* report = nullptr);

// The same reading over text in memory.
structure read_pdb_models(std::string_view text, read_report* report = nullptr);

// The molecule of the first model (every bond, and no atoms when the text
// holds none), read as above.
molecule read_pdb(std::istream& input, read_report* report = nullptr);
molecule read_pdb(std::string_view text, read_report* report = nullptr);

}  // namespace kesp
