// The molecular surface from atoms to a coloured mesh with normals, timed
// whole, with the peak memory of the process.
//
//   bench_surface FILE [--tile=ATOMS] [--kind=ses|sas] [--spacing=A]
//                 [--threads=N] [--repeat=N] [--hide=GROUPS] [--dump-atoms]
//
// FILE is a PDB or mmCIF file; --tile copies its first model on a grid (as
// make_mmcif does) until ATOMS atoms. The spacing defaults to the one the
// builder picks for the atom count. --hide leaves out atoms as kesp-render's
// --hide does. Prints one line per run and the best, with the processor time
// (which a loaded machine inflates less than the wall time); --dump-atoms
// prints the atoms instead, "x y z radius" a line, for other programs.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "mesh/mesh_measure.hpp"
#include "molecule/structure_file.hpp"
#include "query/atom_filter.hpp"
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
    bool dump = false;
    kesp::atom_filter filter;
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
        else if (arg.rfind("--hide=", 0) == 0) kesp::hide_groups(filter, value("--hide="));
        else if (arg == "--dump-atoms") dump = true;
        else {
            std::cerr << "unknown argument " << arg << "\n";
            return 2;
        }
    }
    kesp::molecule mol;
    try {
        if (tile > 0) {
            mol = kesp::molecule_of_model(kesp::read_structure(kesp::bench::tiled_text({file, tile})).content, 0);
        } else {
            mol = kesp::molecule_of_model(kesp::read_structure_file(file).content, 0);
        }
    } catch (const std::exception& e) {
        std::cerr << "cannot read " << file << ": " << e.what() << "\n";
        return 1;
    }
    if (!filter.hides_nothing()) mol = kesp::shown_atoms(mol, filter);
    if (dump) {
        for (const kesp::surface_atom& a : kesp::surface_atoms(mol))
            std::printf("%.3f %.3f %.3f %.2f\n", a.position.x, a.position.y, a.position.z, a.radius);
        return 0;
    }
    auto processor_seconds = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
    };
    double best = 1e300;
    for (int run = 0; run < repeat; ++run) {
        const auto start = std::chrono::steady_clock::now();
        const double processor_start = processor_seconds();
        const std::vector<kesp::surface_atom> atoms = kesp::surface_atoms(mol);
        const kesp::triangle_mesh mesh = kesp::build_surface(atoms, parameters).value();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double processor = processor_seconds() - processor_start;
        best = std::min(best, seconds);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        const kesp::edge_report edges = kesp::check_edges(mesh);
        // Walls of cavities inside enclose negative volumes.
        double outer = 0;
        std::size_t cavities = 0;
        for (const kesp::mesh_part& part : kesp::mesh_parts(mesh)) {
            if (part.volume > 0) outer += part.area;
            else ++cavities;
        }
        std::printf("%zu atoms, spacing %.3f A: %.3f s (processor %.3f s), %zu vertices, %zu triangles, area %.1f A^2 (outer %.1f, "
                    "%zu cavities), volume %.1f A^3, %s, peak RSS %.0f MiB\n",
                    atoms.size(), parameters.spacing > 0 ? parameters.spacing : kesp::grid_spacing_for(atoms.size()),
                    seconds, processor, mesh.vertex_count(), mesh.triangle_count(), kesp::mesh_area(mesh), outer,
                    cavities, kesp::enclosed_volume(mesh), edges.closed() ? "closed" : "NOT CLOSED",
                    static_cast<double>(usage.ru_maxrss) / 1024.0);
    }
    std::printf("best %.3f s\n", best);
    return 0;
}
