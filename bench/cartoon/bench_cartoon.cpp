// The cartoon's mesh of 100,000 atoms of real protein, tiled as in
// bench_secondary_structure, with the secondary structure assigned.
//
//   bench_cartoon [--protein=FILE] [--atoms=N] [benchmark flags]

#include <benchmark/benchmark.h>

#include <iostream>

#include "cartoon/cartoon.hpp"
#include "molecule/structure_file.hpp"
#include "../molecule/tiled_mmcif.hpp"

namespace {

// main fills this once before any benchmark runs; build_cartoon reads models[0], so the read must
// yield at least one model.
kesp::structure tiled;
// Computed once in main so the timed loop measures only the mesh build.
std::vector<kesp::backbone_residue> residues;

void build_cartoon(benchmark::State& state) {
    const auto& atoms = tiled.models[0].atoms;
    std::size_t vertices = 0, triangles = 0;
    for (auto _ : state) {
        // Each iteration rebuilds the mesh from scratch; the counters keep the last one's sizes.
        const kesp::triangle_mesh mesh = kesp::build_cartoon(atoms, residues);
        vertices = mesh.vertex_count();
        triangles = mesh.triangle_count();
        // Keeps the compiler from dropping the build as unused.
        benchmark::DoNotOptimize(mesh.positions.data());
    }
    state.counters["atoms"] = static_cast<double>(atoms.size());
    state.counters["residues"] = static_cast<double>(residues.size());
    state.counters["vertices"] = static_cast<double>(vertices);
    state.counters["triangles"] = static_cast<double>(triangles);
}
// Wall time, with at least 3 seconds of runs per measurement.
BENCHMARK(build_cartoon)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    try {
        // Initialize has already removed the benchmark flags from argv, leaving --protein and
        // --atoms for tiling_of.
        tiled = kesp::read_structure(kesp::bench::tiled_text(kesp::bench::tiling_of(argc, argv))).content;
        residues = kesp::secondary_structure_of(tiled.models[0].atoms, {}, true);
    } catch (const std::exception& e) {
        std::cerr << "cannot make the structure: " << e.what() << "\n";
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
