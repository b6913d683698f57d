// The secondary structure of 100,000 atoms of real protein: the residues
// found among the atoms and their assignment from hydrogen bonds.
//
//   bench_secondary_structure [--protein=FILE] [--atoms=N] [benchmark flags]
//
// FILE (default 1tii, as PyMOL installs it) is tiled on a grid up to N atoms
// (default 100,000), copy after copy of the whole protein.

#include <benchmark/benchmark.h>

#include <iostream>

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
    try {
        tiled = kesp::read_structure(kesp::bench::tiled_text(kesp::bench::tiling_of(argc, argv))).content;
    } catch (const std::exception& e) {
        std::cerr << "cannot make the structure: " << e.what() << "\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
