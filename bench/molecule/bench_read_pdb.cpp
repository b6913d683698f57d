// read_pdb throughput on a generated 99,999-atom file (or a file named on
// the command line), from a file stream and from memory, next to the
// literal getline/stream reading it must agree with, and the colour and
// radius lookups over all its atoms. Prints the process's
// RSS before reading and its peak RSS (run one benchmark alone for a
// figure of that benchmark).
//
//   bench_read_pdb [--generate=PATH] [PDB-FILE] [benchmark flags]

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "molecule/pdb_reader.hpp"
#include "molecule/tables.hpp"
#include "pdb_generator.hpp"
#include "tests/molecule/reference_reader.hpp"

namespace {

std::string input_path;
std::uintmax_t input_size = 0;
std::string input_text;  // loaded only for the in-memory benchmark

const std::string& text() {
    if (input_text.empty()) {
        std::ifstream in(input_path, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        input_text = all.str();
    }
    return input_text;
}

long current_rss_kib() {
    long pages = 0, resident = 0;
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void report(benchmark::State& state, std::size_t atoms) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(input_size));
    state.counters["atoms"] = static_cast<double>(atoms);
    state.counters["peak_rss_MiB"] = static_cast<double>(peak_rss_kib()) / 1024.0;
}

// Freeing the molecule is not reading; gemmi's timing leaves it out too.
void discard(benchmark::State& state, kesp::molecule& m) {
    benchmark::DoNotOptimize(m);
    state.PauseTiming();
    m = {};
    state.ResumeTiming();
}

void read_pdb_file(benchmark::State& state) {
    std::size_t atoms = 0;
    for (auto _ : state) {
        std::ifstream in(input_path, std::ios::binary);
        kesp::molecule m = kesp::read_pdb(in);
        atoms = m.atoms.size();
        discard(state, m);
    }
    report(state, atoms);
}

void read_pdb_memory(benchmark::State& state) {
    std::size_t atoms = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::istringstream in(text());
        state.ResumeTiming();
        kesp::molecule m = kesp::read_pdb(in);
        atoms = m.atoms.size();
        discard(state, m);
    }
    report(state, atoms);
}

void getline_and_stream_extraction(benchmark::State& state) {
    std::size_t atoms = 0;
    for (auto _ : state) {
        std::ifstream in(input_path, std::ios::binary);
        kesp::molecule m = kesp::reference::read_pdb(in);
        atoms = m.atoms.size();
        discard(state, m);
    }
    report(state, atoms);
}

// The three lookups the geometry build makes per atom, over the whole file.
void table_lookups(benchmark::State& state) {
    std::ifstream in(input_path, std::ios::binary);
    const kesp::molecule m = kesp::read_pdb(in);
    for (auto _ : state) {
        float sum = 0;
        for (const auto& [serial, a] : m.atoms) {
            const kesp::color e = kesp::element_color(a.name);
            const kesp::color c = kesp::chain_color(a.chain);
            sum += e.r + c.g + kesp::element_radius(a.name);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["atoms"] = static_cast<double>(m.atoms.size());
}

// Wall time, as a user waits for it and as the gemmi comparison measures.
BENCHMARK(read_pdb_file)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(read_pdb_memory)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(getline_and_stream_extraction)->Unit(benchmark::kMillisecond);
BENCHMARK(table_lookups)->Unit(benchmark::kMillisecond);

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::string generate_to;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.rfind("--generate=", 0) == 0) {
            generate_to = arg.substr(11);
        } else if (!arg.empty() && arg[0] != '-') {
            input_path = arg;
        } else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    if (!generate_to.empty()) {
        return write_file(generate_to, kesp::bench::generate_pdb(99999)) ? 0 : 1;
    }

    std::string temporary;
    if (input_path.empty()) {
        temporary = (std::filesystem::temp_directory_path() / ("kesp_bench_" + std::to_string(getpid()) + ".pdb")).string();
        if (!write_file(temporary, kesp::bench::generate_pdb(99999))) {
            std::cerr << "cannot write " << temporary << "\n";
            return 1;
        }
        input_path = temporary;
    }
    std::error_code error;
    input_size = std::filesystem::file_size(input_path, error);
    if (error || input_size == 0) {
        std::cerr << "cannot read " << input_path << "\n";
        return 1;
    }
    std::cout << "input: " << input_path << ", " << input_size << " bytes\n"
              << "RSS before reading: " << current_rss_kib() / 1024 << " MiB" << std::endl;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::cout << "peak RSS: " << peak_rss_kib() / 1024 << " MiB" << std::endl;
    if (!temporary.empty()) std::filesystem::remove(temporary);
    return 0;
}
