// The bonds the stick styles draw, found on a 300,000-atom structure.
//
//   bench_bonds [--structure=FILE] [benchmark flags]
//
// FILE is a PDB or mmCIF file, e.g. make_mmcif's tiling of a protein from
// bench/cli/make_pdb.py; without it the benchmarks' generated protein is
// tiled to 300,000 atoms in memory (its atoms lie at random within their
// residues, so it has far fewer bonds than a real protein).

#include <benchmark/benchmark.h>

#include <iostream>
#include <sstream>
#include <string>

#include "molecule/bonds.hpp"
#include "molecule/structure_file.hpp"
#include "pdb_generator.hpp"
#include "tiled_mmcif.hpp"

namespace {

kesp::molecule structure;

void find_bonds(benchmark::State& state) {
    std::size_t bonds = 0;
    for (auto _ : state) {
        const std::vector<kesp::bond> found = kesp::find_bonds(structure);
        bonds = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["atoms"] = static_cast<double>(structure.atoms.size());
    state.counters["bonds"] = static_cast<double>(bonds);
}
BENCHMARK(find_bonds)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string given;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--structure=", 0) == 0) {
            given = arg.substr(12);
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    try {
        if (given.empty()) {
            std::istringstream protein(kesp::bench::generate_pdb(6000));
            const std::string tiled = kesp::bench::tile_mmcif(kesp::bench::read_sites(protein), 300000);
            structure = kesp::molecule_of_model(kesp::read_structure(tiled).content, 0);
        } else {
            structure = kesp::molecule_of_model(kesp::read_structure_file(given).content, 0);
        }
    } catch (const std::exception& e) {
        std::cerr << "cannot read the structure: " << e.what() << "\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
