// Picks the tile cap: for a table of molecules, lighting presets and caps
// (tile texels per pixel of the largest on-screen extent), the share of a
// picture's pixels that differ by more than 8 levels in any channel from
// the picture of the uncapped atlas, at the start view and at the largest
// zoom at which that cap still leaves tiles narrower than the uncapped
// ones (zoomed about the molecule's centre). kesp-render's picture:
// 1132 x 770, supersampled twice.
//
//   bench_tile_cap [--pdb FILE ...] [--ratios 0.25,0.5,...] [--style NAME]
//
// Prints one table row per case; "-" where the cap leaves the tiles
// uncapped.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "glload/gl_entry_points.hpp"
#include "glload/headless_gl.hpp"
#include "molecule/bonds.hpp"
#include "molecule/default_molecule.hpp"
#include "molecule/pdb_reader.hpp"
#include "render/molecule_renderer.hpp"
#include "render/picture.hpp"
#include "render/tile_cap.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {
namespace {

constexpr std::uint32_t width = 1132, height = 770, factor = 2;
constexpr int level_threshold = 8;

struct named_molecule {
    std::string name;
    molecule mol;
};

struct difference {
    double all = 0;       // share of all pixels over the threshold
    double molecule = 0;  // share of the molecule's pixels
};

difference compare(const rgb_image& a, const rgb_image& b) {
    std::size_t off = 0, covered = 0;
    const std::size_t pixels = static_cast<std::size_t>(a.width) * a.height;
    for (std::size_t i = 0; i < pixels; ++i) {
        bool differs = false, on_molecule = false;
        for (int c = 0; c < 3; ++c) {
            const int x = a.pixels[3 * i + c], y = b.pixels[3 * i + c];
            differs |= std::abs(x - y) > level_threshold;
            on_molecule |= x != static_cast<int>(std::lround(background_color[c] * 255));
        }
        off += differs ? 1 : 0;
        covered += on_molecule ? 1 : 0;
    }
    return {100.0 * static_cast<double>(off) / static_cast<double>(pixels),
            covered ? 100.0 * static_cast<double>(off) / static_cast<double>(covered) : 0.0};
}

rgb_image picture(molecule_renderer& r, const render_parameters& p, float zoom) {
    r.set_parameters(p);
    r.set_zoom_and_pan(zoom, 0, 0);
    return draw_picture(r, initial_rotation(), width, height, factor);
}

}  // namespace
}  // namespace kesp

int main(int argc, char** argv) {
    using namespace kesp;
    std::vector<named_molecule> molecules;
    {
        std::istringstream in{std::string(default_molecule_pdb)};
        molecules.push_back({"built-in", read_pdb(in)});
    }
    std::vector<float> ratios = {0.25f, 0.35f, 0.5f, 0.7f, 1.0f};
    style look = style::space_filling;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--pdb" && i + 1 < argc) {
            const std::string path = argv[++i];
            std::ifstream in(path);
            molecules.push_back({path.substr(path.find_last_of('/') + 1), read_pdb(in)});
        } else if (arg == "--ratios" && i + 1 < argc) {
            ratios.clear();
            std::stringstream list(argv[++i]);
            for (std::string v; std::getline(list, v, ',');) ratios.push_back(std::stof(v));
        } else if (arg == "--style" && i + 1 < argc) {
            const std::string name = argv[++i];
            look = name == "sticks" ? style::sticks : name == "balls-and-sticks" ? style::balls_and_sticks
                                                                                 : style::space_filling;
        } else {
            std::fprintf(stderr, "usage: bench_tile_cap [--pdb FILE ...] [--ratios a,b,...] [--style NAME]\n");
            return 2;
        }
    }

    headless_gl_context context;
    init_gl_entry_points();
    shader_library library([](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
    render_parameters plain;
    plain.style = look;
    const render_parameters mixed = apply_preset(*find_preset("Mixed"), plain);
    const struct {
        const char* name;
        render_parameters p;
    } lightings[] = {{"default", plain}, {"Mixed", mixed}};

    std::printf("| molecule | texels per pixel | tile (uncapped) | zoom | %% pixels > %d levels, default | Mixed "
                "| of the molecule's pixels, default | Mixed |\n|---|---|---|---|---|---|---|---|\n",
                level_threshold);
    for (const named_molecule& m : molecules) {
        molecule_renderer full(&library, m.mol, width * factor, height * factor, standard_atlas_size, plain);
        const std::uint32_t uncapped = full.get_tile_size();
        const std::vector<bond> bonds = draws_bonds(look) ? find_bonds(m.mol) : std::vector<bond>{};
        const geometry_settings settings{plain.radius_scale, plain.color_mode, look, standard_atlas_size};
        const float extent =
            largest_extent_pixels(m.mol, settings, drawn_bonds(m.mol, bonds, settings), view_of(width, height));
        for (float ratio : ratios) {
            // The largest zoom whose cap is still below the uncapped tile.
            const float most_zoom = std::min(100.0f, (static_cast<float>(uncapped) - 1.5f) / (ratio * extent));
            for (float zoom : {1.0f, most_zoom}) {
                if (zoom < 1) {
                    std::printf("| %s | %.2f | - (%u) | %.2f | - | - | - | - |\n", m.name.c_str(), ratio, uncapped,
                                zoom);
                    break;
                }
                // The cap for this ratio at this zoom: the view's pixels
                // scaled so that the built-in ratio gives it.
                const atlas_view view{view_of(width, height, zoom).pixels * ratio / tile_texels_per_pixel};
                molecule_renderer capped(&library, m.mol, width * factor, height * factor, standard_atlas_size, plain,
                                         bake_timing::at_once, view);
                difference d[2];
                for (int l = 0; l < 2; ++l) {
                    const rgb_image a = picture(full, lightings[l].p, zoom);
                    const rgb_image b = picture(capped, lightings[l].p, zoom);
                    d[l] = compare(a, b);
                }
                std::printf("| %s | %.2f | %u (%u) | %.2f | %.3f | %.3f | %.3f | %.3f |\n", m.name.c_str(), ratio,
                            capped.get_tile_size(), uncapped, zoom, d[0].all, d[1].all, d[0].molecule,
                            d[1].molecule);
                std::fflush(stdout);
                if (zoom == most_zoom) break;
            }
        }
    }
    return 0;
}
