#pragma once
// What a reader noticed while it kept its rules: records it left out or
// read only in part, serials used twice, odd line ends. Reading is not
// changed by it; the report lets the user know.

#include <cstddef>
#include <string>

namespace kesp {

// How often something happened and the line where it happened first
// (1-based; 0 when it never did).
struct report_count {
    std::size_t count = 0;
    std::size_t first_line = 0;

    void add(std::size_t line) {
        if (count++ == 0) first_line = line;
    }
    explicit operator bool() const { return count != 0; }
};

struct read_report {
    // Records left out because their serial number (PDB columns 7-11, a
    // CONECT record's own serial; mmCIF id) is not a number the model holds,
    // and atom records numbered on (below) that end before a coordinate.
    report_count unreadable;
    // Atom records whose serial could not be read ("*****"), numbered on
    // from the atom record before them.
    report_count numbered_on;
    // Atom records left out because a coordinate is not a finite number
    // (blank, text, NaN, infinity, beyond the float range).
    report_count bad_coordinates;
    // Atom records kept although the line ends inside the z field, so z is
    // read from the characters present (27 from "  27").
    report_count short_records;
    // Atom records kept with a NUL byte inside a coordinate field, where the
    // number ended.
    report_count nul_in_coordinates;
    // Atom records whose serial an earlier one had: the later atom replaced
    // the earlier one.
    std::size_t reused_serials = 0;
    // MODEL records that repeated a number given before, or had none: they
    // were numbered after the largest.
    report_count renumbered_models;
    // MODEL blocks not closed by ENDMDL (the line of the MODEL record).
    report_count unclosed_models;
    // ENDMDL records without a MODEL block to close.
    report_count stray_endmdl;
    // Secondary-structure records left out (PDB HELIX and SHEET, mmCIF
    // _struct_conf and _struct_sheet_range rows): cut short, a residue
    // number that is none, or a range from one chain into another.
    report_count secondary_structure;
    // Models without atoms, left out.
    std::size_t empty_models = 0;
    // The first line holds a CR followed by more text: line ends are CR
    // only, and the whole text reads as one line.
    bool cr_only_line_ends = false;

    bool empty() const {
        return !unreadable && !numbered_on && !bad_coordinates && !short_records && !nul_in_coordinates &&
               reused_serials == 0 && !renumbered_models && !unclosed_models && !stray_endmdl && empty_models == 0 &&
               !cr_only_line_ends && !secondary_structure;
    }
};

// The user's text, e.g. "3 records could not be read (first: line 12);
// line ends are CR only": one clause per finding, joined by "; ". Empty for
// an empty report.
std::string report_text(const read_report& report);

// A count with thousands separators: "900,000".
std::string with_thousands(std::size_t n);

}  // namespace kesp
