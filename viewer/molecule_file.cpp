#include "viewer/molecule_file.hpp"

#include <set>
#include <string_view>

#include "molecule/read_report.hpp"
#include "molecule/structure_file.hpp"

namespace kesp {

namespace {

molecule_read words_for(structure_file file) { return {std::move(file.mol), report_text(file.report)}; }

}  // namespace

molecule_read read_molecule_file(const std::string& path) { return words_for(read_structure_file(path)); }

molecule_read read_molecule_stream(std::istream& input) { return words_for(read_structure(input)); }

molecule_summary summarize(const molecule_read& read) {
    std::set<std::string_view> chains;
    for (const auto& [serial, a] : read.mol.atoms) chains.insert(a.chain);
    return {read.mol.atoms.size(), chains.size(), read.mol.bonds.size(), read.notes};
}

}  // namespace kesp
