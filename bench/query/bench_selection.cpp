// Twenty typical selections over 300,000 atoms: a real protein (1hpv, with
// its ligand and waters, unless --pdb names another) tiled on a grid as
// make_mmcif tiles it, read as the viewer reads it. Each selection is read
// once and evaluated per iteration over the model's prepared atoms; the
// preparation (residues, classes, elements), done once per model, is timed
// apart.
//
//   bench_selection [--pdb=PROTEIN.pdb] [--atoms=N] [benchmark flags]

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "molecule/structure_file.hpp"
#include "query/selection_eval.hpp"
#include "../molecule/pdb_generator.hpp"
#include "../molecule/tiled_mmcif.hpp"

namespace {

// File-scope state because a registered benchmark gets only its State and the selection text; main
// fills this before registering anything.
kesp::molecule structure;
// Points at the selection_atoms local to main, which outlives RunSpecifiedBenchmarks and so every
// iteration that reads it.
const kesp::selection_atoms* prepared = nullptr;

constexpr const char* selections[] = {
    "name CA",
    "chain A",
    "resn HOH",
    "resi 10-50",
    "protein",
    "solvent",
    "organic",
    "backbone",
    "sidechain",
    "elem C+N+O",
    "b > 30 or q < 1",
    "byres name OG",
    "chain A and resi 20-40 and name CA+CB",
    "not polymer and not solvent",
    "(chain A+B and backbone) or (resn HOH and b < 20)",
    "organic around 5",
    "byres polymer within 5 of organic",
    "resn HOH within 3.5 of protein",
    "solvent around 3 and not solvent",
    "byres (all within 8 of resi 25 and name CA)",
};

// The selection is parsed once, outside the loop, so each iteration times only evaluate over the
// prepared atoms.
void evaluate_selection(benchmark::State& state, const char* text) {
    const kesp::selection_expression s = kesp::parse_selection(text);
    std::size_t chosen = 0;
    for (auto _ : state) {
        const kesp::atom_mask m = kesp::evaluate(s, *prepared);
        // Holds the last iteration's count, reported as a counter so each selection shows how many
        // of the atoms it picked.
        chosen = kesp::chosen_count(m);
        // Marking the mask's data as used keeps the compiler from dropping an evaluation whose
        // result is otherwise only counted.
        benchmark::DoNotOptimize(m.data());
    }
    state.counters["atoms"] = static_cast<double>(prepared->size());
    state.counters["chosen"] = static_cast<double>(chosen);
}

// Times building selection_atoms from the whole model; each iteration builds one and drops it,
// apart from the selections' timing.
void prepare(benchmark::State& state) {
    for (auto _ : state) {
        const kesp::selection_atoms atoms(structure);
        benchmark::DoNotOptimize(&atoms);
    }
    state.counters["atoms"] = static_cast<double>(structure.atoms.size());
}

}  // namespace

int main(int argc, char** argv) {
    // Initialize strips the flags Google Benchmark knows from argv, so the loop below sees only
    // this program's own and rejects anything else.
    benchmark::Initialize(&argc, argv);
    std::string pdb = "/usr/share/pymol/data/tut/1hpv.pdb";
    long atoms = 300000;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--pdb=", 0) == 0) {
            pdb = arg.substr(6);
        } else if (arg.rfind("--atoms=", 0) == 0) {
            // atol gives 0 for text without a number, with no error.
            atoms = std::atol(arg.c_str() + 8);
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    try {
        std::string protein_text;
        // Without the file, generate_pdb(6000)'s text is tiled instead, so the benchmark still
        // runs.
        if (std::filesystem::exists(pdb)) {
            std::ifstream in(pdb);
            std::ostringstream all;
            all << in.rdbuf();
            protein_text = all.str();
        } else {
            std::cerr << pdb << " is missing; tiling the generated protein instead\n";
            protein_text = kesp::bench::generate_pdb(6000);
        }
        std::istringstream protein(protein_text);
        // Tiles the protein's first model to `atoms` atoms, then reads the mmCIF back through
        // read_structure and keeps model 0, the path a file opened in the viewer takes.
        const std::string tiled = kesp::bench::tile_mmcif(kesp::bench::read_sites(protein), atoms);
        structure = kesp::molecule_of_model(kesp::read_structure(tiled).content, 0);
    } catch (const std::exception& e) {
        std::cerr << "cannot make the structure: " << e.what() << "\n";
        return 1;
    }
    // Prepared once here for every selection; prepare_atoms times the same construction again on
    // its own.
    const kesp::selection_atoms atoms_prepared(structure);
    prepared = &atoms_prepared;
    benchmark::RegisterBenchmark("prepare_atoms", prepare)->Unit(benchmark::kMillisecond)->UseRealTime();
    // The name carries the selection text, so a filter such as select/organic picks one.
    for (const char* s : selections)
        benchmark::RegisterBenchmark(("select/" + std::string(s)).c_str(), evaluate_selection, s)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
