#pragma once
// mmCIF text to models: the _atom_site rows of the first data block and
// its secondary structure, parsed with gemmi's CIF grammar.

#include <stdexcept>
#include <string_view>

#include "molecule/molecule.hpp"
#include "molecule/read_report.hpp"

namespace kesp {

// Text that is no CIF, or an _atom_site category the molecule cannot be
// made from. The text names the line, e.g. "line 12: unterminated 'string'".
class mmcif_format_error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Each _atom_site row becomes an atom of the model its pdbx_PDB_model_num
// names (model 1 without one; a model named by text that is no number is
// numbered after the largest and counted), models in the order they first
// appear:
// - serial: `id`, which must be an unsigned 32-bit number; a row whose id is
//   not is left out and counted as unreadable, and a repeated id within a
//   model replaces the earlier atom, as a repeated PDB serial does (both
//   counted in `report`);
// - name: `auth_atom_id` (`label_atom_id` where that is missing or null),
//   padded as a PDB file writes columns 13-16 (gemmi's rule), so the tables
//   see the keys of the PDB twin;
// - residue: `auth_comp_id` (or `label_comp_id`), at most 5 characters;
// - chain: `auth_asym_id` (or `label_asym_id`), at most 4 characters, a
//   blank when both are missing;
// - x, y, z: `Cartn_x`, `Cartn_y`, `Cartn_z`; a row with a coordinate that
//   is not a finite number is left out and counted;
// - element: `type_symbol` as written, at most 2 characters;
// - residue number: `auth_seq_id` (or `label_seq_id`), insertion code and
//   alternate location: the first character of `pdbx_PDB_ins_code` and
//   `label_alt_id`; occupancy, B-factor: `occupancy`, `B_iso_or_equiv`;
//   hetero: `group_PDB` is HETATM. Missing or null values leave the atom's
//   neutral ones.
// The secondary structure comes from the rows of _struct_conf (helices:
// HELX_RH_AL_P, HELX_RH_3T_P and HELX_RH_PI_P by their type, HELX_P, other
// HELX_RH_ types and rows without a type by pdbx_PDB_helix_class as PDB's
// HELIX class; other types are left alone) and
// _struct_sheet_range (strands): residues from beg_auth_asym_id,
// beg_auth_seq_id, pdbx_beg_PDB_ins_code to the end_ items (the label_
// items where the auth ones are missing); a row without a residue number
// or over two chains is left out and counted.
// No bonds are read. Throws mmcif_format_error for malformed text or an
// _atom_site category without id, Cartn_x, Cartn_y, Cartn_z or an atom_id
// column, or std::bad_alloc; there is no partial result. A text without
// _atom_site gives no models.
structure read_mmcif_models(std::string_view text, read_report* report = nullptr);

// The molecule of the first model, read as above; no atoms when there is none.
molecule read_mmcif(std::string_view text, read_report* report = nullptr);

}  // namespace kesp
