/*
 * Holds the GL side of the view. build loads the entry points and checks the context version
 * before it makes the shader library and overlay, and release tears these down again. Each new
 * renderer gets atlas tiles matched to the canvas, and its atlas is either taken from the keeper
 * or baked starting with the texels the current view samples. While the user zooms, a finer
 * renderer can bake beside the shown one until it is taken over. paint either draws straight into
 * the window or draws multisampled offscreen and resolves, and picture builds a renderer of its
 * own when the shown tiles do not fit the picture's size. Bake steps always go to baking(), which
 * prefers the shown renderer over the finer one.
 */
#include "viewer/view_frame.hpp"

#include "glload/gl_entry_points.hpp"
#include "glload/offscreen_framebuffer.hpp"

#include <cmath>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

#include "query/selection.hpp"
#include "render/geometry.hpp"
#include "render/gl_holders.hpp"
#include "render/molecule_renderer.hpp"
#include "render/picture.hpp"
#include "render/sampled_texels.hpp"
#include "render/tile_cap.hpp"
#include "shaders/shader_library.hpp"

namespace kesp {

namespace {

// What a renderer holds, roughly: its atlas (16 bits a texel), its vertex
// and index buffers (the view's own index list as well) and its molecule.
std::size_t renderer_bytes(const molecule_renderer& r) {
    // Edge squared times two bytes. For the standard 2048 edge that is 2048 * 2048 * 2 = 8 MiB,
    // the figure the constructor's limit is sized against.
    const std::size_t atlas = std::size_t{r.get_atlas_size()} * r.get_atlas_size() * 2;
    // One quad's vertices, two index lists (the renderer's and the view's), the atom itself, and a
    // fixed 48 more.
    const std::size_t per_atom = bytes_per_quad_vertices + 2 * bytes_per_quad_indices + sizeof(atom) + 48;
    return atlas + r.get_molecule().atoms.size() * per_atom;
}

// glGetString returns null when it fails, for instance with no current context, so null becomes an
// empty name.
std::string gl_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? std::string(text) : std::string();
}

// The message sink handed to the shader library and the overlay: one line on stderr for each
// message.
void print_error(const std::string& message) { std::cerr << message << "\n"; }

}  // namespace

// Both conditions must hold: the loader returned 0 and the version is at least 33. For example, 41
// gives an empty string, while 32 gives "... offers 3.2". A failed load still reports whatever
// version was read.
std::string gl_version_shortfall(int loader_result, int version) {
    if (loader_result == 0 && version >= 33) return {};
    return "OpenGL 3.3 core is needed; this context offers " + std::to_string(version / 10) + "." +
           std::to_string(version % 10);
}

// A sample count of zero or below becomes 1, which means frames go straight into the window.
view_frame::view_frame(int frame_samples)
    : samples(std::max(1, frame_samples)),
      // At most four, and 64 MiB together: an atlas of the standard size is 8 MiB.
      kept(4, std::size_t(64) << 20) {}

view_frame::~view_frame() = default;

// The renderer and version names are recorded before the check, so they can be reported even when
// the check fails. On failure shaders stays null, so built() is false.
std::string view_frame::build() {
    const std::string shortfall = gl_version_shortfall(init_gl_entry_points(), epoxy_gl_version());
    renderer_name = gl_string(GL_RENDERER);
    version_name = gl_string(GL_VERSION);
    if (!shortfall.empty()) return shortfall;
    shaders = std::make_unique<shader_library>(print_error);
    overlay = std::make_unique<view_overlay>(print_error);
    return {};
}

// The parameters are read while current still exists. All renderers go before shaders, which they
// borrow. Zeroing the framed size makes the next paint set the viewport and resize again.
std::optional<render_parameters> view_frame::release() {
    std::optional<render_parameters> shown;
    if (current) shown = current->parameters();
    overlay.reset();
    kept.clear();
    finer.reset();
    current.reset();
    shaders.reset();
    frame_buffer.reset();
    framed_width = framed_height = 0;
    return shown;
}

// A zoom below 1 picks tiles as if the zoom were 1. A forced atlas size passes the default
// atlas_view instead of one fitted to the canvas.
std::unique_ptr<molecule_renderer> view_frame::make_renderer(molecule mol, const render_parameters& p,
                                                             const view_camera& camera) {
    const std::array<std::uint32_t, 2> pixels = camera.pixels();
    const atlas_view view =
        atlas_forced ? atlas_view{} : view_of(pixels[0], pixels[1], std::max(1.0f, camera.pose().zoom));
    auto made = std::make_unique<molecule_renderer>(shaders.get(), std::move(mol), pixels[0], pixels[1], atlas_size,
                                                    p, bake_timing::in_steps, view);
    const std::array<float, 2> pan = camera.pose().pan;
    made->set_zoom_and_pan(camera.pose().zoom, pan[0], pan[1]);
    // Before the first frame, so the first picture shows it finished.
    if (!keeper.take(*made)) bake_view_first(*made, camera);
    return made;
}

// The drawn pan is set first, so the texels counted are the ones actually on screen; sampling uses
// one sample per pixel. If anything throws, the renderer keeps the whole-atlas bake it started
// with.
void view_frame::bake_view_first(molecule_renderer& r, const view_camera& camera) {
    // Meshes are baked whole, in one part.
    if (!r.atlas_keepable()) return;
    try {
        const std::array<std::uint32_t, 2> pixels = camera.pixels();
        const std::array<float, 2> drawn = camera.drawn_pan();
        r.set_zoom_and_pan(camera.pose().zoom, drawn[0], drawn[1]);
        // The frame's own edges come from multisampling; the margin of the
        // set covers them.
        auto first = std::make_shared<texel_mask>(
            sampled_texels(r, camera.pose().rotation, pixels[0], pixels[1], 1, false));
        restrict_bake(r, std::move(first), true);
    } catch (const std::exception& e) {
        // The whole atlas at once then, as it was started.
        std::cerr << "the view's texels could not be found first: " << e.what() << std::endl;
    }
}

// While the shown renderer is still baking, the finer renderer gets no steps.
molecule_renderer* view_frame::baking() const {
    if (current && current->is_baking()) return current.get();
    if (finer && finer->is_baking()) return finer.get();
    return nullptr;
}

// There is no finer renderer while a forced atlas size is in use or before build. Example: served
// at 1000 pixels with nothing asked, and the camera wants 1500. Then asked_pixels becomes 3000 and
// a renderer with atlas_view{3000} is made. A later wish for 2500 is at or below max(1000, 3000),
// so nothing is asked.
bool view_frame::ask_finer_tiles(const view_camera& camera) {
    if (!current || atlas_forced || !shaders) return false;
    const molecule_renderer& serving = finer ? *finer : *current;
    const atlas_view served = serving.get_atlas_view();
    const std::array<std::uint32_t, 2> pixels = camera.pixels();
    const atlas_view wanted = view_of(pixels[0], pixels[1], camera.pose().zoom);
    // Not capped, or as fine as tiles come, or fine enough.
    if (served.pixels <= 0 || serving.get_atlas_size() >= serving.get_shadow_size() ||
        wanted.pixels <= std::max(served.pixels, asked_pixels))
        return false;
    // A step ahead, so that zooming a little further needs none.
    asked_pixels = 2 * wanted.pixels;
    // The new renderer copies the shown one's molecule and the shown parameters, so it only
    // differs in tile size.
    try {
        auto next = std::make_unique<molecule_renderer>(shaders.get(), current->get_molecule(), pixels[0], pixels[1],
                                                        atlas_size, shown_parameters, bake_timing::in_steps,
                                                        atlas_view{asked_pixels});
        // No finer after all (the tiles' rounding): nothing more till the
        // zoom passes the step.
        if (next->get_atlas_size() <= serving.get_atlas_size()) return false;
        // The meshes are copied so the finer atlas covers the same geometry as the shown one.
        if (!current->get_meshes().empty()) next->set_meshes(current->get_meshes());
        if (!keeper.take(*next)) bake_view_first(*next, camera);
        // This replaces any finer renderer that was already baking.
        finer = std::move(next);
        return true;
    } catch (const std::exception& e) {
        std::cerr << "finer ambient occlusion: " << e.what() << std::endl;
        return false;
    }
}

bool view_frame::finer_ready() const {
    // A finer renderer that is still baking counts as ready only while its running_part is 0. Part
    // 1, which issue_bake_step treats as the view's texels, keeps it waiting.
    return finer && (!finer->is_baking() || finer->current_ao_weighting().running_part == 0);
}

// finer becomes null, but asked_pixels keeps its value, so the zoom already served is not asked
// for again.
std::unique_ptr<molecule_renderer> view_frame::take_finer() { return std::move(finer); }

void view_frame::keep_finished_atlas() {
    // Only a finished bake is handed over; a renderer that is still baking is not kept.
    if (current && !current->is_baking()) keeper.keep(*current);
}

// The finer renderer belonged to the previous molecule, so it goes. The parameters recorded here
// are the ones later renderers are made and restored with. The picker forgets what it held for the
// old renderer.
void view_frame::show(std::unique_ptr<molecule_renderer> next) {
    drop_finer();
    current = std::move(next);
    if (current) shown_parameters = current->parameters();
    picker.forget();
}

void view_frame::show_keeping(std::size_t index, std::unique_ptr<molecule_renderer> next) {
    // The old renderer is taken out before show, so show's assignment cannot destroy it.
    std::unique_ptr<molecule_renderer> previous = std::exchange(current, nullptr);
    show(std::move(next));
    // Only renderers whose bake has ended are offered, sized by renderer_bytes against kept's
    // limits of four and 64 MiB.
    if (previous && !previous->is_baking()) {
        const std::size_t bytes = renderer_bytes(*previous);
        kept.keep(index, std::move(previous), bytes);
    }
}

std::unique_ptr<molecule_renderer> view_frame::take_kept(std::size_t index, const view_camera& camera) {
    std::unique_ptr<molecule_renderer> found = kept.take(index);
    if (!found) return found;
    const std::array<std::uint32_t, 2> pixels = camera.pixels();
    // The canvas, pose or parameters may have changed since the renderer was kept, so all three
    // are applied again.
    found->resize(0, 0, pixels[0], pixels[1]);
    const std::array<float, 2> pan = camera.pose().pan;
    found->set_zoom_and_pan(camera.pose().zoom, pan[0], pan[1]);
    found->set_parameters(shown_parameters);
    return found;
}

void view_frame::drop_kept() { kept.clear(); }

bool view_frame::set_parameters(const render_parameters& parameters, const view_camera& camera) {
    // The parameters are stored even with nothing shown, so the next renderer is made with them.
    shown_parameters = parameters;
    if (!current) return false;
    // A finer renderer would be of the looks before.
    if (cost_of_change(current->parameters(), parameters) != change_cost::redraw) drop_finer();
    if (finer) finer->set_parameters(parameters);
    const unsigned bakes = current->get_atlas_bakes();
    current->set_parameters(parameters);
    // An unchanged bake counter means no new bake started, so no view-first restriction is needed.
    if (current->get_atlas_bakes() == bakes) return false;
    bake_view_first(*current, camera);
    return true;
}

bool view_frame::set_meshes(std::vector<triangle_mesh> meshes) {
    if (!current) return false;
    // A finer renderer baking beside it has the meshes before these.
    drop_finer();
    const unsigned bakes = current->get_atlas_bakes();
    current->set_meshes(std::move(meshes));
    // The result is true when a new bake started or when the renderer is still baking after taking
    // the meshes.
    return current->get_atlas_bakes() != bakes || current->is_baking();
}

void view_frame::drop_finer() {
    finer.reset();
    // Resetting asked_pixels lets the next zoom ask for finer tiles again.
    asked_pixels = 0;
}

bool view_frame::set_looks(const molecule& looks, const view_camera& camera) {
    if (!current) return false;
    if (finer) {
        // A finer renderer takes colours alone; new shapes drop it.
        const unsigned finer_bakes = finer->get_atlas_bakes();
        finer->set_looks(looks);
        // The finer renderer is kept only when the new looks did not start a bake in it.
        if (finer->get_atlas_bakes() != finer_bakes) drop_finer();
    }
    const unsigned bakes = current->get_atlas_bakes();
    current->set_looks(looks);
    if (current->get_atlas_bakes() == bakes) return false;
    bake_view_first(*current, camera);
    return true;
}

void view_frame::sync(const view_camera& camera) const {
    if (!current) return;
    // The drawn pan, not the pose's pan, is what the frame shows.
    const std::array<float, 2> drawn = camera.drawn_pan();
    current->set_zoom_and_pan(camera.pose().zoom, drawn[0], drawn[1]);
}

std::uint32_t view_frame::framebuffer_id() const { return frame_buffer ? frame_buffer->id() : 0; }

void view_frame::paint(const view_camera& camera, bool with_overlay) {
    const std::array<std::uint32_t, 2> pixels = camera.pixels();
    const auto w = static_cast<int>(pixels[0]), h = static_cast<int>(pixels[1]);
    // On a size change the viewport and the renderer are updated once, and framed_width and
    // framed_height remember the size.
    if (w != framed_width || h != framed_height) {
        framed_width = w;
        framed_height = h;
        glViewport(0, 0, w, h);
        if (current) current->resize(0, 0, pixels[0], pixels[1]);
    }
    sync(camera);
    // The selection's overlay is tested against the frame's depth, which
    // the two passes keep to themselves.
    const bool per_pixel = !current || (current->prefers_per_pixel() && !with_overlay);
    if (per_pixel) {
        // A crowded frame of spheres goes straight into the window with one
        // sample: the edges' coverage is worked out per pixel. (An empty
        // view only clears it.)
        frame_buffer.reset();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, w, h);
        draw(camera, with_overlay, true);
        return;
    }
    // A failed allocation is printed and the frame is skipped, leaving frame_buffer null.
    if (!frame_buffer || frame_buffer->width() != w || frame_buffer->height() != h) {
        frame_buffer.reset();
        try {
            frame_buffer = std::make_unique<offscreen_framebuffer>(w, h, samples);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
            return;
        }
    }
    frame_buffer->bind();
    draw(camera, with_overlay, false);
    // Resolved into the window's back buffer, which the swap shows.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_buffer->id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // The nearest-filter blit resolves the multisampled colour at the same size.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // The offscreen buffer is left bound for both reading and drawing, matching framebuffer_id().
    glBindFramebuffer(GL_FRAMEBUFFER, frame_buffer->id());
}

void view_frame::draw(const view_camera& camera, bool with_overlay, bool per_pixel) {
    const quaternion& rotation = camera.pose().rotation;
    // The per-pixel path is handed to the renderer without the clear below and without the
    // overlay.
    if (current && per_pixel) {
        current->draw_per_pixel(rotation);
        return;
    }
    glClearColor(background_color[0], background_color[1], background_color[2], background_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!current) return;
    current->draw(rotation);
    if (with_overlay && overlay && !overlay->empty()) {
        const std::array<std::uint32_t, 2> pixels = camera.pixels();
        overlay->draw(frame_camera(*current, rotation), pixels[0], pixels[1]);
    }
}

// Throws before touching GL when there is no molecule or no pixels.
rgb_image view_frame::picture(const view_camera& camera, std::uint32_t width, std::uint32_t height,
                              bool transparent, bool& bake_finished) {
    bake_finished = false;
    if (!current) throw std::runtime_error("no molecule is shown");
    if (width == 0 || height == 0) throw std::runtime_error("the picture has no pixels");
    // A saved picture shows the finished ambient occlusion.
    if (current->is_baking()) {
        current->finish_bake();
        bake_finished = true;
    }
    // Whatever went wrong before is not this picture's fault.
    while (glGetError() != GL_NO_ERROR) {
    }
    // The picture shows what the canvas shows, in the shape asked for; then
    // the canvas gets its own size back.
    const std::array<std::uint32_t, 2> pixels = camera.pixels();
    // The picture may resize the shown renderer, so the canvas size is restored on both the normal
    // path and the throwing path.
    const auto size_back = [&] { current->resize(0, 0, pixels[0], pixels[1]); };
    rgb_image image;
    try {
        sync(camera);
        const std::unique_ptr<molecule_renderer> own = picture_renderer(camera, width, height);
        // When picture_renderer returns null, the shown renderer draws the picture itself.
        image = draw_picture(own ? *own : *current, camera.pose().rotation, width, height, default_supersample,
                             nullptr, transparent ? alpha_mode::keep : alpha_mode::drop);
    } catch (...) {
        size_back();
        throw;
    }
    size_back();
    return image;
}

std::unique_ptr<molecule_renderer> view_frame::picture_renderer(const view_camera& camera, std::uint32_t width,
                                                                std::uint32_t height) {
    // Both the size and the view are multiplied by the supersampling factor, as for a standalone
    // render.
    if (atlas_forced) return nullptr;
    // Tiles for the picture, as kesp-render makes them for its size.
    auto own = std::make_unique<molecule_renderer>(
        shaders.get(), current->get_molecule(), width * default_supersample, height * default_supersample,
        atlas_size, shown_parameters, bake_timing::in_steps, view_of(width, height, camera.pose().zoom));
    // The tiles shown are those: the picture is theirs.
    if (own->get_atlas_size() == current->get_atlas_size() && current->atlas_complete()) return nullptr;
    if (!current->get_meshes().empty()) own->set_meshes(current->get_meshes());
    const std::array<float, 2> drawn = camera.drawn_pan();
    own->set_zoom_and_pan(camera.pose().zoom, drawn[0], drawn[1]);
    // When the keeper has no atlas, the bake is restricted to the sampled texels (meshes need
    // every texel) and finished at once, synchronously.
    if (!keeper.take(*own)) {
        // The texels the picture samples, and no more (meshes: every one).
        if (own->atlas_keepable())
            restrict_bake(*own,
                          std::make_shared<texel_mask>(
                              sampled_texels(*own, camera.pose().rotation, width, height, default_supersample)),
                          false);
        own->finish_bake();
    }
    return own;
}

std::optional<std::uint32_t> view_frame::pick(const view_camera& camera, double x, double y) {
    const auto hit = pick_fragment_at(camera, x, y);
    if (!hit) return std::nullopt;
    return hit->index;
}

std::optional<pick_fragment> view_frame::pick_fragment_at(const view_camera& camera, double x, double y) {
    if (!current) return std::nullopt;
    sync(camera);
    const std::array<std::uint32_t, 2> pixels = camera.pixels();
    const auto hit = picker.pick(*current, camera.pose().rotation, x, y, pixels[0], pixels[1]);
    // A hit whose index is at or past the sphere count yields nothing.
    if (!hit || hit->index >= current->get_spheres().size()) return std::nullopt;
    return hit;
}

// Needs a shown renderer and an index in range; neither is checked here. k walks the atoms in
// their order as sphere indices. Example: a target of radius 1.5 and a residue mate 3 away with
// radius 1.7 give a reach of max(1.5, 4.7) = 4.7.
view_frame::focus_target view_frame::residue_around(std::uint32_t index) const {
    const std::vector<sphere>& spheres = current->get_spheres();
    const sphere& target = spheres[index];
    const auto& atoms = current->get_molecule().atoms;
    auto clicked = atoms.begin();
    std::advance(clicked, index);
    double reach = target.radius;
    std::uint32_t k = 0;
    for (const auto& entry : atoms) {
        if (same_residue(entry.second, clicked->second)) {
            const sphere& m = spheres[k];
            const double d = std::sqrt(double(m.x - target.x) * (m.x - target.x) +
                                       double(m.y - target.y) * (m.y - target.y) +
                                       double(m.z - target.z) * (m.z - target.z));
            reach = std::max(reach, d + m.radius);
        }
        ++k;
    }
    return {{target.x, target.y, target.z}, reach};
}

void view_frame::set_overlay(const std::vector<std::uint32_t>& atoms, bool measured, overlay_label label) {
    if (!overlay || !current) return;
    std::vector<sphere> picked;
    const std::vector<sphere>& spheres = current->get_spheres();
    // Indices at or past the sphere count are skipped without notice.
    for (const std::uint32_t index : atoms)
        if (index < spheres.size()) picked.push_back(spheres[index]);
    overlay->set_selection(picked, measured);
    overlay->set_label(label);
}

bool view_frame::is_baking() const { return baking() != nullptr; }

double view_frame::bake_progress() const {
    const molecule_renderer* r = baking();
    // With nothing baking, progress reads as complete.
    return r ? r->bake_progress() : 1.0;
}

bool view_frame::next_bake_step_samples_last() const {
    const molecule_renderer* r = baking();
    return r && r->next_bake_step_samples_last();
}

bake_step_issued view_frame::issue_bake_step(std::uint64_t budget) {
    bake_step_issued issued;
    molecule_renderer* r = baking();
    // Whether this step belongs to part 1 is read before stepping, so the end of that part can be
    // seen after the step.
    const bool view_part = r && r->current_ao_weighting().running_part == 1;
    issued.units = r ? r->bake_step(budget) : 0;
    // The view's texels are done: its picture is the finished one.
    if (view_part && (!r->is_baking() || r->current_ao_weighting().running_part != 1)) view_done = true;
    // A fence is inserted even when no renderer is baking, in which case units is 0. reached polls
    // it, waiting up to the given nanoseconds.
    auto fence = std::make_shared<gl_fence>(gl_fence::insert());
    issued.reached = [fence](std::uint64_t wait_ns) { return fence->reached(wait_ns); };
    return issued;
}

// Blocks until every GL command issued so far has completed.
void view_frame::finish_gl() { glFinish(); }

}  // namespace kesp
