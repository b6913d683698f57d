/*
 * Turns a read_report into the user's text. report_text checks each finding in a fixed order and
 * builds one clause for each finding that happened, then joins the clauses with "; ". Most clauses
 * come from records, which picks the singular or plural wording by the count and appends the first
 * line. The two bare counts and the CR flag are worded directly, and every count passes through
 * with_thousands.
 */
#include "molecule/read_report.hpp"

#include <vector>

namespace kesp {

// A comma goes before each digit whose distance from the end is a multiple of three. For 1234567
// there are seven digits, so commas fall before index 1 (six digits left) and index 4 (three
// left), giving "1,234,567". The reserve allows one comma per three digits.
std::string with_thousands(std::size_t n) {
    std::string digits = std::to_string(n);
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i != 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

namespace {

// "1 record was ..." or "3 records were ...", then where it happened first.
std::string records(const report_count& c, const char* one, const char* many, const char* noun = "record") {
    std::string s = with_thousands(c.count) + " " + noun + (c.count == 1 ? " " + std::string(one) : "s " + std::string(many));
    return s + " (first: line " + std::to_string(c.first_line) + ")";
}

}  // namespace

std::string report_text(const read_report& r) {
    std::vector<std::string> clauses;
    if (r.unreadable) clauses.push_back(records(r.unreadable, "could not be read", "could not be read"));
    if (r.numbered_on)
        clauses.push_back(records(r.numbered_on, "had an unreadable serial number and was numbered on from the one before",
                                  "had unreadable serial numbers and were numbered on from the ones before"));
    if (r.bad_coordinates)
        clauses.push_back(records(r.bad_coordinates, "was left out for a coordinate that is not a finite number",
                                  "were left out for a coordinate that is not a finite number"));
    if (r.short_records)
        clauses.push_back(records(r.short_records, "was shorter than its coordinate fields",
                                  "were shorter than their coordinate fields"));
    if (r.nul_in_coordinates)
        clauses.push_back(records(r.nul_in_coordinates, "had a NUL byte inside a coordinate, which ended the number",
                                  "had a NUL byte inside a coordinate, which ended the number"));
    // reused_serials is a bare count with no first line, so this clause is written here without
    // the "(first: line ...)" part.
    if (r.reused_serials == 1) {
        clauses.push_back("1 record reused a serial number; the later one replaced the earlier atom");
    } else if (r.reused_serials > 1) {
        clauses.push_back(with_thousands(r.reused_serials) +
                          " records reused a serial number; later ones replaced earlier atoms");
    }
    if (r.renumbered_models)
        clauses.push_back(records(r.renumbered_models, "repeated a model number or had none, and was numbered after the largest",
                                  "repeated model numbers or had none, and were numbered after the largest",
                                  "MODEL record"));
    if (r.unclosed_models)
        clauses.push_back(records(r.unclosed_models, "was not closed by ENDMDL", "were not closed by ENDMDL", "MODEL record"));
    if (r.stray_endmdl)
        clauses.push_back(records(r.stray_endmdl, "had no MODEL record before it", "had no MODEL record before them",
                                  "ENDMDL record"));
    if (r.secondary_structure)
        clauses.push_back(records(r.secondary_structure, "was left out", "were left out", "secondary-structure record"));
    if (r.empty_models != 0)
        clauses.push_back(with_thousands(r.empty_models) +
                          (r.empty_models == 1 ? " model held no atoms and was left out"
                                               : " models held no atoms and were left out"));
    if (r.cr_only_line_ends) clauses.push_back("line ends are CR only");

    // Clauses appear in the order of the checks above, whatever order the findings happened in.
    std::string text;
    // The separator goes before every clause but the first, so a report with no findings gives an
    // empty string.
    for (const std::string& c : clauses) text += (text.empty() ? "" : "; ") + c;
    return text;
}

}  // namespace kesp
