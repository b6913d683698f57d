// Meshes in the renderer: the bake of a protein's cartoon against the same
// protein space-filling, and frames of a 100,000-atom cartoon against the
// same atoms space-filling. Wall and processor time (llvmpipe's threads
// included), each case timed whole after a warm-up.
//
//   bench_mesh [--pdb FILE] [--atoms N] [--rounds K] [--only bake|frames]
//
// The bake, of FILE (default 1tii as PyMOL installs it) at the default
// atlas (2048), rounds interleaved:
// - space-filling: every atom, as a file opens;
// - cartoon: the cartoon of the file's first model (secondary structure
//   assigned from its backbone) with the six atoms that span the model's
//   box (its extreme atoms on each axis) as the only spheres, so the frame,
//   and with it every shadow map, is the model's: the picture the style
//   "cartoon and ligands" gives a protein without ligands;
// - the six atoms alone: what of the cartoon's bake is not the mesh's;
// - cartoon and sticks: the cartoon drawn with every atom as sticks.
// Frames, of FILE tiled to N atoms (default 100,000) at the viewer's start
// canvas (810 x 706, 4 samples, or the two-pass frame where the renderer
// prefers it), the molecule turning: the median of 15 frames after 3:
// space-filling; the cartoon (the six atoms as spheres); and space-filling
// with the cartoon, which takes the multisampled frame. Also the first
// pick on the cartoon, which builds the picker's grid over its triangles.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "../molecule/tiled_mmcif.hpp"
#include "cartoon/cartoon.hpp"
#include "glload/gl_entry_points.hpp"
#include "glload/headless_gl.hpp"
#include "glload/offscreen_framebuffer.hpp"
#include "math/camera.hpp"
#include "molecule/secondary_structure.hpp"
#include "molecule/structure_file.hpp"
#include "render/frame_pick.hpp"
#include "render/molecule_renderer.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {
namespace {

using clock_type = std::chrono::steady_clock;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct timing {
    double wall = 0, cpu = 0;
};

template <class work>
timing timed(work&& w) {
    const auto start = clock_type::now();
    const double cpu = cpu_seconds();
    w();
    glFinish();
    return {std::chrono::duration<double>(clock_type::now() - start).count(), cpu_seconds() - cpu};
}

// The atoms with the least and the greatest x, y and z: their box is the
// model's, so is the renderer's frame.
molecule extreme_atoms(const molecule& m) {
    std::set<std::uint32_t> serials;
    for (int axis = 0; axis < 3; ++axis) {
        const auto coordinate = [axis](const std::pair<const std::uint32_t, atom>& e) {
            return axis == 0 ? e.second.x : axis == 1 ? e.second.y : e.second.z;
        };
        const auto [lo, hi] = std::minmax_element(m.atoms.begin(), m.atoms.end(), [&](const auto& a, const auto& b) {
            return coordinate(a) < coordinate(b);
        });
        serials.insert(lo->first);
        serials.insert(hi->first);
    }
    molecule out;
    for (const std::uint32_t s : serials) out.atoms[s] = m.atoms.at(s);
    return out;
}

// The cartoon of `m` with every vertex naming the stand-in molecule's first
// atom: the colour does not change what a bake or a frame costs.
triangle_mesh stand_in_cartoon(const molecule& m) {
    triangle_mesh mesh = build_cartoon(m.atoms, secondary_structure_of(m.atoms, {}, true));
    for (auto& a : mesh.atoms) a = {0, 0};
    return mesh;
}

molecule first_model(const std::string& text) {
    structure_file file = read_structure(text);
    return molecule_of_model(std::move(file.content), 0);
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct context {
    headless_gl_context gl;
    std::unique_ptr<shader_library> library;
    context() {
        init_gl_entry_points();
        library = std::make_unique<shader_library>([](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
    }
};

std::unique_ptr<molecule_renderer> renderer_of(context& c, molecule m, style look, bake_timing when,
                                               std::uint32_t width = 810, std::uint32_t height = 706) {
    render_parameters p;
    p.style = look;
    return std::make_unique<molecule_renderer>(c.library.get(), std::move(m), width, height, 2048, p, when);
}

void bake_cases(context& c, const molecule& protein, int rounds) {
    const triangle_mesh cartoon = stand_in_cartoon(protein);
    const molecule corners = extreme_atoms(protein);
    std::printf("bake of %zu atoms at atlas 2048; the cartoon: %zu vertices, %zu triangles; %zu stand-in atoms\n",
                protein.atoms.size(), cartoon.vertex_count(), cartoon.triangle_count(), corners.atoms.size());
    struct bake_case {
        const char* name;
        std::vector<timing> runs;
    };
    bake_case cases[] = {{"space-filling", {}}, {"cartoon", {}}, {"the six atoms alone", {}},
                         {"cartoon and sticks", {}}};
    for (int round = 0; round < rounds; ++round) {
        cases[0].runs.push_back(timed([&] { renderer_of(c, protein, style::space_filling, bake_timing::at_once); }));
        cases[1].runs.push_back(timed([&] {
            auto r = renderer_of(c, corners, style::space_filling, bake_timing::in_steps);
            r->set_meshes({cartoon});
            r->finish_bake();
        }));
        cases[2].runs.push_back(timed([&] { renderer_of(c, corners, style::space_filling, bake_timing::at_once); }));
        cases[3].runs.push_back(timed([&] {
            auto r = renderer_of(c, protein, style::sticks, bake_timing::in_steps);
            triangle_mesh named = build_cartoon(protein.atoms, secondary_structure_of(protein.atoms, {}, true));
            r->set_meshes({std::move(named)});
            r->finish_bake();
        }));
    }
    for (const bake_case& k : cases) {
        std::printf("  %-22s", k.name);
        for (const timing& t : k.runs) std::printf("  %6.2f s wall %6.2f s cpu", t.wall, t.cpu);
        std::printf("\n");
    }
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Median frame in milliseconds, turning 3 degrees a frame about the
// vertical, the way the viewer draws (the two passes when preferred).
double frame_time(molecule_renderer& r) {
    const offscreen_framebuffer multisampled(810, 706, 4), single(810, 706, 1);
    std::vector<double> frames;
    for (int k = 0; k < 18; ++k) {
        const quaternion q = from_axis_angle({0, 1, 0}, 0.0523599f * static_cast<float>(k)) * initial_rotation();
        const auto t = clock_type::now();
        if (r.prefers_per_pixel()) {
            single.bind();
            r.draw_per_pixel(q);
        } else {
            multisampled.bind();
            glClearColor(0.4f, 0.5f, 0.6f, 1);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            r.draw(q);
        }
        glFinish();
        if (k >= 3) frames.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - t).count());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return median(frames);
}

void frame_cases(context& c, const molecule& tiled) {
    const triangle_mesh cartoon = stand_in_cartoon(tiled);
    std::printf("frames of %zu atoms at 810 x 706; the cartoon: %zu vertices, %zu triangles\n", tiled.atoms.size(),
                cartoon.vertex_count(), cartoon.triangle_count());
    {
        auto r = renderer_of(c, tiled, style::space_filling, bake_timing::in_steps);
        r->get_visible_atom_count();  // the buried atoms' search done, as a while after opening
        const double ms = frame_time(*r);
        std::printf("  %-32s %7.1f ms (%s)\n", "space-filling", ms,
                    r->prefers_per_pixel() ? "two passes" : "4 samples");
        r->set_meshes({stand_in_cartoon(tiled)});
        std::printf("  %-32s %7.1f ms (%s)\n", "space-filling with the cartoon", frame_time(*r),
                    r->prefers_per_pixel() ? "two passes" : "4 samples");
    }
    {
        auto r = renderer_of(c, extreme_atoms(tiled), style::space_filling, bake_timing::in_steps);
        r->set_meshes({cartoon});
        std::printf("  %-32s %7.1f ms (%s)\n", "cartoon", frame_time(*r),
                    r->prefers_per_pixel() ? "two passes" : "4 samples");
        frame_picker picker;
        const timing first = timed([&] { picker.pick(*r, initial_rotation(), 405, 353, 810, 706); });
        const timing next = timed([&] { picker.pick(*r, initial_rotation(), 400, 350, 810, 706); });
        std::printf("  first pick on the cartoon (grid of its triangles) %.0f ms, the next %.2f ms\n",
                    first.wall * 1000, next.wall * 1000);
    }
}

}  // namespace
}  // namespace kesp

int main(int argc, char** argv) {
    std::string pdb = "/usr/share/pymol/data/demo/1tii.pdb", only;
    long atoms = 100000;
    int rounds = 2;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i], value = argv[i + 1];
        if (name == "--pdb") {
            pdb = value;
        } else if (name == "--atoms") {
            atoms = std::stol(value);
        } else if (name == "--rounds") {
            rounds = std::stoi(value);
        } else if (name == "--only") {
            only = value;
        } else {
            std::fprintf(stderr, "unknown option %s\n", name.c_str());
            return 2;
        }
    }
    try {
        kesp::context c;
        if (only.empty() || only == "bake") kesp::bake_cases(c, kesp::first_model(kesp::read_file(pdb)), rounds);
        if (only.empty() || only == "frames") {
            kesp::bench::tiling t;
            t.protein = pdb;
            t.atoms = atoms;
            kesp::frame_cases(c, kesp::first_model(kesp::bench::tiled_text(t)));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_mesh: %s\n", e.what());
        return 1;
    }
    return 0;
}
