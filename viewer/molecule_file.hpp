#pragma once
// How the viewer reads a molecule: the one place that knows which formats a
// file may hold (PDB or mmCIF, plain or gzip-compressed, told by content).

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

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

// What the status bar tells of the model shown as read (what is shown of
// it is counted by the session).
struct molecule_summary {
    std::size_t atoms = 0;
    std::size_t chains = 0;  // distinct chain identifiers
    std::string notes;       // as molecule_read's
    // The model's number, its place among the file's models (from 1) and
    // how many the file has.
    std::int32_t model_number = 1;
    std::size_t model_place = 1;
    std::size_t model_count = 1;
    friend bool operator==(const molecule_summary&, const molecule_summary&) = default;
};

// Of the model at `index` (0-based).
molecule_summary summarize(const structure& content, std::size_t index, const std::string& notes);
// Of the first model.
molecule_summary summarize(const molecule_read& read);

// The model a control that counts in model numbers asks for when it moves
// from `previous` to `wanted`: the model of that number, or else the next
// one beyond it in the direction of the move (the nearest when there is
// none that way). `numbers` are the file's, in file order; the result is an
// index into them. None for an empty list.
std::optional<std::size_t> model_for_number(const std::vector<std::int32_t>& numbers, std::int32_t wanted,
                                             std::int32_t previous);

}  // namespace kesp
