// The bake of what a picture samples against the whole atlas's: for each
// molecule, kesp-render's picture at 1132 x 770 (supersampled twice, the
// start view, tiles capped for it), the wall and processor time of the
// probe and of each bake, the texels each bakes, and whether the two
// pictures agree byte for byte.
//
//   bench_sampled_bake [--pdb FILE ...] [--atoms N ...] [--style NAME] [--no-shadow-cut]

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "glload/gl_entry_points.hpp"
#include "glload/headless_gl.hpp"
#include "molecule/default_molecule.hpp"
#include "molecule/pdb_reader.hpp"
#include "render/molecule_renderer.hpp"
#include "render/picture.hpp"
#include "render/sampled_texels.hpp"
#include "render/tile_cap.hpp"
#include "shaders/shader_library.hpp"
#include "tiled_molecule.hpp"

namespace kesp {
namespace {

using clock_type = std::chrono::steady_clock;
// Each picture is 1132 x 770 drawn at twice that size, so both renderers are built at 2264 x 1540.
constexpr std::uint32_t width = 1132, height = 770, factor = 2;

// Sums the user and system time of the whole process; for example, 1 s 250000 us of user time and
// 0 s 500000 us of system time give 1.75.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct timed {
    double wall = 0, cpu = 0;
};

// glFinish runs before the clock starts, so GL work queued by earlier calls is not counted. It
// runs again after w, so the GPU work that w issues falls inside the wall time.
template <class work>
timed measure(work&& w) {
    glFinish();
    const auto start = clock_type::now();
    const double cpu = cpu_seconds();
    w();
    glFinish();
    return {std::chrono::duration<double>(clock_type::now() - start).count(), cpu_seconds() - cpu};
}

struct named_molecule {
    std::string name;
    molecule mol;
};

}  // namespace
}  // namespace kesp

int main(int argc, char** argv) {
    using namespace kesp;
    // The built-in molecule always comes first, ahead of any read from --pdb or tiled with
    // --atoms.
    std::vector<named_molecule> molecules;
    {
        std::istringstream in{std::string(default_molecule_pdb)};
        molecules.push_back({"built-in", read_pdb(in)});
    }
    std::vector<std::uint32_t> tiled_counts;
    style look = style::space_filling;
    molecule protein;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pdb" && i + 1 < argc) {
            const std::string path = argv[++i];
            std::ifstream in(path);
            molecules.push_back({path.substr(path.find_last_of('/') + 1), read_pdb(in)});
            // Only the last --pdb file is kept as the source for the tiled molecules.
            protein = molecules.back().mol;
        } else if (arg == "--atoms" && i + 1 < argc) {
            tiled_counts.push_back(static_cast<std::uint32_t>(std::stoul(argv[++i])));
        } else if (arg == "--style" && i + 1 < argc) {
            const std::string name = argv[++i];
            // Any name other than these two falls back silently to space filling.
            look = name == "sticks" ? style::sticks : name == "balls-and-sticks" ? style::balls_and_sticks
                                                                                 : style::space_filling;
        } else {
            std::fprintf(stderr, "usage: bench_sampled_bake [--pdb FILE ...] [--atoms N ...] [--style NAME]\n");
            return 2;
        }
    }
    // Tiling waits until every argument is read, so --atoms may come before --pdb; without any
    // --pdb it stops with status 2.
    for (std::uint32_t n : tiled_counts) {
        if (protein.atoms.empty()) {
            std::fprintf(stderr, "--atoms needs --pdb\n");
            return 2;
        }
        molecules.push_back({std::to_string(n) + " atoms", tiled(protein, n)});
    }

    // The context must exist before the entry points are loaded and the shaders are compiled.
    headless_gl_context context;
    init_gl_entry_points();
    shader_library library([](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
    render_parameters p;
    p.style = look;
    std::printf("| molecule | atlas | texels sampled | probe | sampled bake | whole bake | same picture |\n"
                "|---|---|---|---|---|---|---|\n");
    for (const named_molecule& m : molecules) {
        // Both renderers get the same view and parameters, so their pictures can be compared byte
        // for byte.
        const atlas_view view = view_of(width, height);
        molecule_renderer whole(&library, m.mol, width * factor, height * factor, standard_atlas_size, p,
                                bake_timing::in_steps, view);
        // Construction is outside the timed span; only finish_bake of the whole atlas is measured.
        const timed whole_bake = measure([&] { whole.finish_bake(); });
        const rgb_image a = draw_picture(whole, initial_rotation(), width, height, factor);

        molecule_renderer part(&library, m.mol, width * factor, height * factor, standard_atlas_size, p,
                               bake_timing::in_steps, view);
        std::shared_ptr<texel_mask> wanted;
        // The probe is timed apart from the bake. It finds the texels that the start-view picture
        // samples.
        const timed probe = measure([&] {
            wanted = std::make_shared<texel_mask>(sampled_texels(part, initial_rotation(), width, height, factor));
        });
        // Restricting the bake to the wanted texels and finishing it are timed together.
        const timed part_bake = measure([&] {
            restrict_bake(part, wanted, false);
            part.finish_bake();
        });
        const rgb_image b = draw_picture(part, initial_rotation(), width, height, factor);
        // Marked texels as a share of the square atlas; for example, 1,048,576 texels of a 2048
        // atlas give 25.0%.
        const double share = 100.0 * static_cast<double>(wanted->count()) /
                             (static_cast<double>(part.get_atlas_size()) * part.get_atlas_size());
        std::printf("| %s | %u | %.1f%% | %.2f s (%.2f) | %.2f s (%.2f) | %.2f s (%.2f) | %s |\n", m.name.c_str(),
                    part.get_atlas_size(), share, probe.wall, probe.cpu, part_bake.wall, part_bake.cpu,
                    whole_bake.wall, whole_bake.cpu, a.pixels == b.pixels ? "yes" : "NO");
        // Flushed so each row shows as soon as its molecule is done.
        std::fflush(stdout);
    }
    return 0;
}
