// The secondary structure of 100,000 atoms of real protein: the residues
// found among the atoms and their assignment from hydrogen bonds.
//
//   bench_secondary_structure [--protein=FILE] [--atoms=N] [benchmark flags]
//
// FILE (default 1tii, as PyMOL installs it) is tiled on a grid up to N atoms
// (default 100,000), copy after copy of the whole protein.

#include <benchmark/benchmark.h>

#include <fstream>
#include <iostream>
#include <string>

#include "molecule/secondary_structure.hpp"
#include "molecule/structure_file.hpp"
#include "tiled_mmcif.hpp"

namespace {

kesp::structure tiled;

void secondary_structure(benchmark::State& state) {
    const auto& atoms = tiled.models[0].atoms;
    std::size_t residues = 0, helix = 0, strand = 0;
    for (auto _ : state) {
        const auto found = kesp::secondary_structure_of(atoms, {}, true);
        residues = found.size();
        benchmark::DoNotOptimize(found.data());
        helix = strand = 0;
        for (const auto& r : found) {
            helix += kesp::class_of(r.code) == kesp::ss_class::helix;
            strand += kesp::class_of(r.code) == kesp::ss_class::strand;
        }
    }
    state.counters["atoms"] = static_cast<double>(atoms.size());
    state.counters["residues"] = static_cast<double>(residues);
    state.counters["helix"] = static_cast<double>(helix);
    state.counters["strand"] = static_cast<double>(strand);
}
BENCHMARK(secondary_structure)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The residues alone: what the file's records are applied to.
void backbone_residues(benchmark::State& state) {
    const auto& atoms = tiled.models[0].atoms;
    for (auto _ : state) benchmark::DoNotOptimize(kesp::backbone_residues(atoms).data());
}
BENCHMARK(backbone_residues)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string protein = "/usr/share/pymol/data/demo/1tii.pdb";
    long atoms = 100000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--protein=", 0) == 0) {
            protein = arg.substr(10);
        } else if (arg.rfind("--atoms=", 0) == 0) {
            atoms = std::stol(arg.substr(8));
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    try {
        std::ifstream in(protein);
        const auto sites = kesp::bench::read_sites(in);
        if (sites.empty()) throw std::runtime_error("no atoms in " + protein);
        tiled = kesp::read_structure(kesp::bench::tile_mmcif(sites, atoms)).content;
    } catch (const std::exception& e) {
        std::cerr << "cannot make the structure: " << e.what() << "\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
