#include "viewer/molecule_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <stdexcept>

#include "molecule/pdb_reader.hpp"

namespace kesp {

molecule_counts count_parts(const molecule& mol) {
    std::set<std::string> chains;
    for (const auto& [serial, a] : mol.atoms) chains.insert(a.chain);
    return {mol.atoms.size(), chains.size(), mol.bonds.size()};
}

namespace {

std::string system_reason(const char* otherwise) { return errno != 0 ? std::strerror(errno) : otherwise; }

}  // namespace

molecule read_molecule_stream(std::istream& input) {
    errno = 0;
    molecule mol;
    try {
        mol = read_pdb(input);
    } catch (const pdb_format_error& e) {
        throw std::runtime_error(e.what());
    }
    if (input.bad()) throw std::runtime_error(system_reason("could not be read"));
    if (mol.atoms.empty()) throw std::runtime_error("holds no atoms");
    return mol;
}

molecule read_molecule_file(const std::string& path) {
    errno = 0;
    std::ifstream input(path);
    if (!input) throw std::runtime_error(system_reason("could not be opened"));
    // A folder opens like a file here and fails only when read.
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) throw std::runtime_error(std::strerror(EISDIR));
    return read_molecule_stream(input);
}

}  // namespace kesp
