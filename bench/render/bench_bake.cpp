// The ambient-occlusion bake on its own, case by case: wall and processor
// time of a whole bake at the default atlas (2048), with every shortcut and
// with none, how many discs and tiles the shortcuts leave to draw, and
// whether both atlases agree texel for texel.
//
//   bench_bake                       the built-in cases
//   bench_bake --pdb FILE            also FILE at radius scale 1 and 99.99,
//                                    and its first 208 atoms at 99.99
//   bench_bake --only NAME ...       the cases whose name contains NAME (NAME$: is NAME)
//   bench_bake --reference           also bake without shortcuts and compare
//   bench_bake --steps UNITS         bake in steps of UNITS work units
//   bench_bake --atoms N ...         tiled proteins of N atoms (needs --pdb)
//   bench_bake --style NAME ...      bake each case in these styles, one after
//                                    the other (default space-filling)

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "glload/gl_entry_points.hpp"
#include "glload/headless_gl.hpp"
#include "molecule/bonds.hpp"
#include "molecule/default_molecule.hpp"
#include "molecule/pdb_reader.hpp"
#include "render/ao_directions.hpp"
#include "render/bake_plan.hpp"
#include "render/molecule_renderer.hpp"
#include "shaders/shader_library.hpp"
#include "tiled_molecule.hpp"

namespace kesp {
namespace {

using clock_type = std::chrono::steady_clock;

// User plus system time of the whole process in seconds, counting every thread, so work on helper
// threads shows here but not in wall time.
double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives megabytes; it is the peak so far
// and never falls.
double peak_megabytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

molecule from_text(const std::string& text) {
    std::istringstream in(text);
    return read_pdb(in);
}

// Builds `atoms` atoms keyed 1 to atoms with the same zero fields, their names cycling through the
// four: n = 5 gives serial 6 the name " N  ".
molecule co_located(std::uint32_t atoms) {
    static constexpr const char* names[] = {" C  ", " N  ", " O  ", " S  "};
    molecule m;
    for (std::uint32_t n = 0; n < atoms; ++n) m.atoms[n + 1] = atom{names[n % 4], "A", 0, 0, 0};
    return m;
}

// Copies atoms in m.atoms' iteration order until `count` are taken; a molecule with fewer gives
// all of them.
molecule first_atoms(const molecule& m, std::size_t count) {
    molecule out;
    for (const auto& [serial, a] : m.atoms) {
        if (out.atoms.size() == count) break;
        out.atoms[serial] = a;
    }
    return out;
}

// make runs only for a case --only selects, so an unwanted case never builds its molecule.
struct bake_case {
    std::string name;
    std::function<molecule()> make;
    float radius_scale;
};

// Reads level 0 of the atlas as edge by edge 16-bit red values; a pack alignment of 2 matches the
// 2-byte texels, so no row gets padding whatever the edge.
std::vector<std::uint16_t> read_atlas(const molecule_renderer& r) {
    const std::size_t edge = r.get_atlas_size();
    std::vector<std::uint16_t> raw(edge * edge);
    glBindTexture(GL_TEXTURE_2D, r.get_atlas_texture());
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_SHORT, raw.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return raw;
}

// wall and cpu cover only the bake; frame_ms is the median of five frames drawn before it; steps
// counts bake_step calls, or 1 for finish_bake.
struct bake_result {
    double wall = 0, cpu = 0, frame_ms = 0;
    std::size_t steps = 0;
    std::vector<std::uint16_t> atlas;
};

// Each call makes a fresh renderer, so every bake of a case starts from nothing;
// bake_timing::in_steps leaves the bake for this function to drive.
bake_result bake(const shader_library& library, const molecule& m, float radius_scale, style look,
                 const bake_shortcuts& s, std::uint64_t step_units, bool keep_atlas) {
    render_parameters p;
    p.radius_scale = radius_scale;
    p.style = look;
    molecule_renderer r(&library, m, 1132, 770, 2048, p, bake_timing::in_steps);
    r.set_bake_shortcuts(s);
    bake_result out;
    {
        // A frame at the viewer's size, which costs the same before the bake.
        offscreen_framebuffer target(1132, 770);
        r.get_visible_atom_count();
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            const auto start = clock_type::now();
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            r.draw(quaternion{0.9238795f, -0.3131391f, 0.1935330f, -0.1045728f});
            glFinish();
            times.push_back(std::chrono::duration<double, std::milli>(clock_type::now() - start).count());
        }
        std::sort(times.begin(), times.end());
        // Five sorted times put the median at index 2.
        out.frame_ms = times[2];
        // Rebinds the default framebuffer before target goes out of scope at the brace.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Drains the frames' outstanding GPU work so none of it is charged to the bake's wall time.
    glFinish();
    const double cpu0 = cpu_seconds();
    const auto start = clock_type::now();
    // Without --steps the bake is one finish_bake call; with it, bake_step runs until is_baking is
    // false, with a glFinish after each, so each step's GPU work is done before the next and the
    // wall time holds one wait per step.
    if (step_units == 0) {
        r.finish_bake();
        out.steps = 1;
    } else {
        while (r.is_baking()) {
            r.bake_step(step_units);
            glFinish();
            ++out.steps;
        }
    }
    glFinish();
    out.wall = std::chrono::duration<double>(clock_type::now() - start).count();
    out.cpu = cpu_seconds() - cpu0;
    // The atlas is read back after the clocks stop, so the readback is in neither time.
    if (keep_atlas) out.atlas = read_atlas(r);
    return out;
}

// What the plans leave to draw, summed over the 162 directions.
void print_plan_counts(const molecule& m, float radius_scale, style look) {
    // Each impostor has four vertices, atoms first and then bonds; a sphere is its first vertex's
    // position with radius in color_radius[3], and a bond runs from its vertex 0 to its vertex 2.
    const impostor_geometry g = build_geometry(m, {radius_scale, color_mode::element, look, 2048}, find_bonds(m));
    bake_scene scene;
    for (std::uint32_t k = 0; k < g.atom_count; ++k) {
        const impostor_vertex& v = g.vertices[4 * std::size_t{k}];
        scene.spheres.push_back({v.position[0], v.position[1], v.position[2], v.color_radius[3]});
    }
    for (std::uint32_t j = 0; j < g.bond_count; ++j) {
        const impostor_vertex* q = &g.vertices[4 * (std::size_t{g.atom_count} + j)];
        scene.cylinders.push_back({q[0].position[0], q[0].position[1], q[0].position[2], q[2].position[0],
                                   q[2].position[1], q[2].position[2], q[0].color_radius[3]});
    }
    scene.scale_factor = g.frame.scale_factor;
    scene.view_translation = g.frame.view_translation;
    scene.shadow_size = 2048;
    scene.depth_bits = 24;
    // The planner gets the same atlas and shadow size (2048) as the bakes below, so its counts
    // describe what they draw.
    bake_planner planner(std::move(scene), {});
    direction_plan plan;
    std::uint64_t discs = 0, tiles = 0, shadow_texels = 0, all_shadow_texels = 0;
    const auto t0 = clock_type::now();
    // Sums over every direction what its plan keeps: discs and bands in the shadow pass, tiles in
    // the atlas, and the shadow texels of the kept quads.
    for (const vec3& d : ao_directions()) {
        planner.plan(d, plan);
        discs += plan.shadow_quads.size();
        tiles += plan.atlas_quads.size();
        for (std::uint32_t q : plan.shadow_quads) shadow_texels += planner.shadow_texels(q);
    }
    const double planning = std::chrono::duration<double>(clock_type::now() - t0).count();
    const std::uint32_t quads = g.atom_count + g.bond_count;
    // The reference total is every quad's texels in every direction: 100 quads over 162 directions
    // are 16,200 draws, so 8,100 drawn discs print as 50.0%.
    for (std::uint32_t k = 0; k < quads; ++k) all_shadow_texels += planner.shadow_texels(k);
    all_shadow_texels *= ao_direction_count;
    const double all = static_cast<double>(quads) * ao_direction_count;
    std::printf("    %u atoms, %u bonds, tiles of %u texels\n", g.atom_count, g.bond_count, g.layout.tile_size);
    std::printf("    drawn: %.1f%% of discs and bands (%.1f%% of their texels), %.1f%% of tiles; planning %.2f s\n",
                100.0 * static_cast<double>(discs) / all,
                100.0 * static_cast<double>(shadow_texels) / static_cast<double>(all_shadow_texels),
                100.0 * static_cast<double>(tiles) / all, planning);
}

}  // namespace
}  // namespace kesp

int main(int argc, char** argv) {
    using namespace kesp;
    std::vector<std::string> only;
    std::vector<std::uint32_t> tiled_sizes;
    std::string pdb;
    bool reference = false;
    std::uint64_t step_units = 0;
    std::string atlas_fs;
    std::vector<style> looks;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option that takes a value matches only when a value follows it; otherwise it falls
        // through to the usage message.
        if (a == "--pdb" && i + 1 < argc) pdb = argv[++i];
        else if (a == "--only" && i + 1 < argc) only.push_back(argv[++i]);
        else if (a == "--reference") reference = true;
        else if (a == "--steps" && i + 1 < argc) step_units = std::stoull(argv[++i]);
        else if (a == "--atlas-fs" && i + 1 < argc) {
            std::ifstream f(argv[++i]);
            std::stringstream ss;
            ss << f.rdbuf();
            atlas_fs = ss.str();
        }
        else if (a == "--atoms" && i + 1 < argc) tiled_sizes.push_back(static_cast<std::uint32_t>(std::stoul(argv[++i])));
        else if (a == "--style" && i + 1 < argc) {
            const std::string name = argv[++i];
            // A style is found by its option_value, the same text printed as its name below.
            const auto found = std::find_if(styles.begin(), styles.end(),
                                            [&](const style_description& d) { return d.option_value == name; });
            if (found == styles.end()) {
                std::fprintf(stderr, "unknown style %s\n", name.c_str());
                return 2;
            }
            looks.push_back(found->value);
        }
        else {
            std::fprintf(stderr,
                         "usage: %s [--pdb FILE] [--only NAME]... [--reference] [--steps UNITS] [--atoms N]... "
                         "[--style NAME]...\n",
                         argv[0]);
            return 2;
        }
    }
    // No --style means space-filling alone.
    if (looks.empty()) looks.push_back(style::space_filling);

    std::vector<bake_case> cases = {
        {"one atom", [] { return co_located(1); }, 1.0f},
        {"400 co-located atoms", [] { return co_located(400); }, 1.0f},
        {"built-in molecule", [] { return from_text(std::string(default_molecule_pdb)); }, 1.0f},
        {"built-in molecule at radius scale 99.99", [] { return from_text(std::string(default_molecule_pdb)); },
         99.99f},
    };
    if (!pdb.empty()) {
        std::ifstream in(pdb);
        const molecule protein = read_pdb(in);
        const std::string n = std::to_string(protein.atoms.size());
        // Each lambda captures its own copy of the protein, so every case makes its molecule
        // afresh.
        cases.push_back({pdb + " (" + n + " atoms)", [protein] { return protein; }, 1.0f});
        cases.push_back({pdb + " (" + n + " atoms) at radius scale 99.99", [protein] { return protein; }, 99.99f});
        cases.push_back({"first 208 atoms of " + pdb + " at radius scale 99.99",
                         [protein] { return first_atoms(protein, 208); }, 99.99f});
        // The tiled cases sit inside this block, so --atoms adds nothing without --pdb.
        for (std::uint32_t size : tiled_sizes)
            cases.push_back({std::to_string(size) + " atoms tiled from " + pdb, [protein, size] { return tiled(protein, size); },
                             1.0f});
    }

    // The shader library is made only after the context exists and the entry points are loaded.
    headless_gl_context context;
    init_gl_entry_points();
    shader_sources sources = shader_sources::built_in();
    // --atlas-fs text replaces one built-in shader source for every bake of this run.
    if (!atlas_fs.empty()) sources.sphere_draw_to_ao_atlas_fs = atlas_fs;
    shader_library library([](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); }, sources);

    for (const bake_case& c : cases) {
        // An empty --only list selects every case; otherwise any one match is enough.
        bool wanted = only.empty();
        for (const std::string& o : only) {
            // NAME$ asks for that whole name.
            const bool whole = !o.empty() && o.back() == '$';
            // "one atom$" selects only the case named exactly one atom, while "atom" selects every
            // name containing it.
            wanted = wanted || (whole ? c.name == o.substr(0, o.size() - 1) : c.name.find(o) != std::string::npos);
        }
        if (!wanted) continue;
        const molecule m = c.make();
        for (const style look : looks) {
            const std::string style_name(styles[static_cast<std::size_t>(look)].option_value);
            std::printf("%s, %s\n", c.name.c_str(), style_name.c_str());
            print_plan_counts(m, c.radius_scale, look);
            // The fast bake keeps its atlas only under --reference, the only time it is compared.
            const bake_result fast = bake(library, m, c.radius_scale, look, {}, step_units, reference);
            std::printf("    with every shortcut: %.2f s wall, %.2f s processor, %zu steps; a frame %.0f ms\n",
                        fast.wall, fast.cpu, fast.steps, fast.frame_ms);
            if (reference) {
                // Each shortcut added in turn, from none (the bake as defined).
                const std::pair<const char*, bake_shortcuts> variants[] = {
                    {"without shortcuts", {false, false, false}},
                    {"distinct discs", {true, false, false}},
                    {"and hidden discs", {true, true, false}},
                };
                for (const auto& [label, s] : variants) {
                    // Reference bakes always run in one call and keep their atlas; == on the
                    // vectors demands equality texel for texel.
                    const bake_result other = bake(library, m, c.radius_scale, look, s, 0, true);
                    std::printf("    %-19s: %.2f s wall, %.2f s processor; atlas %s\n", label, other.wall, other.cpu,
                                other.atlas == fast.atlas ? "equal" : "DIFFERS");
                }
            }
            // The peak never falls, so this is the largest use over every case baked so far.
            std::printf("    peak memory so far: %.0f MB\n", peak_megabytes());
            std::fflush(stdout);
        }
    }
    return 0;
}
