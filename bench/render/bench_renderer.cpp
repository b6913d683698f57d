// Renderer timings on a headless context: geometry build, atlas bake (with the
// shadow passes timed on their own) and one frame at 1132 x 770, each closed
// with glFinish. Molecules: the built-in one and two generated proteins.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>

#include "glload/gl_entry_points.hpp"
#include "glload/headless_gl.hpp"
#include "molecule/default_molecule.hpp"
#include "molecule/pdb_reader.hpp"
#include "render/ao_directions.hpp"
#include "render/geometry.hpp"
#include "render/molecule_renderer.hpp"
#include "render/occlusion.hpp"
#include "molecule/tables.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {
namespace {

// Atoms on a jittered 1.5 unit grid filling a cube, names cycling through the
// usual protein elements; the same molecule on every run.
molecule generated_protein(std::uint32_t atoms) {
    static constexpr const char* names[] = {" N  ", " C  ", " C  ", " O  ", " C  ", " C  ", " N  ", " O  ", " S  "};
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> jitter(-0.3f, 0.3f);
    int edge = 1;
    while (static_cast<std::uint32_t>(edge * edge * edge) < atoms) ++edge;
    molecule m;
    for (std::uint32_t n = 0; n < atoms; ++n) {
        const int i = static_cast<int>(n % edge), j = static_cast<int>(n / edge % edge), k = static_cast<int>(n / edge / edge);
        m.atoms[n + 1] = atom{names[n % 9], std::string(1, static_cast<char>('A' + n / 2000 % 26)), i * 1.5f + jitter(rng),
                              j * 1.5f + jitter(rng), k * 1.5f + jitter(rng)};
    }
    return m;
}

molecule built_in() {
    std::istringstream in{std::string(default_molecule_pdb)};
    return read_pdb(in);
}

struct gl_setup {
    headless_gl_context context;
    std::unique_ptr<shader_library> library;
    gl_setup() {
        init_gl_entry_points();
        library = std::make_unique<shader_library>([](const std::string& m) { std::fprintf(stderr, "%s\n", m.c_str()); });
    }
};

gl_setup& gl() {
    static gl_setup setup;
    return setup;
}

molecule molecule_for(int which) {
    switch (which) {
        case 0: return built_in();
        case 1: return generated_protein(6000);
        default: return generated_protein(99999);
    }
}

const char* label_for(int which) {
    static constexpr const char* labels[] = {"built-in (7 atoms)", "protein (6,000 atoms)", "structure (99,999 atoms)"};
    return labels[which];
}

// One renderer per molecule, built on first use (its construction bakes at 2048).
molecule_renderer& renderer_for(int which) {
    gl();  // the context must outlive the renderers, so it is made first
    static std::map<int, std::unique_ptr<molecule_renderer>> cache;
    auto& slot = cache[which];
    if (!slot) {
        const auto start = std::chrono::steady_clock::now();
        slot = std::make_unique<molecule_renderer>(gl().library.get(), molecule_for(which), 0, 0, 1132, 770, 2048, 1.0f,
                                                   style::space_filling, color_mode::element);
        glFinish();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::fprintf(stderr, "construction of %s: %.2f s\n", label_for(which), took.count());
    }
    return *slot;
}

void build_geometry(benchmark::State& state) {
    molecule_renderer& r = renderer_for(static_cast<int>(state.range(0)));
    state.SetLabel(label_for(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        r.set_color_mode(r.parameters().color_mode == color_mode::element ? color_mode::chain : color_mode::element);  // a change: one build, no bake
        glFinish();
    }
}
BENCHMARK(build_geometry)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Finding the buried atoms, which runs with every radius change next to the
// bake (not with colour changes).
void hidden_atoms(benchmark::State& state) {
    const molecule m = molecule_for(static_cast<int>(state.range(0)));
    std::vector<sphere> spheres;
    for (const auto& [serial, a] : m.atoms) spheres.push_back({a.x, a.y, a.z, element_radius(element_key(a))});
    std::size_t visible = 0;
    for (auto _ : state) visible = exposed_spheres(spheres).size();
    state.SetLabel(std::string(label_for(static_cast<int>(state.range(0)))) + ", " + std::to_string(visible) +
                   " drawn");
}
BENCHMARK(hidden_atoms)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void frame(benchmark::State& state) {
    molecule_renderer& r = renderer_for(static_cast<int>(state.range(0)));
    state.SetLabel(label_for(static_cast<int>(state.range(0))));
    offscreen_framebuffer fb(1132, 770);
    r.resize(0, 0, 1132, 770);
    const quaternion rotation{0.9238795f, 0.0f, 0.3826834f, 0.0f};
    for (auto _ : state) {
        glClearColor(0.4f, 0.5f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        r.draw(rotation);
        glFinish();
    }
}
BENCHMARK(frame)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A whole bake at 2048 (set_radius_scale also rebuilds the geometry, which
// build_geometry above times on its own).
void bake(benchmark::State& state) {
    molecule_renderer& r = renderer_for(static_cast<int>(state.range(0)));
    state.SetLabel(label_for(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        r.set_radius_scale(1.0f);
        glFinish();
    }
}
BENCHMARK(bake)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

// The 162 shadow passes of a bake alone, drawn the same way from the
// renderer's buffers; the atlas passes take the rest of the bake time.
void bake_shadow_passes(benchmark::State& state) {
    molecule_renderer& r = renderer_for(static_cast<int>(state.range(0)));
    state.SetLabel(label_for(static_cast<int>(state.range(0))));
    const program_entry& entry = gl().library->sphere_draw_to_shadowmap;
    const GLsizei w = 2048;
    const auto atoms = static_cast<GLsizei>(r.get_molecule().atoms.size());

    GLuint vao = 0, fbo = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glBindBuffer(GL_ARRAY_BUFFER, r.get_vertex_buffer());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.get_index_buffer());
    for (const vertex_attribute& a : impostor_attributes) {
        glEnableVertexAttribArray(a.index);
        glVertexAttribPointer(a.index, a.floats, GL_FLOAT, GL_FALSE, sizeof(impostor_vertex),
                              reinterpret_cast<const void*>(a.offset));
    }
    texture shadow = create_texture(w, w, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadow.id(), 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glViewport(0, 0, w, w);
    glEnable(GL_DEPTH_TEST);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    const mat4 p = bake_projection(r.get_view_translation().z);
    for (auto _ : state) {
        for (const vec3& d : ao_directions()) {
            mat4 mv = bake_view(d);
            mv[14] += r.get_view_translation().z;
            glClear(GL_DEPTH_BUFFER_BIT);
            glUseProgram(entry.program.id());
            glUniformMatrix4fv(entry.model_view, 1, GL_FALSE, mv.data());
            glUniformMatrix4fv(entry.projection, 1, GL_FALSE, p.data());
            glUniform1f(entry.scale_factor, r.get_scale_factor());
            glDrawElements(GL_TRIANGLES, 6 * atoms, GL_UNSIGNED_INT, nullptr);
        }
        glFinish();
    }
    glUseProgram(0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
}
BENCHMARK(bake_shadow_passes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace kesp

BENCHMARK_MAIN();
