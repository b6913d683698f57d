// The time of one pick: the atom a pixel of the viewer's start view shows,
// found through the picker's grid (its build timed apart, as the first
// pick of a molecule pays it) and by testing every sphere, on a molecule
// read from a file or generated, in a style (its sticks picked as well).
// No GL: the picker is plain arithmetic.
//
//   bench_pick [FILE] [--size WxH] [--picks N] [--style NAME]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "math/camera.hpp"
#include "molecule/bonds.hpp"
#include "molecule/default_molecule.hpp"
#include "molecule/structure_file.hpp"
#include "render/frame_pick.hpp"
#include "render/geometry.hpp"
#include "render/pick.hpp"

namespace {

using clock_type = std::chrono::steady_clock;

double microseconds_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::micro>(clock_type::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kesp;
    std::string file;
    std::uint32_t width = 810, height = 706;  // the viewer's canvas at its start size
    int picks = 20000;
    geometry_settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--size" && i + 1 < argc) {
            std::sscanf(argv[++i], "%ux%u", &width, &height);
        } else if (arg == "--picks" && i + 1 < argc) {
            picks = std::atoi(argv[++i]);
        } else if (arg == "--style" && i + 1 < argc) {
            const std::string name = argv[++i];
            bool known = false;
            for (const style_description& d : styles)
                if (d.option_value == name) {
                    settings.style = d.value;
                    known = true;
                }
            if (!known) {
                std::fprintf(stderr, "unknown style %s\n", name.c_str());
                return 2;
            }
        } else {
            file = arg;
        }
    }
    const structure_file read =
        file.empty() ? read_structure(std::string_view(default_molecule_pdb)) : read_structure_file(file);
    const molecule mol = molecule_of_model(read.content, 0);
    // The spheres and cylinders as the renderer uploads them.
    const std::vector<bond> bonds = draws_bonds(settings.style) ? find_bonds(mol) : std::vector<bond>{};
    const impostor_geometry g = build_geometry(mol, settings, bonds);
    std::vector<sphere> spheres;
    for (std::uint32_t k = 0; k < g.atom_count; ++k) {
        const impostor_vertex& v = g.vertices[4 * std::size_t{k}];
        spheres.push_back({v.position[0], v.position[1], v.position[2], v.color_radius[3]});
    }
    std::vector<cylinder> drawn;
    for (std::uint32_t j = 0; j < g.bond_count; ++j) {
        const impostor_vertex* quad = &g.vertices[4 * (std::size_t{g.atom_count} + j)];
        drawn.push_back({quad[0].position[0], quad[0].position[1], quad[0].position[2], quad[2].position[0],
                         quad[2].position[1], quad[2].position[2], quad[0].color_radius[3]});
    }
    const std::vector<pick_cylinder> cylinders = pick_cylinders(mol, drawn, bonds);
    pick_camera camera;
    camera.model_view = rotation_matrix(initial_rotation());
    camera.model_view[14] = g.frame.view_translation.z;
    const float aspect = static_cast<float>(width) / static_cast<float>(height);
    camera.projection = ortho(-aspect, aspect, -1, 1, 1, 2 / g.frame.scale_factor + 5);
    camera.scale_factor = g.frame.scale_factor;

    // Pixels spread over the canvas in a fixed order.
    std::vector<device_point> points;
    std::uint32_t state = 12345;
    for (int i = 0; i < picks; ++i) {
        state = state * 1664525u + 1013904223u;
        const double x = (state >> 8) % width;
        state = state * 1664525u + 1013904223u;
        const double y = (state >> 8) % height;
        points.push_back(device_point_of(x + 0.5, y + 0.5, width, height));
    }

    auto start = clock_type::now();
    atom_picker picker(spheres, cylinders);
    (void)picker.pick(camera, points.front());
    const double first = microseconds_since(start);

    std::size_t hits = 0;
    start = clock_type::now();
    for (const device_point& p : points) hits += picker.pick(camera, p).has_value();
    const double grid = microseconds_since(start) / static_cast<double>(points.size());

    // Testing every sphere and cylinder: fewer picks, it is slow on large molecules.
    const std::size_t items = spheres.size() + cylinders.size();
    const std::size_t plain_picks =
        std::max<std::size_t>(1, std::min<std::size_t>(points.size(), 20'000'000 / std::max<std::size_t>(1, items)));
    start = clock_type::now();
    std::size_t plain_hits = 0;
    for (std::size_t i = 0; i < plain_picks; ++i)
        plain_hits += front_fragment(fragments_at(spheres, cylinders, camera, points[i])).has_value();
    const double plain = microseconds_since(start) / static_cast<double>(plain_picks);

    std::printf("%s: %zu atoms, %zu bonds drawn, %ux%u canvas\n", file.empty() ? "built-in molecule" : file.c_str(),
                spheres.size(), cylinders.size(), width, height);
    std::printf("first pick (builds the grid): %.1f us\n", first);
    std::printf("a pick through the grid: %.2f us (%d picks, %.0f%% on an atom)\n", grid, picks,
                100.0 * static_cast<double>(hits) / static_cast<double>(points.size()));
    std::printf("a pick testing every sphere and stick: %.1f us (%zu picks, %zu on an atom)\n", plain, plain_picks, plain_hits);
    return 0;
}
