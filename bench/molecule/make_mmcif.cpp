// Writes a large mmCIF by tiling a protein on a grid (see tiled_mmcif.hpp).
// The protein comes from a PDB file, or is the benchmarks' generated one.
//
//   make_mmcif OUTPUT.cif [ATOMS] [--from=PROTEIN.pdb]      (ATOMS: 300000)

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "pdb_generator.hpp"
#include "tiled_mmcif.hpp"

int main(int argc, char** argv) {
    std::string output, from;
    long atoms = 300000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--from=", 0) == 0) {
            from = arg.substr(7);
        } else if (output.empty()) {
            output = arg;
        } else {
            atoms = std::atol(arg.c_str());
        }
    }
    if (output.empty() || atoms <= 0) {
        std::cerr << "usage: make_mmcif OUTPUT.cif [ATOMS] [--from=PROTEIN.pdb]\n";
        return 2;
    }

    std::vector<kesp::bench::tile_site> protein;
    if (from.empty()) {
        std::istringstream in(kesp::bench::generate_pdb(6000));
        protein = kesp::bench::read_sites(in);
    } else {
        std::ifstream in(from);
        if (!in) {
            std::cerr << "cannot read " << from << "\n";
            return 1;
        }
        protein = kesp::bench::read_sites(in);
    }
    if (protein.empty()) {
        std::cerr << "no atoms in " << from << "\n";
        return 1;
    }
    std::ofstream out(output, std::ios::binary);
    out << kesp::bench::tile_mmcif(protein, atoms);
    if (!out) {
        std::cerr << "cannot write " << output << "\n";
        return 1;
    }
    std::cout << output << ": " << atoms << " atoms tiled from " << protein.size() << "\n";
    return 0;
}
