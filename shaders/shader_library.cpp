/*
 * Builds the fifteen program entries of shader_library from one constant table. Each recipe names
 * its member, its two stages as pointers into shader_sources, how many attribute names to bind,
 * whether it writes color, how many leading uniform slots to look up, and a first sampler. The
 * constructor walks the table in order, and build does each entry: compile, bind, link, and only
 * on success fill the locations and set the sampler units, leaving no program current. Swapping
 * one field of shader_sources changes one stage without touching the table.
 */
#include "shaders/shader_library.hpp"

#include <array>
#include <string>

#include "shaders/glsl_sources.hpp"

namespace kesp {

namespace {

// Attribute numbers shared by every impostor program, so one vertex layout
// feeds all; the mesh programs share theirs likewise.
constexpr std::array<const char*, 6> impostor_attribute_names = {"position", "st",     "color_radius",
                                                                  "uv",       "uvquad", "dir"};
static_assert(impostor_attribute_names.size() == 6);

// A prefix of a name array: entry i is bound to attribute number i.
struct attribute_list {
    const char* const* names;
    int count;  // binds names 0 .. count-1 to their numbers
};
// Example: impostor_attributes(3) binds position to 0, st to 1 and color_radius to 2.
constexpr attribute_list impostor_attributes(int count) { return {impostor_attribute_names.data(), count}; }
constexpr attribute_list mesh_attributes(int count) { return {mesh_attribute_names.data(), count}; }
// With a count of 0 the binding loop never reads names.
constexpr attribute_list no_attributes{nullptr, 0};

// Every entry looks up a prefix of these, in this order.
struct uniform_slot {
    const char* name;
    // A member pointer, so one loop fills whichever location field a slot names.
    GLint program_entry::*location;
};
// Order matters: a recipe's uniform_count of 3 takes model_view, projection and scale_factor.
constexpr std::array<uniform_slot, 15> uniform_slots = {{
    {"model_view", &program_entry::model_view},
    {"projection", &program_entry::projection},
    {"scale_factor", &program_entry::scale_factor},
    {"texlen", &program_entry::texlen},
    {"border_and_flatness", &program_entry::border_and_flatness},
    {"lighting_params", &program_entry::lighting_params},
    {"edge_smoothing", &program_entry::edge_smoothing},
    {"ao_weights", &program_entry::ao_weights},
    {"ao_split", &program_entry::ao_split},
    {"background", &program_entry::background},
    {"ao_last", &program_entry::ao_last},
    {"ao_part", &program_entry::ao_part},
    {"ao_probe", &program_entry::ao_probe},
    {"pass_params", &program_entry::pass_params},
    {"vertex_range", &program_entry::vertex_range},
}};
static_assert(uniform_slots.size() == 15);
// All fifteen slots. The screen count of 13 stops at ao_probe, leaving pass_params and
// vertex_range at -1.
constexpr int all_uniforms = static_cast<int>(uniform_slots.size());
// The impostors' screen programs: up to the bake's weighting and probe.
constexpr int screen_uniforms = 13;

// Samplers beyond a recipe's first, each on a texture unit of its own.
struct sampler_unit {
    const char* name;
    GLint unit;
};
// Looked up in every linked program; a name a program lacks gives -1 and is skipped, so atom_data,
// for example, gets unit 2 wherever it is used.
constexpr std::array<sampler_unit, 4> more_samplers = {
    {{"atoms_seen", 1}, {"atom_data", 2}, {"ao_parts", 3}, {"vertex_data", 4}}};

struct entry_recipe {
    // The library member the recipe builds, reached through this->* in the constructor.
    program_entry shader_library::*entry;
    const char* entry_name;
    const char* vertex_name;
    // Member pointers into shader_sources, so a recipe names which text to use without holding it.
    std::string_view shader_sources::*vertex_source;
    const char* fragment_name;
    std::string_view shader_sources::*fragment_source;
    attribute_list attributes;
    bool writes_color;
    int uniform_count;    // first entries of uniform_slots
    const char* sampler;  // set to texture unit 0, or null
};

// In the same order as the members of shader_library. Some recipes reuse another's vertex text:
// mesh_outline_depth takes the shadow-map one and the other three outline passes take
// sphere_shading_vs. Each recipe still compiles its own stage object.
constexpr std::array<entry_recipe, 15> recipes = {{
    {&shader_library::sphere_draw_to_screen, "sphere_draw_to_screen", "sphere_draw_to_screen_vs",
     &shader_sources::sphere_draw_to_screen_vs, "sphere_draw_to_screen_fs",
     &shader_sources::sphere_draw_to_screen_fs, impostor_attributes(5), true, screen_uniforms, "ao_atlas"},
    {&shader_library::sphere_draw_to_shadowmap, "sphere_draw_to_shadowmap", "sphere_draw_to_shadowmap_vs",
     &shader_sources::sphere_draw_to_shadowmap_vs, "sphere_draw_to_shadowmap_fs",
     &shader_sources::sphere_draw_to_shadowmap_fs, impostor_attributes(3), false, 3, nullptr},
    {&shader_library::sphere_draw_to_ao_atlas, "sphere_draw_to_ao_atlas", "sphere_draw_to_ao_atlas_vs",
     &shader_sources::sphere_draw_to_ao_atlas_vs, "sphere_draw_to_ao_atlas_fs",
     &shader_sources::sphere_draw_to_ao_atlas_fs, impostor_attributes(5), true, 3, "shadowmap"},
    {&shader_library::cylinder_draw_to_screen, "cylinder_draw_to_screen", "cylinder_draw_to_screen_vs",
     &shader_sources::cylinder_draw_to_screen_vs, "cylinder_draw_to_screen_fs",
     &shader_sources::cylinder_draw_to_screen_fs, impostor_attributes(6), true, screen_uniforms, "ao_atlas"},
    {&shader_library::cylinder_draw_to_shadowmap, "cylinder_draw_to_shadowmap", "cylinder_draw_to_shadowmap_vs",
     &shader_sources::cylinder_draw_to_shadowmap_vs, "cylinder_draw_to_shadowmap_fs",
     &shader_sources::cylinder_draw_to_shadowmap_fs, impostor_attributes(6), false, 3, nullptr},
    {&shader_library::cylinder_draw_to_ao_atlas, "cylinder_draw_to_ao_atlas", "cylinder_draw_to_ao_atlas_vs",
     &shader_sources::cylinder_draw_to_ao_atlas_vs, "cylinder_draw_to_ao_atlas_fs",
     &shader_sources::cylinder_draw_to_ao_atlas_fs, impostor_attributes(6), true, 3, "shadowmap"},
    // Its colour output holds the atom seen, counted from 1.
    {&shader_library::sphere_visibility, "sphere_visibility", "sphere_visibility_vs",
     &shader_sources::sphere_visibility_vs, "sphere_visibility_fs", &shader_sources::sphere_visibility_fs,
     impostor_attributes(3), true, 5, nullptr},
    {&shader_library::sphere_shading, "sphere_shading", "sphere_shading_vs", &shader_sources::sphere_shading_vs,
     "sphere_shading_fs", &shader_sources::sphere_shading_fs, no_attributes, true, screen_uniforms, "ao_atlas"},
    {&shader_library::mesh_draw_to_screen, "mesh_draw_to_screen", "mesh_draw_to_screen_vs",
     &shader_sources::mesh_draw_to_screen_vs, "mesh_draw_to_screen_fs", &shader_sources::mesh_draw_to_screen_fs,
     mesh_attributes(4), true, all_uniforms, nullptr},
    {&shader_library::mesh_draw_to_shadowmap, "mesh_draw_to_shadowmap", "mesh_draw_to_shadowmap_vs",
     &shader_sources::mesh_draw_to_shadowmap_vs, "mesh_draw_to_shadowmap_fs",
     &shader_sources::mesh_draw_to_shadowmap_fs, mesh_attributes(1), false, 3, nullptr},
    // Its vertices come from gl_VertexID alone.
    {&shader_library::mesh_draw_to_ao_atlas, "mesh_draw_to_ao_atlas", "mesh_draw_to_ao_atlas_vs",
     &shader_sources::mesh_draw_to_ao_atlas_vs, "mesh_draw_to_ao_atlas_fs",
     &shader_sources::mesh_draw_to_ao_atlas_fs, no_attributes, true, all_uniforms, "shadowmap"},
    {&shader_library::mesh_outline_depth, "mesh_outline_depth", "mesh_draw_to_shadowmap_vs",
     &shader_sources::mesh_draw_to_shadowmap_vs, "mesh_outline_depth_fs", &shader_sources::mesh_outline_depth_fs,
     mesh_attributes(1), true, 3, nullptr},
    {&shader_library::mesh_outline_seed, "mesh_outline_seed", "sphere_shading_vs", &shader_sources::sphere_shading_vs,
     "mesh_outline_seed_fs", &shader_sources::mesh_outline_seed_fs, no_attributes, true, all_uniforms,
     "outline_source"},
    {&shader_library::mesh_outline_flood, "mesh_outline_flood", "sphere_shading_vs",
     &shader_sources::sphere_shading_vs, "mesh_outline_flood_fs", &shader_sources::mesh_outline_flood_fs,
     no_attributes, true, all_uniforms, "outline_source"},
    {&shader_library::mesh_outline_draw, "mesh_outline_draw", "sphere_shading_vs", &shader_sources::sphere_shading_vs,
     "mesh_outline_draw_fs", &shader_sources::mesh_outline_draw_fs, no_attributes, true, all_uniforms,
     "outline_source"},
}};
static_assert(recipes.size() == 15);

// Compile failures are already reported per stage, so a link failure is
// reported only for a program whose stages all compiled.
void report_link_failure(const error_reporter& reporter, const char* entry_name, GLuint id) {
    // Without a reporter the failure goes unseen; build still stops with its locations at -1.
    if (!reporter) return;
    reporter(std::string("could not link \"") + entry_name + "\":" + info_log(id, true));
}

void build(program_entry& entry, const entry_recipe& recipe, const shader_sources& sources,
           const error_reporter& reporter) {
    // The program object exists from program_entry's construction, so its id is known before any
    // stage.
    const GLuint id = entry.program.id();
    // Both stages go through one builder, whose failed() is true if either did not compile; the
    // program is linked anyway.
    const bool compile_failed = program_builder(reporter, entry.program)
                                    .compile(recipe.vertex_name, GL_VERTEX_SHADER, sources.*recipe.vertex_source)
                                    .compile(recipe.fragment_name, GL_FRAGMENT_SHADER, sources.*recipe.fragment_source)
                                    .failed();
    // Attribute and output bindings apply at the next link, so they come before glLinkProgram.
    for (int number = 0; number < recipe.attributes.count; ++number)
        glBindAttribLocation(id, static_cast<GLuint>(number), recipe.attributes.names[number]);
    // Recipes that write no colour, the shadow-map ones, bind no output.
    if (recipe.writes_color) glBindFragDataLocation(id, 0, "color");
    glLinkProgram(id);

    GLint linked = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        // A program whose stages failed already has its compile errors reported; a link error
        // would add nothing.
        if (!compile_failed) report_link_failure(reporter, recipe.entry_name, id);
        // An unlinked program has no uniforms; its locations stay -1 and
        // asking GL would only raise errors.
        return;
    }

    // Fills the first uniform_count location fields in uniform_slots order; the rest keep -1.
    for (int i = 0; i < recipe.uniform_count; ++i) {
        const uniform_slot& slot = uniform_slots[static_cast<std::size_t>(i)];
        entry.*slot.location = entry.program.uniform_location(slot.name);
    }
    // glUniform1i sets uniforms of the current program, so this one is made current first.
    glUseProgram(id);
    // The recipe's first sampler reads texture unit 0.
    if (recipe.sampler) glUniform1i(entry.program.uniform_location(recipe.sampler), 0);
    for (const sampler_unit& more : more_samplers)
        if (const GLint at = entry.program.uniform_location(more.name); at != -1) glUniform1i(at, more.unit);
    // The ambient term of a complete atlas, until a bake under way says otherwise.
    if (entry.ao_weights != -1) glUniform4f(entry.ao_weights, 0, 0, 0, 0);
    if (entry.ao_part != -1) glUniform2f(entry.ao_part, -1, 0);
    // Leaves no program current, as the library's constructor promises.
    glUseProgram(0);
}

}  // namespace

// Fields in declaration order. The four outline entries have only fragment texts, since their
// vertex stages come from other fields.
shader_sources shader_sources::built_in() {
    return {glsl::sphere_draw_to_screen_vert,    glsl::sphere_draw_to_screen_frag,
            glsl::sphere_draw_to_shadowmap_vert, glsl::sphere_draw_to_shadowmap_frag,
            glsl::sphere_draw_to_ao_atlas_vert,  glsl::sphere_draw_to_ao_atlas_frag,
            glsl::cylinder_draw_to_screen_vert,  glsl::cylinder_draw_to_screen_frag,
            glsl::cylinder_draw_to_shadowmap_vert, glsl::cylinder_draw_to_shadowmap_frag,
            glsl::cylinder_draw_to_ao_atlas_vert,  glsl::cylinder_draw_to_ao_atlas_frag,
            glsl::sphere_visibility_vert,          glsl::sphere_visibility_frag,
            glsl::sphere_shading_vert,             glsl::sphere_shading_frag,
            glsl::mesh_draw_to_screen_vert,        glsl::mesh_draw_to_screen_frag,
            glsl::mesh_draw_to_shadowmap_vert,     glsl::mesh_draw_to_shadowmap_frag,
            glsl::mesh_draw_to_ao_atlas_vert,      glsl::mesh_draw_to_ao_atlas_frag,
            glsl::mesh_outline_depth_frag,         glsl::mesh_outline_seed_frag,
            glsl::mesh_outline_flood_frag,         glsl::mesh_outline_draw_frag};
}

// Compiles the texts built into the system.
shader_library::shader_library(const error_reporter& reporter)
    : shader_library(reporter, shader_sources::built_in()) {}

shader_library::shader_library(const error_reporter& reporter, const shader_sources& sources) {
    // Each recipe builds the member it names. A failed program is reported and left with -1
    // locations, and the loop goes on.
    for (const entry_recipe& recipe : recipes) build(this->*recipe.entry, recipe, sources, reporter);
}

}  // namespace kesp
