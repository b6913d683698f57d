#pragma once
// The state of an ambient-occlusion bake between two steps. Only the
// renderer's own sources include this.

#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <vector>

#include "glload/gl_object.hpp"
#include "render/bake_plan.hpp"
#include "render/gl_holders.hpp"
#include "render/shadow_cut.hpp"

namespace kesp {

enum class bake_phase {
    atlas_storage,  // the atlas texture has no storage yet
    setup,          // shadow map, framebuffers and planner to make, atlas to clear
    planning,       // the next direction's lists are not made yet
    shadow,       // drawing discs into the shadow map
    mesh_shadow,  // drawing the meshes' triangles into it
    atlas,        // drawing tiles into the atlas
    mesh_atlas,   // drawing the meshes' vertices into theirs
};

// A direction's lists and the index buffer's contents that draw them.
struct planned_direction {
    direction_plan plan;
    std::vector<std::uint32_t> indices;
    // A restricted bake draws the shadow map only within this box (empty:
    // the whole map).
    texel_box shadow_box;
};

struct ao_bake_job {
    std::optional<bake_planner> planner;
    texture shadow_map;
    gl_framebuffer shadow_target;  // the shadow map as depth, no colour
    gl_framebuffer atlas_target;   // the atlas as colour, no depth
    gl_vertex_array plan_array;    // the vertex buffer with plan_indices
    gl_buffer plan_indices;        // the direction's shadow quads, then its atlas quads
    direction_plan plan;
    mat4 view;                     // of the direction under way
    unsigned directions_done = 0;  // in ao_direction_order
    bake_phase phase = bake_phase::atlas_storage;
    std::size_t next = 0;          // first quad (triangle, vertex) of the phase's list not drawn yet
    std::uint64_t direction_cost = 0;   // work units of the direction under way, once planned
    std::uint64_t direction_spent = 0;
    float vertex_offset = 0;       // of the meshes' tested points, eye units
    // A restricted bake: the stencil of its texels, attached to the atlas
    // target; the part under way (0: the set's texels, 1: the others) and
    // the texture the screen tells the parts by.
    texture stencil;
    unsigned part = 0;
    texture part_texels;
    std::optional<shadow_cut> cut;
    texel_box shadow_box;  // of the direction under way
    // The next direction, planned on a thread of its own while this one is
    // drawn. Last, so that it is waited for before the planner goes.
    std::future<planned_direction> ahead;
};

}  // namespace kesp
