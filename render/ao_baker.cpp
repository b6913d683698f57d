#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>

#include "render/ao_baker.hpp"

#include "glload/saved_target.hpp"
#include "math/camera.hpp"
#include "render/ao_bake_job.hpp"
#include "render/ao_directions.hpp"
#include "render/geometry.hpp"
#include "render/mesh_buffers.hpp"
#include "render/sampled_texels.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {

namespace {

// Work units of a bake step, in shadow-map texels: what each piece costs
// on a software rasteriser, roughly. They only size the steps; the result
// does not depend on them.
constexpr std::uint64_t atlas_texel_cost = 3;  // the atlas program is the heavier one
constexpr std::uint64_t quad_cost = 40;        // set-up of any quad
constexpr std::uint64_t plan_atom_cost = 30;   // planning a direction, per atom or bond
constexpr std::uint64_t triangle_cost = 40;    // a mesh triangle in the shadow pass, about half of them culled
constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();

// Plain CPU work, so it can run beside the GL thread; only the planner's
// own state changes. A restricted bake draws only the `needed` quads' tiles,
// and the shadows only where those read them.
planned_direction plan_direction(bake_planner& planner, unsigned index, const std::vector<std::uint8_t>* needed,
                                 shadow_cut* cut, const std::vector<texel_cone>* cones) {
    planned_direction out;
    const vec3& d = ao_directions()[ao_direction_order()[index]];
    planner.plan(d, out.plan, needed);
    // (Where planning does not pay, the planner lists every quad.)
    if (needed) std::erase_if(out.plan.atlas_quads, [needed](std::uint32_t q) { return (*needed)[q] == 0; });
    if (cut) out.shadow_box = cut->cut(d, out.plan.atlas_quads, out.plan.shadow_quads, cones);
    out.indices.reserve((out.plan.shadow_quads.size() + out.plan.atlas_quads.size()) * quad_index_pattern.size());
    append_quad_indices(out.plan.shadow_quads, out.indices);
    append_quad_indices(out.plan.atlas_quads, out.indices);
    return out;
}

}  // namespace

ao_weight ao_weight_after(unsigned directions) {
    const unsigned done = std::min<unsigned>(directions, ao_direction_count);
    const auto offset = [](unsigned k) {
        return static_cast<float>(ao_direction_count - k) / static_cast<float>(ao_direction_count);
    };
    if (done % 2 == 0) return {offset(done), offset(done), {}};
    return {offset(done + 1), offset(done - 1), ao_directions()[ao_direction_order()[done - 1]]};
}

ao_baker::ao_baker(const shader_library* library, std::uint32_t shadow_size)
    : shaders(library), shadow_edge(shadow_size) {}

// The job goes first: it holds framebuffers on the atlas.
ao_baker::~ao_baker() { job.reset(); }

void ao_baker::set_atlas_size(std::uint32_t edge) {
    if (edge == atlas_edge) return;
    // A texture of the new size comes with the bake, which always follows.
    atlas_edge = edge;
    atlas = {};
}

void ao_baker::create_atlas() {
    const auto edge = static_cast<GLsizei>(atlas_edge);
    atlas = create_texture(edge, edge, GL_R16, GL_RED, GL_UNSIGNED_SHORT);
}

void ao_baker::start(const bake_input& next) {
    ++started;
    // A planning thread may still read the restriction.
    job.reset();
    restriction = {};
    whole = true;
    input = next;
    atom_count = static_cast<std::uint32_t>(input.spheres->size());
    bond_count = static_cast<std::uint32_t>(input.cylinders->size());
    mesh_vertices = with_meshes() ? input.meshes->vertex_count() : 0;
    mesh_triangles = with_meshes() ? input.meshes->triangle_count() : 0;
    // The work, down to making the shadow map, waits for the first step, so
    // that a frame can show the new geometry first.
    job = std::make_unique<ao_bake_job>();
}

bool ao_baker::with_meshes() const { return input.meshes != nullptr && !input.meshes->empty(); }

void ao_baker::restrict(bake_restriction next) {
    // A set of atlas texels says nothing of the meshes' vertices: with
    // meshes every bake is whole, and the one under way (or done) stays.
    if (with_meshes()) return;
    job.reset();
    restriction = std::move(next);
    whole = !restriction.texels || restriction.then_rest;
    job = std::make_unique<ao_bake_job>();
}

GLuint ao_baker::part_texture() const { return job ? job->part_texels.id() : 0; }

namespace {

// A restricted bake's shadow map is drawn within the box its lookups read;
// true when the scissor is on.
bool use_shadow_box(const texel_box& box) {
    if (box.empty()) return false;
    glEnable(GL_SCISSOR_TEST);
    glScissor(box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0);
    return true;
}

// The quads the part under way draws; null: all.
const std::vector<std::uint8_t>* needed_quads(const bake_restriction& r, const ao_bake_job& job) {
    if (!r.texels) return nullptr;
    return job.part == 0 ? &r.quads_in : &r.quads_out;
}

// Where the atoms' texels of the part under way face; null: anywhere.
const std::vector<texel_cone>* texel_cones(const bake_restriction& r, const ao_bake_job& job) {
    return r.texels && job.part == 0 && !r.cones_in.empty() ? &r.cones_in : nullptr;
}

}  // namespace

void ao_baker::use_pass(const program_entry& entry, const mat4& view, const mat4& projection) const {
    const mat4 model_view = placed_model_view(view, input.view_translation);
    glDisable(GL_CULL_FACE);
    glUseProgram(entry.program.id());
    glUniformMatrix4fv(entry.model_view, 1, GL_FALSE, model_view.data());
    glUniformMatrix4fv(entry.projection, 1, GL_FALSE, projection.data());
    glUniform1f(entry.scale_factor, input.scale_factor);
}

void ao_baker::set_up(ao_bake_job& job) {
    bake_scene scene;
    scene.spheres = *input.spheres;
    scene.cylinders = *input.cylinders;
    scene.scale_factor = input.scale_factor;
    scene.view_translation = input.view_translation;
    scene.shadow_size = shadow_edge;

    const auto w = static_cast<GLsizei>(shadow_edge);
    job.shadow_map = create_texture(w, w, GL_DEPTH_COMPONENT, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE);
    glBindTexture(GL_TEXTURE_2D, job.shadow_map.id());
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &scene.depth_bits);
    glBindTexture(GL_TEXTURE_2D, 0);

    const depth_range range = bake_depth_range(input.view_translation.z);
    job.vertex_offset = vertex_offset(shadow_edge, scene.depth_bits, double{range.far_plane} - range.near_plane);
    job.planner.emplace(std::move(scene), shortcuts);
    job.shadow_target = gl_framebuffer::create();
    job.atlas_target = gl_framebuffer::create();
    job.plan_array = gl_vertex_array::create();
    job.plan_indices = gl_buffer::create();
    describe_impostor_vertices(job.plan_array.id(), input.vertex_buffer);

    glBindFramebuffer(GL_FRAMEBUFFER, job.shadow_target.id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, job.shadow_map.id(), 0);
    glDrawBuffer(GL_NONE);
    glReadBuffer(GL_NONE);
    glBindFramebuffer(GL_FRAMEBUFFER, job.atlas_target.id());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, atlas.id(), 0);
    if (restriction.texels) {
        // The atlas pass draws through a stencil of the set.
        job.stencil = stencil_texture(*restriction.texels);
        job.cut.emplace(*input.spheres, *input.cylinders, input.scale_factor, input.view_translation, shadow_edge);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, job.stencil.id(), 0);
        if (restriction.then_rest) job.part_texels = part_texture_of(*restriction.texels);
    }
    // Every texel starts unlit: 1.
    if (!restriction.keep_atlas) {
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    if (with_meshes())
        mesh_atlas.start(*input.meshes);
    else
        mesh_atlas = mesh_bake{};
}

void ao_baker::finish() {
    while (job) step(unbounded);
}

bool ao_baker::next_step_samples_last() const {
    return job && job->phase == bake_phase::atlas && job->next == 0;
}

void ao_baker::set_shortcuts(const bake_shortcuts& value) {
    shortcuts = value;
    // Starts over, restricted as it was.
    if (job) {
        ++started;
        job = std::make_unique<ao_bake_job>();
    }
}

double ao_baker::progress() const {
    if (!job) return 1;
    const double within = job->direction_cost > 0
                              ? static_cast<double>(job->direction_spent) / static_cast<double>(job->direction_cost)
                              : 0.0;
    const double part = (job->directions_done + within) / static_cast<double>(ao_direction_count);
    if (!restriction.then_rest) return part;
    // The parts weighed by the tiles they draw.
    const auto count = [](const std::vector<std::uint8_t>& q) {
        return static_cast<double>(std::count(q.begin(), q.end(), std::uint8_t{1}));
    };
    const double first = count(restriction.quads_in), rest = count(restriction.quads_out);
    const double share = first + rest > 0 ? first / (first + rest) : 0.5;
    return job->part == 0 ? share * part : share + (1 - share) * part;
}

unsigned ao_baker::directions_baked() const {
    return job ? job->directions_done : static_cast<unsigned>(ao_direction_count);
}

ao_weighting ao_baker::weighting() const {
    if (!job) return {};
    const ao_weight done = ao_weight_after(job->directions_done);
    ao_weighting w{done, done, 0};
    if (job->phase == bake_phase::atlas) {
        const auto& list = job->plan.atlas_quads;
        w.split = job->next < list.size() ? list[job->next] : atom_count + bond_count;
        w.ahead = ao_weight_after(job->directions_done + 1);
    }
    if (job->phase == bake_phase::mesh_atlas) {
        // Every quad has the direction under way, and the vertices drawn.
        w.split = atom_count + bond_count;
        w.mesh_split = static_cast<std::uint32_t>(job->next);
        w.ahead = ao_weight_after(job->directions_done + 1);
    }
    if (restriction.then_rest) {
        w.running_part = job->part == 0 ? 1 : 0;
        w.other_offset = job->part == 0 ? 1.0f : 0.0f;
    }
    return w;
}

std::uint64_t ao_baker::step(std::uint64_t budget) {
    if (!job) return 0;
    ao_bake_job& job = *this->job;
    const auto& directions = ao_directions();
    const auto& order = ao_direction_order();
    const mat4 p = bake_projection(input.view_translation.z);
    const std::uint64_t tile_texels = std::uint64_t{input.tile_size} * input.tile_size;
    const auto shadow_cost = [&](std::uint32_t quad) { return job.planner->shadow_texels(quad) + quad_cost; };
    // A bond has half a tile.
    const auto atlas_cost = [&](std::uint32_t quad) {
        return (quad < atom_count ? tile_texels : tile_texels / 2) * atlas_texel_cost + quad_cost;
    };
    // Draws quads [first, end) of the direction's index list, atoms with
    // one program and bonds with the other; each list holds its atoms first.
    const auto draw_quads = [&](const std::vector<std::uint32_t>& list, std::size_t list_offset, std::size_t first,
                                std::size_t end, const program_entry& atoms, const program_entry& bonds) {
        const auto bonds_from = static_cast<std::size_t>(
            std::partition_point(list.begin() + static_cast<std::ptrdiff_t>(first),
                                 list.begin() + static_cast<std::ptrdiff_t>(end),
                                 [&](std::uint32_t q) { return q < atom_count; }) -
            list.begin());
        const std::pair<const program_entry*, std::pair<std::size_t, std::size_t>> runs[] = {
            {&atoms, {first, bonds_from}}, {&bonds, {bonds_from, end}}};
        for (const auto& [entry, run] : runs) {
            if (run.first == run.second) continue;
            use_pass(*entry, job.view, p);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * (run.second - run.first)), GL_UNSIGNED_INT,
                           reinterpret_cast<const void*>(bytes_per_quad_indices * (list_offset + run.first)));
        }
        glUseProgram(0);
    };
    // The most quads from `first` on whose cost fits what is left (at least one).
    std::uint64_t spent = 0;
    const auto fitting = [&](const std::vector<std::uint32_t>& list, std::size_t first, auto cost) {
        std::size_t end = first;
        while (end < list.size()) {
            const std::uint64_t c = cost(list[end]);
            if (end > first && (spent >= budget || budget - spent < c)) break;
            spent += c;
            job.direction_spent += c;
            ++end;
        }
        return end;
    };
    // The most of `count` items of one cost from `first` on that fit what is
    // left (at least one).
    const auto fitting_run = [&](std::size_t first, std::size_t count, std::uint64_t cost) {
        if (first >= count) return first;
        const std::uint64_t left = spent < budget ? budget - spent : 0;
        const std::uint64_t fit = std::clamp<std::uint64_t>(left / cost, 1, count - first);
        spent += fit * cost;
        job.direction_spent += fit * cost;
        return first + static_cast<std::size_t>(fit);
    };

    // The next direction's lists, uploaded, and its shadow map cleared.
    const auto plan_next = [&] {
        const std::vector<std::uint8_t>* needed = needed_quads(restriction, job);
        shadow_cut* cut = job.cut ? &*job.cut : nullptr;
        const std::vector<texel_cone>* cones = texel_cones(restriction, job);
        planned_direction next = job.ahead.valid()
                                     ? job.ahead.get()
                                     : plan_direction(*job.planner, job.directions_done, needed, cut, cones);
        if (job.directions_done + 1 < ao_direction_count)
            job.ahead = std::async(std::launch::async, plan_direction, std::ref(*job.planner), job.directions_done + 1,
                                   needed, cut, cones);
        job.plan = std::move(next.plan);
        job.view = bake_view(directions[order[job.directions_done]]);
        upload_indices(job.plan_array.id(), job.plan_indices.id(), next.indices, GL_STREAM_DRAW);

        job.shadow_box = next.shadow_box;
        glBindFramebuffer(GL_FRAMEBUFFER, job.shadow_target.id());
        // The whole map, though only the box is read: llvmpipe draws a
        // clear within a scissor as a quad, each texel a fragment, and a
        // whole one is a plain fill. Beyond the box nothing is read.
        glClear(GL_DEPTH_BUFFER_BIT);

        const std::uint64_t plan_cost = plan_atom_cost * (atom_count + bond_count);
        job.direction_cost = plan_cost + std::uint64_t{mesh_triangles} * triangle_cost +
                             std::uint64_t{mesh_vertices} * atlas_texel_cost;
        for (std::uint32_t q : job.plan.shadow_quads) job.direction_cost += shadow_cost(q);
        for (std::uint32_t q : job.plan.atlas_quads) job.direction_cost += atlas_cost(q);
        job.direction_spent = plan_cost;
        spent += plan_cost;
        job.phase = bake_phase::shadow;
        job.next = 0;
    };

    bool started = false, step_ends = false;
    // The shadow map is drawn, atoms and meshes: the atlas passes next.
    const auto shadow_done = [&] {
        job.phase = bake_phase::atlas;
        // The atlas pass samples this shadow map: issued at once, it would
        // hold this thread until the map is drawn.
        step_ends = true;
    };
    const auto direction_done = [&] {
        ++job.directions_done;
        job.phase = bake_phase::planning;
        job.direction_cost = job.direction_spent = 0;
        glFlush();
        if (job.directions_done == ao_direction_count && restriction.then_rest && job.part == 0) {
            // The set's texels are done: now every other one.
            job.part = 1;
            job.directions_done = 0;
        }
    };

    const saved_target saved;
    while (job.directions_done < ao_direction_count && !step_ends && (!started || spent < budget)) {
        started = true;
        switch (job.phase) {
            case bake_phase::atlas_storage:
                if (!atlas.id()) create_atlas();
                spent += std::uint64_t{atlas_edge} * atlas_edge / 4;
                job.phase = bake_phase::setup;
                break;
            case bake_phase::setup:
                set_up(job);
                job.ahead = std::async(std::launch::async, plan_direction, std::ref(*job.planner), 0u,
                                       needed_quads(restriction, job), job.cut ? &*job.cut : nullptr,
                                       texel_cones(restriction, job));
                spent += std::uint64_t{atlas_edge} * atlas_edge / 4 + plan_atom_cost * (atom_count + bond_count);
                job.phase = bake_phase::planning;
                break;
            case bake_phase::planning:
                // A direction's lists come from a thread of their own, but
                // uploading them is a share of a step on large molecules:
                // it starts a step rather than overrunning one.
                if (spent > 0 && (spent >= budget || budget - spent < plan_atom_cost * (atom_count + bond_count))) {
                    step_ends = true;
                    break;
                }
                // A bounded step does not wait for the planning thread.
                if (budget != unbounded && job.ahead.valid() &&
                    job.ahead.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
                    step_ends = true;
                    break;
                }
                plan_next();
                break;
            case bake_phase::shadow: {
                const auto& list = job.plan.shadow_quads;
                const std::size_t end = fitting(list, job.next, shadow_cost);
                if (end > job.next) {
                    // Depth only.
                    glBindFramebuffer(GL_FRAMEBUFFER, job.shadow_target.id());
                    glViewport(0, 0, static_cast<GLsizei>(shadow_edge), static_cast<GLsizei>(shadow_edge));
                    glEnable(GL_DEPTH_TEST);
                    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                    glBindVertexArray(job.plan_array.id());
                    const bool boxed = use_shadow_box(job.shadow_box);
                    draw_quads(list, 0, job.next, end, shaders->sphere_draw_to_shadowmap,
                               shaders->cylinder_draw_to_shadowmap);
                    if (boxed) glDisable(GL_SCISSOR_TEST);
                    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                }
                job.next = end;
                if (job.next == list.size()) {
                    job.next = 0;
                    if (mesh_triangles > 0)
                        job.phase = bake_phase::mesh_shadow;
                    else
                        shadow_done();
                }
                break;
            }
            case bake_phase::mesh_shadow: {
                const std::size_t end = fitting_run(job.next, mesh_triangles, triangle_cost);
                if (end > job.next) {
                    glBindFramebuffer(GL_FRAMEBUFFER, job.shadow_target.id());
                    glViewport(0, 0, static_cast<GLsizei>(shadow_edge), static_cast<GLsizei>(shadow_edge));
                    glEnable(GL_DEPTH_TEST);
                    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
                    use_pass(shaders->mesh_draw_to_shadowmap, job.view, p);
                    mesh_atlas.draw_shadow(*input.meshes, static_cast<std::uint32_t>(job.next),
                                           static_cast<std::uint32_t>(end));
                    glUseProgram(0);
                    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
                }
                job.next = end;
                if (job.next >= mesh_triangles) {
                    job.next = 0;
                    shadow_done();
                }
                break;
            }
            case bake_phase::atlas: {
                const auto& list = job.plan.atlas_quads;
                const std::size_t end = fitting(list, job.next, atlas_cost);
                if (end > job.next) {
                    // Every lit texel takes 1/81 off its tile's value.
                    glBindFramebuffer(GL_FRAMEBUFFER, job.atlas_target.id());
                    glViewport(0, 0, static_cast<GLsizei>(atlas_edge), static_cast<GLsizei>(atlas_edge));
                    glEnable(GL_BLEND);
                    glBlendFunc(GL_ONE, GL_ONE);
                    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
                    glActiveTexture(GL_TEXTURE0);
                    glBindTexture(GL_TEXTURE_2D, job.shadow_map.id());
                    glDisable(GL_DEPTH_TEST);
                    if (job.stencil.id()) {
                        // Only the texels of the part under way.
                        glEnable(GL_STENCIL_TEST);
                        glStencilFunc(job.part == 0 ? GL_EQUAL : GL_NOTEQUAL, 1, 0xFF);
                        glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
                        // Nothing written: a rasteriser may then test before
                        // it runs the program, which discards.
                        glStencilMask(0);
                    }
                    glBindVertexArray(job.plan_array.id());
                    draw_quads(list, job.plan.shadow_quads.size(), job.next, end, shaders->sphere_draw_to_ao_atlas,
                               shaders->cylinder_draw_to_ao_atlas);
                    glDisable(GL_STENCIL_TEST);
                    glStencilMask(0xFF);
                    glEnable(GL_DEPTH_TEST);
                    glDisable(GL_BLEND);
                    glActiveTexture(GL_TEXTURE0);
                    glBindTexture(GL_TEXTURE_2D, 0);
                }
                job.next = end;
                if (job.next == list.size()) {
                    job.next = 0;
                    if (mesh_vertices > 0)
                        job.phase = bake_phase::mesh_atlas;
                    else
                        direction_done();
                }
                break;
            }
            case bake_phase::mesh_atlas: {
                const std::size_t end = fitting_run(job.next, mesh_vertices, atlas_texel_cost);
                if (end > job.next) {
                    // As the atoms' tiles: every lit texel takes 1/81 off.
                    glEnable(GL_BLEND);
                    glBlendFunc(GL_ONE, GL_ONE);
                    glBlendEquation(GL_FUNC_REVERSE_SUBTRACT);
                    glActiveTexture(GL_TEXTURE0);
                    glBindTexture(GL_TEXTURE_2D, job.shadow_map.id());
                    glDisable(GL_DEPTH_TEST);
                    use_pass(shaders->mesh_draw_to_ao_atlas, job.view, p);
                    mesh_atlas.draw_atlas(*input.meshes, shaders->mesh_draw_to_ao_atlas,
                                          static_cast<std::uint32_t>(job.next), static_cast<std::uint32_t>(end),
                                          job.vertex_offset);
                    glUseProgram(0);
                    glEnable(GL_DEPTH_TEST);
                    glDisable(GL_BLEND);
                    glActiveTexture(GL_TEXTURE0);
                    glBindTexture(GL_TEXTURE_2D, 0);
                }
                job.next = end;
                if (job.next >= mesh_vertices) {
                    job.next = 0;
                    direction_done();
                }
                break;
            }
        }
    }
    glBindVertexArray(0);
    // Done: the shadow map and the framebuffers go.
    if (job.directions_done == ao_direction_count) this->job.reset();
    return spent;
}

namespace {

// Whole rows of 16-bit texels, whatever the edge.
struct texel_row_alignment {
    GLint pack = 4, unpack = 4;
    texel_row_alignment() {
        glGetIntegerv(GL_PACK_ALIGNMENT, &pack);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
        glPixelStorei(GL_PACK_ALIGNMENT, 2);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    }
    ~texel_row_alignment() {
        glPixelStorei(GL_PACK_ALIGNMENT, pack);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
    }
};

}  // namespace

std::vector<std::uint16_t> ao_baker::read_texels() const {
    if (job || !atlas.id()) throw std::logic_error("the atlas is not finished");
    if (with_meshes()) throw std::logic_error("the atlas is baked with meshes, whose light it does not hold");
    std::vector<std::uint16_t> texels(std::size_t{atlas_edge} * atlas_edge);
    const texel_row_alignment rows;
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas.id());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RED, GL_UNSIGNED_SHORT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texels;
}

void ao_baker::install_texels(std::span<const std::uint16_t> texels, bool complete) {
    if (texels.size() != std::size_t{atlas_edge} * atlas_edge)
        throw std::invalid_argument("an atlas of " + std::to_string(texels.size()) + " texels for one of " +
                                    std::to_string(atlas_edge) + " x " + std::to_string(atlas_edge));
    if (with_meshes()) throw std::logic_error("the atlas is baked with meshes, whose light it does not hold");
    job.reset();
    whole = complete;
    if (!atlas.id()) create_atlas();
    const texel_row_alignment rows;
    const auto edge = static_cast<GLsizei>(atlas_edge);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, atlas.id());
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, edge, edge, GL_RED, GL_UNSIGNED_SHORT, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
}

std::vector<std::uint16_t> ao_baker::read_mesh_texels() const {
    if (job) throw std::logic_error("the atlas is not finished");
    return mesh_atlas.read_texels();
}

}  // namespace kesp
