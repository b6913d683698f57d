#pragma once
// PDB entry IDs as people type them, and when a command-line argument is
// one rather than a file's name. Plain C++, no Qt.

#include <optional>
#include <string>
#include <string_view>

namespace kesp {

// The entry `text` names, in lower case, when it has the form of a PDB ID:
// four characters, a digit first, then letters or digits ("1tii", "4HHB"
// give "1tii", "4hhb"); or of an extended ID, "pdb_" and eight letters or
// digits in any case. An extended ID whose first four are "0000" names the
// four-character entry ("pdb_00001tii" gives "1tii", and "pdb_0000abcd" is
// no ID); any other stays whole
// ("pdb_10001abc"), and fetching it is refused while the download services
// serve only four-character IDs. None for anything else, surrounding blanks
// included.
std::optional<std::string> parse_pdb_id(std::string_view text);

// True when `id` (as parse_pdb_id gives it) is a four-character ID, which
// the download services serve.
bool is_four_character_id(std::string_view id);

// The entry a command-line argument names: its ID when it has an ID's form
// and nothing but a folder goes by that name, so an existing file called
// "1tii" opens as the file. A folder of that name does not count: it could
// not be opened as a structure anyway.
std::optional<std::string> pdb_id_argument(const std::string& argument);

}  // namespace kesp
