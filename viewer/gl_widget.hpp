#pragma once
// The OpenGL view, the Qt face of the viewer: events in, frames and signals
// out. What it shows and why lives in rooms of their own below it: the
// camera (view_camera), the gestures (pointer_tools), the file and the
// user's choices about it (molecule_session), when the bake runs
// (bake_scheduler), the frame and its GL objects (view_frame), and Save
// Image and movies (exports). Frames go to a native window of its own
// (gl_surface) that fills the widget; widgets laid over the view would hide
// behind that window, so what the view shows is drawn in GL.

#include "glload/gl_entry_points.hpp"  // epoxy before any Qt OpenGL header

#include <QElapsedTimer>
#include <QImage>
#include <QMetaType>
#include <QOpenGLContext>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "image/image.hpp"
#include "molecule/molecule.hpp"
#include "movie/movie_writer.hpp"
#include "query/atom_filter.hpp"
#include "query/selection.hpp"
#include "render/render_parameters.hpp"
#include "viewer/bake_scheduler.hpp"
#include "viewer/entry_download.hpp"
#include "viewer/exports.hpp"
#include "viewer/molecule_file.hpp"
#include "viewer/molecule_session.hpp"
#include "viewer/pointer_tools.hpp"
#include "viewer/surface_job.hpp"
#include "viewer/view_camera.hpp"
#include "viewer/view_changes.hpp"
#include "viewer/view_commands.hpp"

namespace kesp {

class gl_surface;
class molecule_renderer;
class view_frame;

// What a molecule is loaded with: its PDB text and the render parameters.
struct view_settings {
    std::istream& input;
    render_parameters parameters;
};

// OpenGL 3.3 core profile with 4 samples: the view's own framebuffer.
QSurfaceFormat view_format();
// The same single-sampled: the default for every other surface, above all
// the window into which Qt composes the view's picture once it is resolved.
// Samples there would change no pixel and cost a multisampled composition
// and swap every frame.
QSurfaceFormat window_format();

class gl_widget : public QWidget {
    Q_OBJECT

public:
    gl_widget(QWidget* parent, const QSurfaceFormat& format, const std::string& file_name);
    ~gl_widget() override;

    // Whether a molecule is drawn (atoms may all be hidden, or none read).
    bool shows_molecule() const;
    // Null until a molecule has loaded. For tools and tests: GL calls on it
    // need the context current.
    molecule_renderer* get_renderer() const;

    // Parses and installs a molecule, which starts from the start view; on
    // any failure the previous one stays. Either way a signal reports how it
    // ended, and a failure is printed to the standard error stream. True
    // when the molecule was taken.
    bool load_molecule(view_settings settings);
    // load_molecule, then a repaint.
    bool open_molecule(view_settings settings);
    // The same for the file at `path`, which names it in the reports (text
    // loaded from a stream has no name).
    bool open_file(const std::string& path, const render_parameters& parameters);
    // Fetches the PDB entry `id` (any form parse_pdb_id takes) on a thread
    // of its own, from the cache unless `refresh`, and reads it there; the
    // molecule on screen stays until the entry is read, then it is shown
    // as a file is, its ID named by shown_entry(). Progress comes as
    // fetch_progress; a failure or cancel as fetch_failed. A fetch under way
    // is cancelled first. False (told through fetch_failed) for text that
    // is no ID.
    bool fetch_entry(const std::string& id, bool refresh, const render_parameters& parameters);
    void cancel_fetch();
    bool is_fetching() const { return download.running(); }
    // The PDB ID of the molecule on screen; empty for a file named by the user.
    const std::string& shown_entry() const { return session.entry(); }

    // Ends everything that runs (bake steps, a movie, a download, a picture
    // waiting for the bake) at once, for the window to close.
    void shut_down();

    // New parameters for the molecule on screen, doing only the work they
    // need, then a repaint. Without a molecule nothing happens: the next
    // load brings its own. `looks_changed`: the atoms' looks changed with
    // them (a style chosen), drawn in the same step.
    void set_parameters(const render_parameters& parameters, bool looks_changed = false);
    const render_parameters& get_parameters() const;

    // The start view: the start rotation, zoom 1 and no pan; then a repaint.
    void reset_view();

    // The models of the file on screen (none before the first load), and
    // the index of the one shown.
    const structure& get_structure() const { return session.content(); }
    std::size_t get_shown_model() const { return session.shown_model(); }
    // Shows the model at `index` of the file on screen, keeping the
    // rotation, zoom and pan: its geometry is built and its bake runs step
    // by step, unless its finished atlas was kept from before. Reports
    // through model_shown; false (nothing changes) when there is no such
    // model or it cannot be drawn (printed and reported as a failed load).
    bool show_model(std::size_t index);
    // Renderers with finished atlases kept for stepping back.
    std::size_t get_kept_models() const;

    // The view on screen as a picture of width x height pixels (the
    // canvas's shape unless told otherwise), drawn as kesp-render draws it
    // (supersampled by default_supersample, edges not multisampled), on the
    // background or transparent. Throws std::runtime_error (nothing shown,
    // a GL error).
    rgb_image picture(std::uint32_t width, std::uint32_t height, bool transparent = false);
    // Writes the picture to `path` (a PNG), now or once the bake has ended;
    // the outcome comes as image_saved, save_failed, save_waiting or
    // save_dropped. False when it failed at once.
    bool save_image(const std::string& path, const image_request& request);
    // A picture waits for the bake to end.
    bool is_saving() const { return writer.is_saving(); }

    // Which atoms are shown. A change keeps the picture of the atoms that
    // stay where it was, and bakes the ambient occlusion again for them.
    void set_filter(const atom_filter& filter);
    // The cartoon and the colours by secondary structure follow the
    // assignment from the backbone's hydrogen bonds, not the file's records.
    void assign_secondary_structure();
    const atom_filter& get_filter() const { return session.filter(); }
    // The chains of the molecule read, for a panel of check boxes.
    QStringList chains() const;
    // Atoms of the shown model as read, and of those the ones shown.
    std::size_t atoms_read() const { return session.atoms_read(); }
    std::size_t atoms_shown() const { return session.atoms_shown(); }

    // What is shown counted: atoms, chains and the bonds the stick styles
    // draw between them.
    const shown_counts& counts() const { return session.shown(); }

    // A command typed by the user, run on the molecule on screen: a line to
    // show, or an error with its column.
    command_result run_command(const std::string& text);
    // Tab completion for the command field.
    completion complete_command(const std::string& text, std::size_t cursor) const;
    // The current view as one line of numbers (Edit > Copy View), which
    // `view` and kesp-render's --view read back; empty with nothing shown.
    std::string view_line() const;

    // What the context menu does to the atom `serial`: turn about it as a
    // double-click does, select its residue, and its label and chain.
    void centre_on_atom(std::uint32_t serial);
    void select_residue(std::uint32_t serial);
    QString atom_label_of(std::uint32_t serial) const;
    QString chain_of(std::uint32_t serial) const;

    // The atom drawn at a point of the widget (logical pixels), by serial.
    std::optional<std::uint32_t> atom_at(QPointF point);
    const atom_selection& get_selection() const { return session.selection(); }
    void clear_selection();
    // What Edit > Copy takes: the selected atoms and their measurement.
    QString selection_copy_text() const;
    // The point the molecule turns about, relative to its centre; a move
    // towards a double-clicked atom is under way.
    const vec3& get_turning_point() const { return camera.pose().centre; }
    bool is_focusing() const { return camera.is_focusing(); }

    const quaternion& get_rotation() const { return camera.pose().rotation; }
    bool is_dragging() const { return pointer.is_dragging(); }
    bool is_panning() const { return pointer.is_panning(); }
    float get_zoom() const { return camera.pose().zoom; }
    // The eye-space point at the centre of the canvas.
    std::array<float, 2> get_pan() const { return camera.pose().pan; }
    // GL_RENDERER and GL_VERSION of the context, once there is one.
    QString get_gl_renderer() const;
    QString get_gl_version() const;
    // The canvas in device pixels (the last non-empty size while empty).
    std::array<std::uint32_t, 2> canvas_size() const { return camera.pixels(); }
    // Frames painted so far.
    unsigned get_frames_drawn() const { return frames_drawn; }
    // Edge of the ambient-occlusion atlas for the loads that follow, tiles
    // as fine as it allows unless not `forced` (see view_frame).
    void set_atlas_size(std::uint32_t texels, bool forced = true);
    // Finished atlases kept between sessions in the user's cache, and taken
    // from it when a molecule is shown (on by default).
    void set_keep_atlases(bool on);
    bool keeps_atlases() const;
    // A bake of the molecule on screen is under way.
    bool is_baking() const;

    // The format the view asked for: its frames have these samples.
    const QSurfaceFormat& format() const { return requested_format; }
    // The view's OpenGL context: null before the view is first shown.
    QOpenGLContext* context() const;
    // Makes the context current with the framebuffer frames are drawn into
    // bound; for tools and tests. Does nothing without a context.
    void makeCurrent();
    void doneCurrent();
    // The framebuffer frames are drawn into before they reach the window.
    GLuint defaultFramebufferObject() const;
    // A frame drawn now, as the window shows it.
    QImage grabFramebuffer();
    // The native window frames go to. Its context lives as long as its
    // native surface does: a new surface gets a new context, on which the
    // view builds what it showed again.
    QWindow* surface_window() const;

    // A turntable movie of the view as it is now (rotation, zoom and pan):
    // one full turn about the screen's vertical axis, drawn off screen with
    // the finished ambient occlusion (waiting for the bake under way), a
    // frame at a time between events, and encoded on a thread of its own.
    // Throws std::runtime_error with one line (no molecule, a movie under
    // way, what the movie refuses); nothing is written then.
    void start_movie(const movie_target& target, const movie_settings& settings);
    // Drops the movie under way; nothing of it is left behind.
    void cancel_movie();
    bool is_making_movie() const { return writer.is_making_movie(); }

signals:
    // The ambient-occlusion bake's share done, in percent: 0 when one
    // starts, 100 once it has ended.
    void bake_progress(int percent);
    // `source` is the file name as given, empty for the built-in molecule
    // and unnamed text.
    void molecule_loaded(const QString& source, const kesp::molecule_summary& summary);
    void load_failed(const QString& source, const QString& reason);
    // Another model of the same file is on screen.
    void model_shown(const kesp::molecule_summary& summary);
    // The context cannot run the shaders; nothing is drawn but the background.
    void gl_unavailable(const QString& reason);
    // A frame has been handed to the window system.
    void frameSwapped();
    // A movie's frames drawn so far; waiting_for_bake while the bake it
    // waits for still runs.
    void movie_progress(int frames_drawn, int frames, bool waiting_for_bake);
    // The movie is in place (an empty reason), or it failed or was dropped
    // for `reason` and nothing of it is left. Not for cancel_movie().
    void movie_finished(const QString& reason);
    // Save Image's outcome: in place, failed, waiting for the bake, or
    // dropped while waiting.
    void image_saved(const QString& path, int width, int height);
    void save_failed(const QString& reason);
    void save_waiting(const QString& path);
    void save_dropped(const QString& path, const QString& why);
    // The atom under the resting cursor ("A ALA 42 CA #1234 (C)"); empty
    // when there is none.
    void hover_changed(const QString& text);
    // The selection's line for the status bar; empty when nothing is selected.
    void selection_changed(const QString& text);
    // After a filter change: how many atoms are shown of those read (after
    // a load, atoms_shown() tells).
    void shown_changed(qint64 shown, qint64 read);
    // The filter changed (get_filter() holds it), by whatever command.
    void filter_changed();
    // A fetch's bytes so far and the file's size (-1 when not told);
    // `reading` once the file is had and being read.
    void fetch_progress(const QString& id, qint64 received, qint64 total, bool reading);
    // A fetch ended without a molecule: the line says why, naming the ID.
    void fetch_failed(const QString& id, const QString& message, bool cancelled);
    // A right click that did not turn: the menu for the atom there (serial,
    // or -1 for the background), at a point of the screen.
    void context_menu_requested(const QPoint& global, qint64 serial);
    // A surface being built for what is shown: the percentage done, then
    // done (built, or `failed` with a reason).
    void surface_progress(int percent);
    void surface_done(const QString& failed);
    // A command set parameters: the sidebar shows them.
    void parameters_changed(const kesp::render_parameters& parameters);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // A repaint asked of the widget asks the window for a frame.
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    friend class gl_surface;
    // Run by the surface with the context current: once per new context,
    // and per frame (which sizes the frame buffer and draws into it).
    void initializeGL();
    void paint_frame();
    void release_gl();
    // A frame will come soon (several asks make one).
    void request_frame();

    bool load(const std::function<molecule_read()>& read, const std::string& source,
              const render_parameters& parameters, const std::string& entry = {});
    // A fetch under way: reports progress, and the molecule once read.
    void fetch_step();
    // The renderer shown from now on (null: nothing shown): the atoms it
    // draws, the picker, the overlay and the bake follow it. With
    // `keep_as`, the one shown before is kept as that model's.
    void show_renderer(std::unique_ptr<molecule_renderer> next, std::optional<std::size_t> keep_as = std::nullopt);
    // What a change of what is shown does to kept atlases, the movie and a
    // waiting picture (the context current).
    void apply_change(view_change change);
    // The cartoon and surface the atoms drawn ask for: the cartoon at once,
    // the surface on a thread of its own; nothing when they are the ones
    // drawn already. With the context current.
    void update_meshes();
    // A surface job ended: the renderer takes it with the cartoon.
    void surface_step();
    // While a surface is built, the atoms that show only it stand in as
    // spheres (with the context current).
    void stand_in_while_building();
    // The atoms' looks in the file changed: the renderer takes them, or a
    // new renderer draws the atoms that show something now.
    void apply_looks();
    // Before a frame: a zoom beyond what the tiles hold asks for finer ones,
    // which take over once the view's texels are baked.
    void follow_zoom();
    // A fresh molecule is on screen: the start view, and the report.
    void announce(const std::string& source, const molecule_summary& summary);
    void report_failure(const std::string& source, const std::string& reason);
    // A new frame for what the user did, before the bake's next step.
    void user_frame();
    // Carries out what a gesture means.
    void act(const pointer_intent& intent);
    pointer_event pointer_of(const QMouseEvent& event) const;
    bool pointer_active() const;
    // The canvas's size in logical and device pixels, told to the camera.
    void update_canvas();
    void movie_step();
    // The molecule read becomes the one shown through the filter: a new
    // renderer for what is shown, or none when nothing is; the atoms that
    // stay keep their place on the canvas. Throws what the renderer throws,
    // leaving everything as it was. True when selected atoms went.
    bool show_filtered();
    std::optional<std::uint32_t> pick_index(QPointF point);
    void hover_pick();
    void set_hover(const QString& text);
    void focus_at(QPointF point);
    // Glides to the atom at `index` in the drawn order, as a double-click does.
    void focus_on(std::uint32_t index);
    // The selection changed: overlay, label and status.
    void selection_updated();

    gl_surface* surface = nullptr;  // owned by its container, a child widget
    QWidget* container = nullptr;
    QSurfaceFormat requested_format;
    std::string file_name;
    // Why the context cannot be used; empty when it can.
    std::string gl_problem;

    view_camera camera;
    pointer_tools pointer;
    molecule_session session;
    // Declared before the scheduler and the exports, whose hooks use it.
    std::unique_ptr<view_frame> frame_room;
    view_frame& frame;
    bake_scheduler scheduler;
    exports writer;

    // A file read before there was a context to draw it on, or the
    // molecule of a context that went away, waiting for the next.
    struct kept_view {
        render_parameters parameters;
        // A load not yet reported (true), or the molecule of a context that
        // went away (false).
        bool fresh = false;
        std::string source;
        molecule_summary summary;
    };
    std::optional<kept_view> kept;
    bool start_file_read = false;
    bool start_file_done = false;
    unsigned frames_drawn = 0;
    // The size frames were last drawn at, in device pixels.
    std::array<std::uint32_t, 2> framed{0, 0};

    QTimer bake_timer;
    QTimer movie_timer;
    QElapsedTimer clock;
    bool overlay_stale = true;
    // Hover picks wait until the cursor rests.
    bool cursor_inside = false;
    QTimer hover_timer;
    QPointF hover_point;
    QString hover_text;
    // The move towards a double-clicked atom.
    QTimer focus_timer;
    // A fetch, looked at while it runs, and what it is loaded with.
    entry_download download;
    QTimer fetch_timer;
    render_parameters fetch_parameters;
    entry_download::progress fetch_told;
    view_commands commands;
    // The meshes asked of the renderer shown, the cartoon built for them,
    // and the surface built for them on its thread.
    std::optional<mesh_request> meshes_asked_of;
    std::optional<triangle_mesh> cartoon_built;
    unsigned mesh_generation = 0;
    surface_job surfaces;
    // The looks the renderer takes back when the surface comes, while
    // stand-ins draw in their place.
    std::optional<molecule> looks_under_stand_ins;
    QTimer surface_timer;
};

}  // namespace kesp

Q_DECLARE_METATYPE(kesp::molecule_summary)
