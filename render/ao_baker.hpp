#pragma once
// The ambient-occlusion bake of one molecule's geometry: the atlas it fills
// and the bake under way, run to its end at once or a step at a time. Every
// member that touches GL needs the owner's context current.

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "math/math.hpp"
#include "render/bake_plan.hpp"
#include "render/gl_holders.hpp"
#include "render/mesh_bake.hpp"
#include "render/occlusion.hpp"
#include "render/texel_mask.hpp"

namespace kesp {

class shader_library;
class mesh_buffers;
struct ao_bake_job;
struct program_entry;

// How the screen pass weighs the atlas while a bake runs: the directions
// not done yet for a texel count as lit, so its ambient term is
// (1 - texel) + offset, the offset being (162 - k) / 162 after k of the
// 162 directions. Every texel starts open and darkens towards its final
// value, never past it. The directions come in opposite pairs, and a texel
// is tested against one direction of each pair: while a pair is half done,
// the fragment's normal tells whether its texel has been (`last` facing it,
// d . n <= 0: the offset of one direction more) or not (one fewer). During
// an atlas pass the quads below `split` already have one direction more,
// and during a mesh's atlas pass the vertices below `mesh_split` (all
// quads then have it); a vertex is tested as a texel, by its normal.
struct ao_weight {
    float facing = 0;  // offset where the pair's direction done faces the normal
    float away = 0;    // offset where it does not
    vec3 last{};       // that direction; zero while every pair is whole
};
struct ao_weighting {
    ao_weight ahead;
    ao_weight behind;
    std::uint32_t split = 0;
    std::uint32_t mesh_split = 0;
    // A bake in two parts, the texels of a set first (bake_restriction's
    // then_rest): which part runs (1: the set's texels, 0: the others; -1:
    // one part only), and the offset of the other part's texels (1 before
    // their part, 0 after it). The screen shaders tell a texel's part from
    // ao_baker::part_texture().
    int running_part = -1;
    float other_offset = 0;
};
ao_weight ao_weight_after(unsigned directions);

// What a bake draws: the renderer's quads, borrowed for the bake's length.
struct bake_input {
    // The atom quads' centres and radii and the bond quads' axes and radii,
    // as uploaded, in quad order: the atoms', then the bonds'.
    const std::vector<sphere>* spheres = nullptr;
    const std::vector<cylinder>* cylinders = nullptr;
    float scale_factor = 1;
    vec3 view_translation{};
    std::uint32_t tile_size = 0;
    // The quads' vertices (impostor_vertex).
    GLuint vertex_buffer = 0;
    // The meshes drawn with them, if any: they cast shadows on everything
    // and take their own light per vertex.
    const mesh_buffers* meshes = nullptr;
};

// Which texels a bake draws: every one, or only those of a set, drawing
// the same quads in the same order through a stencil of the set, so each
// texel drawn ends as the whole bake leaves it. The atlas pass leaves out
// quads whose tiles hold none of them.
struct bake_restriction {
    std::shared_ptr<const texel_mask> texels;  // null: every texel
    // Per quad, whether its tile holds a texel of the set (quads_touching),
    // and whether it holds one outside it (for then_rest).
    std::vector<std::uint8_t> quads_in, quads_out;
    // Per atom quad, where its texels of the set face (sphere_texel_cones);
    // empty: anywhere. Their lookups lie under that part of its disc.
    std::vector<texel_cone> cones_in;
    // The atlas keeps what it holds (texels baked before, and the others
    // untouched since it was cleared) instead of starting cleared.
    bool keep_atlas = false;
    // Once the set's texels are done, every other texel: the whole atlas.
    bool then_rest = false;
};

class ao_baker {
public:
    // The shadow maps are shadow_size texels wide.
    ao_baker(const shader_library* shaders, std::uint32_t shadow_size);
    ~ao_baker();
    ao_baker(const ao_baker&) = delete;
    ao_baker& operator=(const ao_baker&) = delete;

    // The atlas for the geometry that follows: a texture of another size
    // comes with the next bake.
    void set_atlas_size(std::uint32_t edge);
    std::uint32_t atlas_size() const { return atlas_edge; }
    std::uint32_t shadow_size() const { return shadow_edge; }
    GLuint atlas_texture() const { return atlas.id(); }
    // The meshes' atlas: one texel per vertex, laid out as the meshes'
    // atlas_layout(); 0 without meshes.
    GLuint mesh_atlas_texture() const { return mesh_atlas.atlas_texture(); }
    std::vector<std::uint16_t> read_mesh_texels() const;
    // The meshes' light buffer brought up to the atlas (see mesh_bake).
    unsigned mesh_atlas_changes() const { return mesh_atlas.changes(); }
    bool copy_mesh_light(const mesh_buffers& meshes) const { return mesh_atlas.copy_light(meshes); }

    // Drops a bake under way and starts one from a cleared atlas. Its work,
    // down to making the shadow map, waits for the first step, so that a
    // frame can show the new geometry first.
    void start(const bake_input& input);
    // Starts the bake of the geometry started last again, restricted so.
    // With meshes it does nothing: their bake is always whole.
    void restrict(bake_restriction restriction);
    // The atlas holds every texel finished: no bake runs, and the last one
    // was not restricted to a set (or went on to the rest).
    bool complete() const { return !job && whole; }
    // While a bake in two parts runs: 1 where a texel is of the first
    // part's set (an 8-bit texture of the atlas's size); else 0.
    GLuint part_texture() const;
    // Bake work of about `budget` units (texels the passes draw, weighted by
    // their cost), at least one piece; returns the units done. Does nothing
    // when no bake runs, or while the next direction is still being
    // planned on its own thread. Ends early where the next piece would
    // wait for the GL work before it (see next_step_samples_last).
    std::uint64_t step(std::uint64_t budget);
    // Runs the bake under way to its end.
    void finish();
    // The next step samples what the steps before it drew: issued before
    // their work has run, it would hold the caller until it has.
    bool next_step_samples_last() const;
    bool is_baking() const { return job != nullptr; }
    // Share of the bake done, 0 to 1; 1 when none runs.
    double progress() const;
    // Light directions fully in the atlas: 0 to 162.
    unsigned directions_baked() const;
    ao_weighting weighting() const;
    // Which exact shortcuts the bake takes (all by default); a bake under
    // way starts again with them.
    void set_shortcuts(const bake_shortcuts& shortcuts);
    // Bakes begun.
    unsigned bakes() const { return started; }

    // A finished atlas kept elsewhere: the texels of this one (atlas_size()
    // squared, rows from v = 0 up), once no bake runs; and taking such
    // texels instead of a bake, which drops any bake under way. Throws
    // std::logic_error while baking, or while meshes are baked with the
    // atoms (their light is not in the atoms' texels), and
    // std::invalid_argument for texels of another size.
    std::vector<std::uint16_t> read_texels() const;
    // `complete`: the texels are a whole atlas, not one restricted to a set
    // (whose bake follows).
    void install_texels(std::span<const std::uint16_t> texels, bool complete = true);

private:
    // The bake's first work: shadow map, framebuffers, planner, cleared atlas.
    void set_up(ao_bake_job& job);
    void create_atlas();
    void use_pass(const program_entry& entry, const mat4& view, const mat4& projection) const;
    bool with_meshes() const;

    const shader_library* shaders;
    std::uint32_t shadow_edge;
    std::uint32_t atlas_edge = 0;
    texture atlas;
    bake_input input;
    std::uint32_t atom_count = 0;
    std::uint32_t bond_count = 0;
    std::uint32_t mesh_vertices = 0;
    std::uint32_t mesh_triangles = 0;
    mesh_bake mesh_atlas;
    bake_shortcuts shortcuts;
    bake_restriction restriction;
    bool whole = false;
    unsigned started = 0;
    std::unique_ptr<ao_bake_job> job;
};

}  // namespace kesp
