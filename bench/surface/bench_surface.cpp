// The molecular surface from atoms to a coloured mesh with normals, timed
// whole, with the peak memory of the process.
//
//   bench_surface FILE [--tile=ATOMS] [--kind=ses|sas] [--spacing=A]
//                 [--threads=N] [--repeat=N]
//
// FILE is a PDB or mmCIF file; --tile copies its first model on a grid (as
// make_mmcif does) until ATOMS atoms. The spacing defaults to the one the
// builder picks for the atom count. Prints one line per run and the best.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "mesh/mesh_measure.hpp"
#include "molecule/structure_file.hpp"
#include "surface/molecular_surface.hpp"
#include "tiled_mmcif.hpp"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: bench_surface FILE [--tile=ATOMS] [--kind=ses|sas] [--spacing=A] [--threads=N] [--repeat=N]\n";
        return 2;
    }
    const std::string file = argv[1];
    long tile = 0;
    int repeat = 3;
    kesp::surface_parameters parameters;
    for (int i = 2; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&](const char* name) { return arg.substr(std::string(name).size()); };
        if (arg.rfind("--tile=", 0) == 0) tile = std::stol(value("--tile="));
        else if (arg.rfind("--kind=", 0) == 0)
            parameters.kind = value("--kind=") == "sas" ? kesp::surface_kind::accessible : kesp::surface_kind::excluded;
        else if (arg.rfind("--spacing=", 0) == 0) parameters.spacing = std::stof(value("--spacing="));
        else if (arg.rfind("--threads=", 0) == 0) parameters.threads = static_cast<unsigned>(std::stoul(value("--threads=")));
        else if (arg.rfind("--repeat=", 0) == 0) repeat = std::max(1, std::stoi(value("--repeat=")));
        else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    kesp::molecule mol;
    try {
        if (tile > 0) {
            std::ifstream in(file);
            const std::string tiled = kesp::bench::tile_mmcif(kesp::bench::read_sites(in), tile);
            mol = kesp::molecule_of_model(kesp::read_structure(tiled).content, 0);
        } else {
            mol = kesp::molecule_of_model(kesp::read_structure_file(file).content, 0);
        }
    } catch (const std::exception& e) {
        std::cerr << "cannot read " << file << ": " << e.what() << "\n";
        return 1;
    }
    double best = 1e300;
    for (int run = 0; run < repeat; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<kesp::surface_atom> atoms = kesp::surface_atoms(mol);
        const kesp::triangle_mesh mesh = kesp::build_surface(atoms, parameters).value();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        best = std::min(best, seconds);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const kesp::edge_report edges = kesp::check_edges(mesh);
        std::printf("%zu atoms, spacing %.3f A: %.3f s, %zu vertices, %zu triangles, area %.1f A^2, volume %.1f A^3, "
                    "%s, peak RSS %.0f MiB\n",
                    atoms.size(), parameters.spacing > 0 ? parameters.spacing : kesp::grid_spacing_for(atoms.size()),
                    seconds, mesh.vertex_count(), mesh.triangle_count(), kesp::mesh_area(mesh),
                    kesp::enclosed_volume(mesh), edges.closed() ? "closed" : "NOT CLOSED",
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    std::printf("best %.3f s\n", best);
    return 0;
}
