#pragma once
// The eight GLSL programs of the system, built once per GL context, each with
// the uniform locations the drawing code needs.

#include <string_view>

#include "shaders/shader.hpp"

namespace kesp {

struct program_entry {
    kesp::program program;
    GLint model_view = -1;
    GLint projection = -1;
    GLint scale_factor = -1;
    GLint texlen = -1;
    GLint border_and_flatness = -1;
    GLint lighting_params = -1;
    GLint edge_smoothing = -1;
    // The ambient term's weights while a bake is under way.
    GLint ao_weights = -1;
    GLint ao_split = -1;
    GLint background = -1;
    GLint ao_last = -1;
    GLint ao_part = -1;
    GLint ao_probe = -1;
};

// The sixteen stage texts the library compiles; built_in() gives the ones
// compiled into the system. Tools and tests may swap single stages.
struct shader_sources {
    std::string_view sphere_draw_to_screen_vs;
    std::string_view sphere_draw_to_screen_fs;
    std::string_view sphere_draw_to_shadowmap_vs;
    std::string_view sphere_draw_to_shadowmap_fs;
    std::string_view sphere_draw_to_ao_atlas_vs;
    std::string_view sphere_draw_to_ao_atlas_fs;
    std::string_view cylinder_draw_to_screen_vs;
    std::string_view cylinder_draw_to_screen_fs;
    std::string_view cylinder_draw_to_shadowmap_vs;
    std::string_view cylinder_draw_to_shadowmap_fs;
    std::string_view cylinder_draw_to_ao_atlas_vs;
    std::string_view cylinder_draw_to_ao_atlas_fs;
    std::string_view sphere_visibility_vs;
    std::string_view sphere_visibility_fs;
    std::string_view sphere_shading_vs;
    std::string_view sphere_shading_fs;

    static shader_sources built_in();
};

class shader_library {
public:
    // Needs a current OpenGL 3.3 core context. Compile and link failures go
    // to the reporter; the library is complete either way. No program is
    // current afterwards.
    explicit shader_library(const error_reporter& reporter);
    shader_library(const error_reporter& reporter, const shader_sources& sources);
    shader_library(const shader_library&) = delete;
    shader_library& operator=(const shader_library&) = delete;

    // Built in this order and destroyed in reverse.
    program_entry sphere_draw_to_screen;
    program_entry sphere_draw_to_shadowmap;
    program_entry sphere_draw_to_ao_atlas;
    program_entry cylinder_draw_to_screen;
    program_entry cylinder_draw_to_shadowmap;
    program_entry cylinder_draw_to_ao_atlas;
    // A frame of spheres in two passes: the atom each pixel shows, then one
    // shading per pixel, the edges' coverage from the atoms' exact outlines.
    program_entry sphere_visibility;
    program_entry sphere_shading;
};

}  // namespace kesp
