// The loader on a 300,000-atom mmCIF (tiled from a protein), plain and
// gzip-compressed, and on a 99,999-atom PDB file: wall time per read and
// the peak resident memory of each benchmark (the process's peak is reset
// before each one, so every figure stands alone). Freed memory goes back to
// the system between reads, so each read pays for touching fresh memory as
// a program's first load does (in a virtual machine that can be most of
// the time).
//
//   bench_read_structure [--mmcif=FILE.cif] [benchmark flags]
//
// Without --mmcif the protein is the benchmarks' generated one; make_mmcif
// writes the same kind of file from a real protein.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "molecule/structure_file.hpp"
#include "pdb_generator.hpp"
#include "tiled_mmcif.hpp"

namespace {

namespace fs = std::filesystem;

fs::path mmcif_path, mmcif_gz_path, pdb_path;

// Resident memory from /proc/self/status in MiB: VmRSS now, VmHWM the peak
// since the last reset (Linux: writing 5 to clear_refs resets it).
double status_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024.0;
    }
    return 0;
}
double current_mib() { return status_mib("VmRSS"); }
double peak_mib() { return status_mib("VmHWM"); }
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void read_file(benchmark::State& state, const fs::path& path) {
    std::size_t atoms = 0;
    malloc_trim(0);  // what earlier runs freed leaves the process first
    const double before = current_mib();
    reset_peak();
    for (auto _ : state) {
        kesp::structure_file file = kesp::read_structure_file(path);
        atoms = 0;
        for (const kesp::model& m : file.content.models) atoms += m.atoms.size();
        benchmark::DoNotOptimize(file);
        state.PauseTiming();
        file = {};
        malloc_trim(0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(fs::file_size(path)));
    state.counters["atoms"] = static_cast<double>(atoms);
    state.counters["peak_MiB"] = peak_mib();
    state.counters["peak_over_start_MiB"] = peak_mib() - before;
}

void mmcif_300k(benchmark::State& state) { read_file(state, mmcif_path); }
void mmcif_300k_gzip(benchmark::State& state) { read_file(state, mmcif_gz_path); }
void pdb_99999(benchmark::State& state) { read_file(state, pdb_path); }

BENCHMARK(mmcif_300k)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(mmcif_300k_gzip)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(pdb_99999)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

bool write(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

bool write_gzip(const fs::path& path, const std::string& text) {
    gzFile out = gzopen(path.c_str(), "wb6");
    if (out == nullptr) return false;
    const bool written = gzwrite(out, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
    return gzclose(out) == Z_OK && written;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string given;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--mmcif=", 0) == 0) {
            given = arg.substr(8);
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    const fs::path folder = fs::temp_directory_path() / ("kesp_bench_structure_" + std::to_string(getpid()));
    fs::create_directories(folder);
    std::string cif;
    if (given.empty()) {
        std::istringstream protein(kesp::bench::generate_pdb(6000));
        cif = kesp::bench::tile_mmcif(kesp::bench::read_sites(protein), 300000);
        mmcif_path = folder / "tiled.cif";
        write(mmcif_path, cif);
    } else {
        mmcif_path = given;
        std::ifstream in(mmcif_path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        cif = all.str();
    }
    mmcif_gz_path = folder / "tiled.cif.gz";
    pdb_path = folder / "generated.pdb";
    if (!write_gzip(mmcif_gz_path, cif) || !write(pdb_path, kesp::bench::generate_pdb(99999))) {
        std::cerr << "cannot write into " << folder << "\n";
        return 1;
    }
    std::cout << "mmCIF: " << mmcif_path.string() << ", " << fs::file_size(mmcif_path) << " bytes ("
              << fs::file_size(mmcif_gz_path) << " compressed)\n"
              << "RSS before reading: " << current_mib() << " MiB" << std::endl;
    cif = {};
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(folder);
    return 0;
}
