#pragma once
// The OpenGL view: owns the shader library and the renderer of the molecule
// on screen, loads molecules from files and text streams and reports how
// each load ended, turns mouse drags into the camera rotation and the wheel
// and panning drags into zoom and pan, and draws pictures of what it shows.
// Frames go to a native window of its own (gl_surface) that fills the
// widget; widgets laid over the view would hide behind that window, so what
// the view shows is drawn in GL.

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
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>

#include "glload/offscreen_framebuffer.hpp"
#include "image/image.hpp"
#include "query/atom_filter.hpp"
#include "query/selection.hpp"
#include "math/math.hpp"
#include "molecule/molecule.hpp"
#include "render/frame_pick.hpp"
#include "render/gl_holders.hpp"
#include "render/render_parameters.hpp"
#include "viewer/bake_pacer.hpp"
#include "viewer/finished_models.hpp"
#include "viewer/camera_pose.hpp"
#include "viewer/molecule_file.hpp"
#include "movie/movie_writer.hpp"

namespace kesp {

class gl_surface;
class molecule_renderer;
class shader_library;
class stepwise_turntable;
class view_overlay;

// What a molecule is loaded with: its PDB text and the render parameters.
struct view_settings {
    std::istream& input;
    render_parameters parameters;
};

// How far the wheel may zoom: from a fifth of the start size to a hundred
// times it.
inline constexpr float minimum_zoom = 0.2f;
inline constexpr float maximum_zoom = 100.0f;
// One notch of the wheel, and one press of + or -.
inline constexpr float zoom_per_notch = 1.2f;
// One press of an arrow key turns the molecule this far.
inline constexpr float arrow_turn_degrees = 5;
// A double-click moves the turning point to the atom in this long.
inline constexpr int focus_move_ms = 300;

// OpenGL 3.3 core profile with 4 samples: the view's own framebuffer.
QSurfaceFormat view_format();
// The same single-sampled: the default for every other surface, above all
// the window into which Qt composes the view's picture once it is resolved.
// Samples there would change no pixel and cost a multisampled composition
// and swap every frame.
QSurfaceFormat window_format();

// Empty when the context will do; otherwise the line to print. loader_result
// is what init_gl_entry_points returned, version is epoxy_gl_version()
// (major * 10 + minor).
std::string gl_version_shortfall(int loader_result, int version);

class gl_widget : public QWidget {
    Q_OBJECT

public:
    gl_widget(QWidget* parent, const QSurfaceFormat& format, const std::string& file_name);
    ~gl_widget() override;

    // Null until a molecule has loaded. For tools and tests: GL calls on it
    // need the context current.
    molecule_renderer* get_renderer() const { return renderer.get(); }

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
    // New parameters for the molecule on screen, doing only the work they
    // need, then a repaint. Without a molecule nothing happens: the next
    // load brings its own.
    void set_parameters(const render_parameters& parameters);

    // The start view: the start rotation, zoom 1 and no pan; then a repaint.
    void reset_view();

    // The models of the file on screen (none before the first load), and
    // the index of the one shown.
    const structure& get_structure() const { return content; }
    std::size_t get_shown_model() const { return shown_model; }
    // Shows the model at `index` of the file on screen, keeping the
    // rotation, zoom and pan: its geometry is built and its bake runs step
    // by step, unless its finished atlas was kept from before. Reports
    // through model_shown; false (nothing changes) when there is no such
    // model or it cannot be drawn (printed and reported as a failed load).
    bool show_model(std::size_t index);
    // Renderers with finished atlases kept for stepping back.
    std::size_t get_kept_models() const { return kept_models.size(); }

    // The view on screen as a picture of width x height pixels (the
    // canvas's shape unless told otherwise), drawn as kesp-render draws it
    // (supersampled by default_supersample, edges not multisampled), on the
    // background or transparent. Throws std::runtime_error (nothing shown,
    // a GL error).
    rgb_image picture(std::uint32_t width, std::uint32_t height, bool transparent = false);

    // Which atoms are shown. A change keeps the picture of the atoms that
    // stay where it was, and bakes the ambient occlusion again for them.
    void set_filter(const atom_filter& filter);
    const atom_filter& get_filter() const { return filter; }
    // The chains of the molecule read, for a panel of check boxes.
    QStringList chains() const;
    // Atoms of the shown model as read, and of those the ones shown.
    std::size_t atoms_read() const;
    std::size_t atoms_shown() const;

    // The atom drawn at a point of the widget (logical pixels), by serial.
    std::optional<std::uint32_t> atom_at(QPointF point);
    const atom_selection& get_selection() const { return selection; }
    void clear_selection();
    // What Edit > Copy takes: the selected atoms and their measurement.
    QString selection_copy_text() const;
    // The point the molecule turns about, relative to its centre; a move
    // towards a double-clicked atom is under way.
    const vec3& get_turning_point() const { return centre; }
    bool is_focusing() const { return focus_timer.isActive(); }

    const quaternion& get_rotation() const { return rotation; }
    bool is_dragging() const { return dragging; }
    bool is_panning() const { return panning; }
    float get_zoom() const { return zoom; }
    // The eye-space point at the centre of the canvas.
    std::array<float, 2> get_pan() const { return pan; }
    // GL_RENDERER and GL_VERSION of the context, once there is one.
    const QString& get_gl_renderer() const { return gl_renderer; }
    const QString& get_gl_version() const { return gl_version; }
    // The canvas in device pixels (the last non-empty size while empty).
    std::array<std::uint32_t, 2> canvas_size() const { return {pixel_width, pixel_height}; }
    // Frames painted so far.
    unsigned get_frames_drawn() const { return frames_drawn; }
    // Edge of the ambient-occlusion atlas for the loads that follow.
    void set_atlas_size(std::uint32_t texels) { atlas_size = texels; }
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
    bool is_making_movie() const { return movie != nullptr; }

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
    // The atom under the resting cursor ("A ALA 42 CA #1234 (C)"); empty
    // when there is none.
    void hover_changed(const QString& text);
    // The selection's line for the status bar; empty when nothing is selected.
    void selection_changed(const QString& text);
    // After a filter change: how many atoms are shown of those read (after
    // a load, atoms_shown() tells).
    void shown_changed(qint64 shown, qint64 read);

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
    void resizeGL(int width, int height);
    void paintGL();
    void paint_frame();
    // A frame will come soon (several asks make one).
    void request_frame();

    // The shown model of `content` waiting for a GL context: kept across a
    // context change, or loaded before the first one existed.
    struct kept_view {
        render_parameters parameters;
        // A load not yet reported (true), or the molecule of a context that
        // went away (false).
        bool fresh = false;
        std::string source;
        molecule_summary summary;
    };

    bool load(const std::function<molecule_read()>& read, const std::string& source,
              const render_parameters& parameters);
    // The molecule the renderer draws of a model: its atoms that the filter
    // shows. Every renderer's molecule is made here; whatever changes what it
    // makes (the filter) must let kept_models go, whose renderers were made
    // before.
    molecule drawn_molecule(const structure& s, std::size_t index) const;
    std::unique_ptr<molecule_renderer> make_renderer(molecule mol, const render_parameters& parameters) const;
    void install(molecule mol, const render_parameters& parameters);
    // The shown model's renderer, finished, goes to kept_models; then
    // `index` is shown, from kept_models when it is there (no renderer when
    // the filter shows none of its atoms). Needs the context.
    void switch_model(std::size_t index);
    // A fresh molecule is on screen: the start view, and the report.
    void announce(const std::string& source, const molecule_summary& summary);
    void report_failure(const std::string& source, const std::string& reason);
    // Rotation, zoom and pan as at start; no repaint.
    void to_start_view();
    // Hands zoom and pan to the renderer, within their limits.
    void apply_zoom_and_pan();
    // A new frame for what the user did, before the bake's next step.
    void user_frame();
    // Half the canvas's extent in eye units at zoom 1: the shorter side spans
    // -1..1.
    std::array<float, 2> half_extent() const;
    void release_gl();
    // The bake runs from the event loop, a step at a time, once the frame
    // in front of it has been drawn.
    void bake_started();
    // Left alone: steps back to back, and a picture now and then.
    void bake_for_a_while();
    // After each frame: a step sized by the frame while the user is at work.
    void bake_after_frame();
    void bake_ended();
    // The user asked for a frame a moment ago.
    bool interactive() const;
    // Takes the steps that have run (waiting up to wait_ns for the first);
    // ended_now tells that they ended just now rather than some time before.
    void collect_bake_steps(std::uint64_t wait_ns, bool ended_now);
    void issue_bake_step(double target_ms);
    // The percentage to tell now, or -1.
    int bake_progress_news() const;
    void report_bake_progress();
    // Forgets the step on its way (the context must be current).
    void drop_bake_steps();
    // The trackball's point under the cursor, as at zoom 1 without pan, so a
    // drag turns the same whatever the magnification.
    std::optional<vec3> eye_point(const QMouseEvent& event) const;
    // Size in device pixels; the last non-empty one while the widget is empty.
    void update_pixel_size();

    // ---- asking the picture ----
    // The molecule read becomes the one shown through the filter: a new
    // renderer for what is shown, or none when nothing is; the atoms that
    // stay keep their place on the canvas. Throws what the renderer throws,
    // leaving everything as it was. GL work only, no signal; true when
    // selected atoms went.
    bool show_filtered();
    // The renderer's picture of a point of the widget: its atom's index.
    std::optional<std::uint32_t> pick_index(QPointF point);
    void hover_pick();
    void set_hover(const QString& text);
    void click_at(QPointF point, bool adding);
    void focus_at(QPointF point);
    void focus_tick();
    void stop_focus();
    // The selection changed: overlay, label and status.
    void selection_updated();
    // Draws the selection's overlay over the frame just drawn.
    void draw_overlay();
    bool several_models() const;
    camera_pose pose() const { return {rotation, zoom, pan, centre}; }
    void set_pose(const camera_pose& p);
    // Hands the zoom and the pan, with the turning point's offset, to the
    // renderer; no clamping.
    void sync_camera() const;
    std::array<float, 2> applied_pan() const;

    gl_surface* surface = nullptr;  // owned by its container, a child widget
    QWidget* container = nullptr;
    QSurfaceFormat requested_format;
    int frame_samples = 1;
    // Frames of spheres that overlap many times over go straight to the
    // window (the renderer works out their edges' coverage itself); others
    // are drawn into frame_buffer, multisampled as the format asks, then
    // resolved into the window.
    bool frame_per_pixel = true;
    std::unique_ptr<offscreen_framebuffer> frame_buffer;
    // The size frames were last drawn at, in device pixels.
    int framed_width = 0;
    int framed_height = 0;
    // The library is declared first so that the renderer, which borrows it,
    // goes first.
    std::unique_ptr<shader_library> shaders;
    std::unique_ptr<molecule_renderer> renderer;
    bool dragging = false;
    quaternion rotation;
    quaternion drag_rotation;
    quaternion start_rotation;
    vec3 drag_start;
    vec3 drag_current;
    std::string file_name;

    float zoom = 1;
    std::array<float, 2> pan{0, 0};
    // The point the molecule turns about, relative to its centre, in file units.
    vec3 centre{};
    bool panning = false;
    QPointF pan_start_cursor;
    std::array<float, 2> pan_start{0, 0};
    // Why the context cannot be used; empty when it can.
    std::string gl_problem;
    QString gl_renderer;
    QString gl_version;

    bool start_file_read = false;
    bool start_file_done = false;
    std::optional<kept_view> kept;
    // The file on screen, the model shown and the reader's notes on it.
    structure content;
    std::size_t shown_model = 0;
    std::string notes;
    std::string source_name;  // as announced
    // A few finished models (made in the constructor, where a renderer is
    // a complete type).
    finished_models<molecule_renderer> kept_models;
    std::uint32_t pixel_width = 1;
    std::uint32_t pixel_height = 1;
    std::uint32_t atlas_size = 2048;
    unsigned frames_drawn = 0;

    // The movie's next step: a frame, or a look whether the bake or the
    // encoder is done.
    void movie_step();
    // Ends the movie under way (the context current); movie_finished tells
    // `reason` once the caller's GL work is over.
    void end_movie(const std::string& reason);

    QTimer bake_timer;
    std::unique_ptr<stepwise_turntable> movie;
    QTimer movie_timer;
    bake_pacer pacer;
    int reported_percent = 100;
    // Steps issued whose GL work may still run, oldest first. With two on
    // their way the rasteriser works on one while the next is set up; a
    // frame waits for no more than these.
    struct step_in_flight {
        gl_fence done;
        std::uint64_t units = 0;
        std::chrono::steady_clock::time_point issued;
        double issue_ms = 0;
    };
    std::deque<step_in_flight> steps;
    std::chrono::steady_clock::time_point last_step_run;
    // Progress goes to the window at most so often.
    QElapsedTimer since_report;
    // Since the last frame reached the window, and since the user last
    // asked for one.
    QElapsedTimer since_picture;
    QElapsedTimer since_user_frame;
    // A picture of the bake's progress was asked for then; and how long
    // such a picture takes to reach the window.
    QElapsedTimer picture_asked;
    double picture_lag_ms = 400;
    // What the last frame cost, from after the bake work it waited for to
    // its swap.
    std::chrono::steady_clock::time_point frame_began;
    double frame_ms = 0;
    // A frame the user asked for (a turn, a pan, a zoom) is on its way; no
    // bake step is issued before it.
    bool user_frame_wanted = false;

    // Which atoms of the model are shown and what is selected; the renderer
    // holds the shown atoms, in shown_order.
    atom_filter filter;
    atom_order shown_order;
    atom_selection selection;
    render_parameters shown_parameters;
    frame_picker picker;
    std::unique_ptr<view_overlay> overlay;
    bool overlay_stale = true;
    // Hover picks wait until the cursor rests.
    bool cursor_inside = false;
    QTimer hover_timer;
    QPointF hover_point;
    QString hover_text;
    // A press that has not moved is a click.
    QPointF press_point;
    bool press_is_click = false;
    bool press_adds = false;
    bool after_double_click = false;
    QElapsedTimer last_press_clock;
    QPointF last_press_point;
    // The move towards a double-clicked atom.
    QTimer focus_timer;
    QElapsedTimer focus_clock;
    camera_pose focus_from;
    vec3 focus_target{};
    float focus_zoom = 1;
};

}  // namespace kesp

Q_DECLARE_METATYPE(kesp::molecule_summary)
