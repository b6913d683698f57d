#include "viewer/molecule_file.hpp"

#include <set>
#include <string_view>

#include "molecule/read_report.hpp"
#include "molecule/structure_file.hpp"

namespace kesp {

namespace {

molecule_read words_for(structure_file file) { return {std::move(file.content), report_text(file.report)}; }

}  // namespace

molecule_read read_molecule_file(const std::string& path) { return words_for(read_structure_file(path)); }

molecule_read read_molecule_stream(std::istream& input) { return words_for(read_structure(input)); }

molecule_summary summarize(const molecule_read& read) {
    std::set<std::string_view> chains;
    const auto& atoms = read.content.models.at(0).atoms;
    for (const auto& [serial, a] : atoms) chains.insert(a.chain);
    return {atoms.size(), chains.size(), read.content.bonds.size(), read.notes};
}

}  // namespace kesp
