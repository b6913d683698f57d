#pragma once
// What the view draws with, on its OpenGL context: the shader library, the
// renderer of the molecule shown, the finished renderers of models shown
// before, the selection's overlay and the framebuffer frames go through;
// frames, pictures and picks of the camera's view. Every member that
// touches GL needs the context current. No Qt.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "image/image.hpp"
#include "mesh/triangle_mesh.hpp"
#include "molecule/molecule.hpp"
#include "render/frame_pick.hpp"
#include "render/render_parameters.hpp"
#include "render/view_overlay.hpp"
#include "viewer/atlas_keeper.hpp"
#include "viewer/bake_scheduler.hpp"
#include "viewer/finished_models.hpp"
#include "viewer/view_camera.hpp"

namespace kesp {

class molecule_renderer;
class offscreen_framebuffer;
class shader_library;

// Empty when the context will do; otherwise the line to print. loader_result
// is what init_gl_entry_points returned, version is epoxy_gl_version()
// (major * 10 + minor).
std::string gl_version_shortfall(int loader_result, int version);

class view_frame {
public:
    // Frames are drawn with `samples` samples (1: straight into the window).
    explicit view_frame(int samples);
    ~view_frame();
    view_frame(const view_frame&) = delete;
    view_frame& operator=(const view_frame&) = delete;

    // Builds the shader library and the overlay on a new context; empty
    // when the context will do, else why not (nothing is built then).
    std::string build();
    // What the context is: GL_RENDERER and GL_VERSION, once built.
    const std::string& gl_renderer() const { return renderer_name; }
    const std::string& gl_version() const { return version_name; }
    bool built() const { return shaders != nullptr; }
    // Everything built on the context goes. Returns the parameters of the
    // molecule shown, when there was one, to build it again with.
    std::optional<render_parameters> release();

    // A renderer of `mol` for the camera's canvas, its tiles no finer than
    // the canvas shows at the camera's zoom (at least the start zoom), its
    // atlas taken from the ones kept between sessions when it is there, else
    // baked what the camera's view samples first and the rest after; throws
    // what the renderer throws.
    std::unique_ptr<molecule_renderer> make_renderer(molecule mol, const render_parameters& parameters,
                                                     const view_camera& camera);
    // The renderer shown from now on (null: nothing is shown); its bake is
    // what the scheduler steps.
    void show(std::unique_ptr<molecule_renderer> next);
    molecule_renderer* renderer() const { return current.get(); }
    bool shows_molecule() const { return current != nullptr; }
    // The parameters molecules are shown with, whether one is shown or not.
    const render_parameters& parameters() const { return shown_parameters; }
    void set_shown_parameters(const render_parameters& p) { shown_parameters = p; }
    // New parameters for the molecule shown, doing only the work they need;
    // true when a new bake started (what the camera's view samples first).
    // Throws what the renderer throws.
    bool set_parameters(const render_parameters& parameters, const view_camera& camera);
    // The shown renderer draws these meshes with its atoms (baked whole);
    // true when a bake started.
    bool set_meshes(std::vector<triangle_mesh> meshes);
    // The shown renderer's atoms take these looks (the same atoms); true
    // when a bake started (what the camera's view samples first).
    bool set_looks(const molecule& looks, const view_camera& camera);
    // Edge of the ambient-occlusion atlas for the renderers made from now
    // (tools and tests), tiles as fine as it allows unless not `forced`; by
    // default 2048, tiles no finer than the canvas shows.
    void set_atlas_size(std::uint32_t texels, bool forced = true) {
        atlas_size = texels;
        atlas_forced = forced;
    }

    // Finer tiles as the user zooms in: once the camera's zoom goes beyond
    // what the tiles of the molecule shown hold, a renderer with tiles for
    // twice that bakes beside it (what the view samples first); true when
    // one started. It takes over once the view's texels are done.
    bool ask_finer_tiles(const view_camera& camera);
    bool finer_ready() const;
    std::unique_ptr<molecule_renderer> take_finer();
    // Finished atlases kept between sessions (on by default).
    void set_keep_atlases(bool on) { keeper.set_enabled(on); }
    bool keeps_atlases() const { return keeper.enabled(); }
    // The bake of the molecule shown has ended: its atlas is kept for the
    // next session (once; written on a thread of its own).
    void keep_finished_atlas();

    // The finished renderers of models shown before.
    // The renderer shown goes to the kept ones as model `index` when its
    // bake has ended (and it is small enough); then `next` is shown.
    void show_keeping(std::size_t index, std::unique_ptr<molecule_renderer> next);
    // The kept renderer of model `index`, made ready for the camera's
    // canvas and the parameters shown; null when none was kept.
    std::unique_ptr<molecule_renderer> take_kept(std::size_t index, const view_camera& camera);
    void drop_kept();
    std::size_t kept_count() const { return kept.size(); }

    // The camera's view, drawn into the window's framebuffer (the
    // multisampled one, then resolved, unless the frame goes straight in).
    // `overlay` draws the selection's overlay over it.
    void paint(const view_camera& camera, bool overlay);
    // The framebuffer frames are drawn into before they reach the window
    // (0 for the window's own).
    std::uint32_t framebuffer_id() const;
    // The size the last frame was drawn at, in device pixels.
    std::array<int, 2> framed_size() const { return {framed_width, framed_height}; }
    // The camera's view as a picture of width x height pixels, drawn as
    // kesp-render draws it, with tiles for its size (the texels it samples
    // baked now, unless the tiles shown are those); the bake shown is
    // finished first (true in `bake_finished` when one was). Throws
    // std::runtime_error.
    rgb_image picture(const view_camera& camera, std::uint32_t width, std::uint32_t height, bool transparent,
                      bool& bake_finished);
    // The atom drawn at a point of the canvas (device pixels from its
    // top-left corner, a pixel's centre at + 0.5): its index in the
    // renderer's atom order.
    std::optional<std::uint32_t> pick(const view_camera& camera, double x, double y);
    // The same with what was hit: an atom's impostor or a mesh's triangle.
    std::optional<pick_fragment> pick_fragment_at(const view_camera& camera, double x, double y);
    // Of the atom at `index`: its centre (relative to the molecule's) and
    // the reach of its residue about it, radii included, in file units.
    struct focus_target {
        vec3 centre;
        double reach = 0;
    };
    focus_target residue_around(std::uint32_t index) const;

    // The selection's overlay: the selected atoms (by index in atom order),
    // whether they are measured, and the measurement's label.
    void set_overlay(const std::vector<std::uint32_t>& atoms, bool measured, overlay_label label);

    // The bake's steps, for the scheduler.
    bool is_baking() const;
    double bake_progress() const;
    bool next_bake_step_samples_last() const;
    bake_step_issued issue_bake_step(std::uint64_t budget);
    // A step just finished the texels the view samples (told once): a
    // frame now shows the view's finished ambient occlusion.
    bool view_texels_done() { return std::exchange(view_done, false); }
    // Waits for the GL work issued so far.
    static void finish_gl();

    // Hands the camera to the renderer.
    void sync(const view_camera& camera) const;

private:
    void draw(const view_camera& camera, bool overlay, bool per_pixel);

    int samples;
    std::string renderer_name;
    std::string version_name;
    // The library is declared first so that the renderers, which borrow
    // it, go first.
    std::unique_ptr<shader_library> shaders;
    std::unique_ptr<molecule_renderer> current;
    // A few finished models (made in the constructor, where a renderer is
    // a complete type).
    finished_models<molecule_renderer> kept;
    render_parameters shown_parameters;
    std::uint32_t atlas_size = 2048;
    bool atlas_forced = false;
    atlas_keeper keeper;
    // The renderer with finer tiles baking beside the one shown, and the
    // view last asked for.
    std::unique_ptr<molecule_renderer> finer;
    float asked_pixels = 0;
    // No finer renderer, and the next zoom may ask for one again.
    void drop_finer();
    bool view_done = false;
    // Starts the bake of a renderer made for the camera: what its view
    // samples first.
    void bake_view_first(molecule_renderer& renderer, const view_camera& camera);
    // The renderer whose bake the steps drive: the one shown, else the finer.
    molecule_renderer* baking() const;
    // A picture of width x height draws with tiles for its size, as
    // kesp-render's: a renderer of its own, the texels it samples baked
    // (or its atlas kept from before), unless the one shown has those tiles.
    std::unique_ptr<molecule_renderer> picture_renderer(const view_camera& camera, std::uint32_t width,
                                                        std::uint32_t height);
    frame_picker picker;
    std::unique_ptr<view_overlay> overlay;
    // Frames of spheres that overlap many times over go straight to the
    // window (the renderer works out their edges' coverage itself); others
    // are drawn into frame_buffer, multisampled as the format asks, then
    // resolved into the window.
    std::unique_ptr<offscreen_framebuffer> frame_buffer;
    int framed_width = 0;
    int framed_height = 0;
};

}  // namespace kesp
