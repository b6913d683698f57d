#pragma once
// The GLSL programs of the system, built once per GL context, each with
// the uniform locations the drawing code needs.

#include <array>
#include <string_view>

#include "shaders/shader.hpp"

namespace kesp {

// Attribute numbers of the mesh programs: position 0, normal 1 and
// vertex_color 2 (three floats each), unlit 3 (one).
inline constexpr std::array<const char*, 4> mesh_attribute_names = {"position", "normal", "vertex_color", "unlit"};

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
    // Numbers of one pass (the mesh programs': see their stages).
    GLint pass_params = -1;
    GLint vertex_range = -1;
};

// The stage texts the library compiles; built_in() gives the ones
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
    std::string_view mesh_draw_to_screen_vs;
    std::string_view mesh_draw_to_screen_fs;
    std::string_view mesh_draw_to_shadowmap_vs;
    std::string_view mesh_draw_to_shadowmap_fs;
    std::string_view mesh_draw_to_ao_atlas_vs;
    std::string_view mesh_draw_to_ao_atlas_fs;
    std::string_view mesh_outline_depth_fs;
    std::string_view mesh_outline_seed_fs;
    std::string_view mesh_outline_flood_fs;
    std::string_view mesh_outline_draw_fs;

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
    // Triangle meshes (the cartoon, surfaces): on screen, into the shadow
    // map, and into their atlas of one texel per vertex.
    program_entry mesh_draw_to_screen;
    program_entry mesh_draw_to_shadowmap;
    program_entry mesh_draw_to_ao_atlas;
    // The meshes' outline as a pass over the canvas: their depth, where
    // silhouettes start, a jump flood from them, the outline drawn. The
    // last three cover the canvas as sphere_shading does.
    program_entry mesh_outline_depth;
    program_entry mesh_outline_seed;
    program_entry mesh_outline_flood;
    program_entry mesh_outline_draw;
};

}  // namespace kesp
