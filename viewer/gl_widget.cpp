#include "viewer/gl_widget.hpp"

#include <QHBoxLayout>
#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <set>
#include <string_view>
#include <utility>

#include "query/atom_label.hpp"
#include "molecule/default_molecule.hpp"
#include "render/geometry.hpp"
#include "movie/turntable.hpp"
#include "render/molecule_renderer.hpp"
#include "render/picture.hpp"
#include "render/view_overlay.hpp"
#include "shaders/shader_library.hpp"
#include "math/camera.hpp"
#include "viewer/gl_surface.hpp"
#include "viewer/trackball.hpp"

namespace kesp {

namespace {

// Makes the widget's context current unless it already is (inside
// initializeGL, for one), and gives it back afterwards.
class current_context {
public:
    explicit current_context(gl_widget& widget)
        : widget(widget), needed(QOpenGLContext::currentContext() != widget.context()) {
        if (needed) widget.makeCurrent();
    }
    ~current_context() {
        if (needed) widget.doneCurrent();
    }
    current_context(const current_context&) = delete;
    current_context& operator=(const current_context&) = delete;

private:
    gl_widget& widget;
    bool needed;
};

// What a renderer holds, roughly: its atlas (16 bits a texel), its vertex
// and index buffers (the view's own index list as well) and its molecule.
std::size_t renderer_bytes(const molecule_renderer& r) {
    const std::size_t atlas = std::size_t{r.get_atlas_size()} * r.get_atlas_size() * 2;
    const std::size_t per_atom = bytes_per_quad_vertices + 2 * bytes_per_quad_indices + sizeof(atom) + 48;
    return atlas + r.get_molecule().atoms.size() * per_atom;
}

QString gl_string(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? QString::fromLatin1(text) : QString();
}

}  // namespace

QSurfaceFormat window_format() {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    return format;
}

QSurfaceFormat view_format() {
    QSurfaceFormat format = window_format();
    format.setSamples(4);
    return format;
}

std::string gl_version_shortfall(int loader_result, int version) {
    if (loader_result == 0 && version >= 33) return {};
    return "OpenGL 3.3 core is needed; this context offers " + std::to_string(version / 10) + "." +
           std::to_string(version % 10);
}

gl_widget::gl_widget(QWidget* parent, const QSurfaceFormat& format, const std::string& file_name)
    : QWidget(parent),
      requested_format(format),
      rotation(initial_rotation()),
      file_name(file_name),
      // At most four, and 64 MiB together: an atlas of the standard size is 8 MiB.
      kept_models(4, std::size_t(64) << 20) {
    frame_samples = std::max(1, format.samples());
    surface = new gl_surface(*this, format);
    container = QWidget::createWindowContainer(surface, this);
    container->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
    connect(surface, &gl_surface::frame_swapped, this, &gl_widget::frameSwapped);
    connect(surface, &gl_surface::frame_swapped, this, &gl_widget::bake_after_frame);
    bake_timer.setInterval(0);
    connect(&bake_timer, &QTimer::timeout, this, &gl_widget::bake_for_a_while);
    connect(&movie_timer, &QTimer::timeout, this, &gl_widget::movie_step);
    // The atom under the cursor is named once the cursor rests this long:
    // a pick costs little, but none is made for every move.
    constexpr int hover_rest_ms = 40;
    hover_timer.setSingleShot(true);
    hover_timer.setInterval(hover_rest_ms);
    connect(&hover_timer, &QTimer::timeout, this, &gl_widget::hover_pick);
    setMouseTracking(true);
    constexpr int focus_step_ms = 15;
    focus_timer.setInterval(focus_step_ms);
    connect(&focus_timer, &QTimer::timeout, this, &gl_widget::focus_tick);
}

gl_widget::~gl_widget() {
    // The surface drops its context after this body, without calling back.
    surface->forget_view();
    if (context()) {
        makeCurrent();
        drop_bake_steps();
        kept_models.clear();
        movie.reset();
        overlay.reset();
        renderer.reset();
        shaders.reset();
        frame_buffer.reset();
        doneCurrent();
    }
}

QOpenGLContext* gl_widget::context() const { return surface->context(); }

QWindow* gl_widget::surface_window() const { return surface; }

void gl_widget::makeCurrent() {
    if (!surface->make_current()) return;
    if (frame_buffer) glBindFramebuffer(GL_FRAMEBUFFER, frame_buffer->id());
}

void gl_widget::doneCurrent() { surface->done_current(); }

GLuint gl_widget::defaultFramebufferObject() const { return frame_buffer ? frame_buffer->id() : 0; }

void gl_widget::request_frame() { surface->request_frame(); }

void gl_widget::paintEvent(QPaintEvent*) { request_frame(); }

bool gl_widget::event(QEvent* event) {
    // The native window under the cursor shows the view's cursor.
    if (event->type() == QEvent::CursorChange) surface->setCursor(cursor());
    return QWidget::event(event);
}

bool gl_widget::load(const std::function<molecule_read()>& read, const std::string& source,
                     const render_parameters& parameters) {
    molecule_summary summary;
    const atom_filter previous_filter = filter;
    try {
        if (!gl_problem.empty()) throw std::runtime_error(gl_problem);
        molecule_read got = read();
        summary = summarize(got);
        // A new file shows every chain; waters, hydrogens and hetero groups
        // stay as the user set them.
        filter.hidden_chains.clear();
        if (!shaders) {
            // No GL context yet (or between two): build when one arrives.
            content = std::move(got.content);
            shown_model = 0;
            notes = std::move(got.notes);
            kept = kept_view{parameters, true, source, summary};
            start_file_read = true;
        } else {
            {
                current_context current(*this);
                molecule shown = drawn_molecule(got.content, 0);
                if (!shown.atoms.empty()) {
                    install(std::move(shown), parameters);
                } else {
                    // Nothing to draw: the file waits for atoms to be shown.
                    drop_bake_steps();
                    renderer.reset();
                    shown_parameters = parameters;
                    bake_started();
                }
                // The models kept belong to the file before.
                kept_models.clear();
            }
            content = std::move(got.content);
            shown_model = 0;
            notes = std::move(got.notes);
            report_bake_progress();
        }
    } catch (const std::exception& e) {
        filter = previous_filter;
        report_failure(source, e.what());
        return false;
    }
    selection.clear();
    selection_updated();
    if (kept) return true;
    announce(source, summary);
    return true;
}

bool gl_widget::load_molecule(view_settings settings) {
    return load([&] { return read_molecule_stream(settings.input); }, {}, settings.parameters);
}

bool gl_widget::open_molecule(view_settings settings) {
    const bool loaded = load_molecule(settings);
    request_frame();
    return loaded;
}

bool gl_widget::open_file(const std::string& path, const render_parameters& parameters) {
    const bool loaded = load([&] { return read_molecule_file(path); }, path, parameters);
    request_frame();
    return loaded;
}

void gl_widget::report_failure(const std::string& source, const std::string& reason) {
    std::cerr << (source.empty() ? reason : source + ": " + reason) << std::endl;
    emit load_failed(QString::fromLocal8Bit(source), QString::fromLocal8Bit(reason));
}

void gl_widget::announce(const std::string& source, const molecule_summary& summary) {
    // A new molecule is first seen as at start.
    source_name = source;
    to_start_view();
    emit molecule_loaded(QString::fromLocal8Bit(source), summary);
}

void gl_widget::set_parameters(const render_parameters& parameters) {
    shown_parameters = parameters;
    if (!renderer) return;
    try {
        current_context current(*this);
        const unsigned bakes = renderer->get_atlas_bakes();
        // The kept atlases would have to be baked again: they go.
        if (cost_of_change(renderer->parameters(), parameters) == change_cost::geometry_and_bake) kept_models.clear();
        renderer->set_parameters(parameters);
        if (renderer->get_atlas_bakes() != bakes) bake_started();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    report_bake_progress();
    request_frame();
}

molecule gl_widget::drawn_molecule(const structure& s, std::size_t index) const {
    return shown_atoms(molecule_of_model(s, index), filter);
}

std::unique_ptr<molecule_renderer> gl_widget::make_renderer(molecule mol, const render_parameters& p) const {
    auto made = std::make_unique<molecule_renderer>(shaders.get(), std::move(mol), pixel_width, pixel_height,
                                                    atlas_size, p, bake_timing::in_steps);
    made->set_zoom_and_pan(zoom, pan[0], pan[1]);
    return made;
}

void gl_widget::install(molecule mol, const render_parameters& p) {
    auto fresh = make_renderer(std::move(mol), p);
    // The movie's frames are of the molecule it started with.
    if (movie) end_movie("another molecule was opened");
    // Only a complete renderer replaces the one on screen (and drops its bake).
    renderer = std::move(fresh);
    shown_parameters = p;
    shown_order = atom_order(renderer->get_molecule());
    picker.forget();
    overlay_stale = true;
    bake_started();
}

// ---- models ----

bool gl_widget::show_model(std::size_t index) {
    if (!shaders || index >= content.models.size()) return false;
    if (index == shown_model) return true;
    try {
        current_context current(*this);
        switch_model(index);
    } catch (const std::exception& e) {
        report_failure(source_name, "model " + std::to_string(content.models[index].number) + ": " + e.what());
        return false;
    }
    report_bake_progress();
    // The selected serials were the other model's atoms.
    selection.clear();
    selection_updated();
    set_hover({});
    emit model_shown(summarize(content, shown_model, notes));
    user_frame();
    return true;
}

void gl_widget::switch_model(std::size_t index) {
    std::unique_ptr<molecule_renderer> next = kept_models.take(index);
    if (next) {
        next->resize(0, 0, pixel_width, pixel_height);
        next->set_zoom_and_pan(zoom, pan[0], pan[1]);
        next->set_parameters(shown_parameters);
    } else {
        molecule shown = drawn_molecule(content, index);
        if (!shown.atoms.empty()) next = make_renderer(std::move(shown), shown_parameters);
    }
    // Nothing has changed until here: the new renderer is complete.
    if (movie) end_movie("another model was shown");
    drop_bake_steps();
    std::unique_ptr<molecule_renderer> previous = std::exchange(renderer, std::move(next));
    if (previous && !previous->is_baking()) {
        const std::size_t bytes = renderer_bytes(*previous);
        kept_models.keep(shown_model, std::move(previous), bytes);
    }
    shown_model = index;
    if (renderer) {
        shown_order = atom_order(renderer->get_molecule());
        picker.forget();
        overlay_stale = true;
        apply_zoom_and_pan();
    }
    bake_started();
}

bool gl_widget::is_baking() const { return renderer && renderer->is_baking(); }

namespace {

// How the bake shares the machine with frames. Left alone it works in steps
// of idle_step_ms, two on their way; while the user turns or moves the
// molecule (frames asked for within interactive_ms), each frame is followed
// by one step of step_share times what the frame cost, so the bake keeps
// about a third of the time and frames come that much later.
constexpr double idle_step_ms = 30;
constexpr double step_share = 0.6;
constexpr double least_step_ms = 2;
constexpr double most_step_ms = 120;
constexpr qint64 interactive_ms = 250;
// Left alone, a new picture of the growing ambient occlusion at least once
// a second, counted from the last picture to when the next is on screen.
constexpr double picture_every_ms = 1000;
// The first step waits for a frame of the new state, but no longer than
// this for a window that shows none.
constexpr int first_frame_grace_ms = 100;

double ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

void gl_widget::bake_started() {
    drop_bake_steps();
    // The first step waits for a frame of the new state.
    bake_timer.start(first_frame_grace_ms);
    request_frame();
}

void gl_widget::drop_bake_steps() { steps.clear(); }

bool gl_widget::interactive() const {
    return since_user_frame.isValid() && since_user_frame.elapsed() < interactive_ms;
}

void gl_widget::collect_bake_steps(std::uint64_t wait_ns, bool ended_now) {
    while (!steps.empty()) {
        if (!steps.front().done.reached(wait_ns)) break;
        // A step costs what issuing it held this thread (a software
        // rasteriser shades vertices here), or the time from when the one
        // before it had run, whichever is longer. One that had ended before
        // anyone looked took that long at most.
        const auto now = std::chrono::steady_clock::now();
        const auto from = std::max(steps.front().issued, last_step_run);
        const double ms = std::max(std::chrono::duration<double, std::milli>(now - from).count(),
                                   steps.front().issue_ms);
        if (ended_now)
            pacer.record(steps.front().units, ms);
        else
            pacer.record_at_least(steps.front().units, ms);
        last_step_run = now;
        steps.pop_front();
    }
}

void gl_widget::issue_bake_step(double target_ms) {
    const auto issued = std::chrono::steady_clock::now();
    const std::uint64_t units = renderer->bake_step(pacer.budget(target_ms));
    steps.push_back({gl_fence::insert(), units, issued, ms_since(issued)});
    if (!renderer->is_baking()) drop_bake_steps();
}

void gl_widget::bake_ended() {
    bake_timer.stop();
    report_bake_progress();
    request_frame();
}

void gl_widget::bake_after_frame() {
    frame_ms = ms_since(frame_began);
    if (picture_asked.isValid()) {
        // How long a picture took from the ask to the window, the worst of
        // late more than the rest.
        const auto lag = static_cast<double>(picture_asked.elapsed());
        picture_lag_ms = std::max(lag, (picture_lag_ms + lag) / 2);
        picture_asked.invalidate();
    }
    since_picture.start();
    if (!is_baking() || !context()) return;
    report_bake_progress();
    if (!interactive()) {
        // Left alone: steps back to back until the next picture.
        bake_timer.start(0);
        return;
    }
    // The user's frames come one after the other: each gets a step of its
    // own after it, sized by what the frame cost.
    try {
        current_context current(*this);
        collect_bake_steps(0, false);
        if (steps.empty())
            issue_bake_step(std::clamp(frame_ms * step_share, least_step_ms, most_step_ms));
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    if (!is_baking()) {
        bake_ended();
        return;
    }
    // Should no frame follow, the bake goes on alone once the user is done.
    bake_timer.start(static_cast<int>(interactive_ms));
}

void gl_widget::bake_for_a_while() {
    if (!is_baking() || !context()) {
        bake_ended();
        return;
    }
    const bool shown = surface->isExposed();
    if (shown && (user_frame_wanted || surface->frame_requested())) {
        // The frame comes first; the bake goes on after it.
        bake_timer.stop();
        return;
    }
    if (interactive()) {
        bake_timer.start(static_cast<int>(std::max<qint64>(1, interactive_ms - since_user_frame.elapsed())));
        return;
    }
    if (bake_timer.interval() != 0) bake_timer.start(0);
    try {
        current_context current(*this);
        // A picture in time: asked for when what it waits for and the
        // frame itself, as long as the last ones took, fit before the
        // second is up.
        const double lag = std::max(picture_lag_ms, 1.5 * frame_ms + 2 * idle_step_ms);
        const double picture_due_ms = std::max(200.0, picture_every_ms - lag - 100);
        const bool picture = shown && (!since_picture.isValid() || since_picture.elapsed() >= picture_due_ms);
        // What has run makes room. Wait a moment only when nothing can be
        // issued; the next call comes straight after any events that
        // arrived meanwhile.
        constexpr std::size_t most_steps_in_flight = 2;
        constexpr std::uint64_t short_wait_ns = 8'000'000;
        const bool stuck = steps.size() >= most_steps_in_flight || renderer->next_bake_step_samples_last();
        collect_bake_steps(stuck ? short_wait_ns : 0, true);
        if (picture) {
            // The frame waits for the steps on their way, then shows the
            // atlas as far as it has got.
            report_bake_progress();
            bake_timer.stop();
            picture_asked.start();
            request_frame();
            return;
        }
        if (!steps.empty() && (steps.size() >= most_steps_in_flight || renderer->next_bake_step_samples_last()))
            return;
        issue_bake_step(idle_step_ms);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        bake_timer.stop();
    }
    if (!is_baking()) bake_ended();
}

int gl_widget::bake_progress_news() const {
    const bool baking = is_baking();
    const int percent = baking ? std::min(99, static_cast<int>(renderer->bake_progress() * 100)) : 100;
    if (percent == reported_percent) return -1;
    // A start and the end at once, the steps between at most so often.
    constexpr qint64 least_report_gap_ms = 1000;
    const bool edge = percent == 0 || percent == 100 || reported_percent == 100;
    if (!edge && since_report.isValid() && since_report.elapsed() < least_report_gap_ms) return -1;
    return percent;
}

void gl_widget::report_bake_progress() {
    const int percent = bake_progress_news();
    if (percent < 0) return;
    since_report.start();
    reported_percent = percent;
    emit bake_progress(percent);
}

void gl_widget::release_gl() {
    if (!renderer && !shaders && !frame_buffer && !movie && !overlay) return;
    makeCurrent();
    // Its framebuffer lives in this context.
    if (movie) end_movie("the OpenGL context was replaced");
    overlay.reset();
    if (renderer) {
        kept = kept_view{renderer->parameters(), false, {}, {}};
    }
    drop_bake_steps();
    kept_models.clear();
    renderer.reset();
    shaders.reset();
    frame_buffer.reset();
    framed_width = framed_height = 0;
    doneCurrent();
    // A bake under way starts again on the next context.
    bake_timer.stop();
    report_bake_progress();
}

void gl_widget::update_pixel_size() {
    const qreal ratio = devicePixelRatioF();
    const long w = std::lround(width() * ratio);
    const long h = std::lround(height() * ratio);
    if (w > 0 && h > 0) {
        pixel_width = static_cast<std::uint32_t>(w);
        pixel_height = static_cast<std::uint32_t>(h);
    }
}

void gl_widget::initializeGL() {
    const std::string shortfall = gl_version_shortfall(init_gl_entry_points(), epoxy_gl_version());
    gl_renderer = gl_string(GL_RENDERER);
    gl_version = gl_string(GL_VERSION);
    if (!shortfall.empty()) {
        // Nothing is built on a context that cannot run the shaders.
        std::cerr << shortfall << std::endl;
        gl_problem = shortfall;
        start_file_read = true;
        emit gl_unavailable(QString::fromStdString(shortfall));
        if (kept && kept->fresh) report_failure(kept->source, shortfall);
        kept.reset();
        return;
    }
    gl_problem.clear();

    update_pixel_size();
    glViewport(0, 0, static_cast<GLsizei>(pixel_width), static_cast<GLsizei>(pixel_height));

    shaders = std::make_unique<shader_library>([](const std::string& message) { std::cerr << message << "\n"; });
    overlay = std::make_unique<view_overlay>([](const std::string& message) { std::cerr << message << "\n"; });
    overlay_stale = true;

    if (kept) {
        kept_view view = std::move(*kept);
        kept.reset();
        try {
            molecule shown = drawn_molecule(content, shown_model);
            if (!shown.atoms.empty()) install(std::move(shown), view.parameters);
        } catch (const std::exception& e) {
            content = {};
            if (view.fresh)
                report_failure(view.source, e.what());
            else
                std::cerr << e.what() << std::endl;
            return;
        }
        report_bake_progress();
        if (view.fresh) announce(view.source, view.summary);
        return;
    }
    if (start_file_read) return;
    start_file_read = true;
    // After the first frame has reached the screen: the window shows at once,
    // whatever the file, and its first composition (the slowest) is over
    // before the bake begins. A widget that never shows reads it a moment
    // later.
    const auto read_start_file = [this] {
        if (start_file_done || renderer) return;  // done, or a load came first
        start_file_done = true;
        // The start values, which the sidebar shows at start as well.
        if (file_name.empty()) {
            std::istringstream input{std::string(default_molecule_pdb)};
            open_molecule({input, render_parameters{}});
        } else {
            open_file(file_name, render_parameters{});
        }
    };
    connect(this, &gl_widget::frameSwapped, this, read_start_file, Qt::SingleShotConnection);
    constexpr int unshown_read_ms = 500;
    QTimer::singleShot(unshown_read_ms, this, read_start_file);
}

void gl_widget::resizeGL(int, int) {
    // Qt hands over logical pixels; the framebuffer has device pixels. An
    // empty widget keeps the last projection.
    if (width() <= 0 || height() <= 0) return;
    update_pixel_size();
    glViewport(0, 0, static_cast<GLsizei>(pixel_width), static_cast<GLsizei>(pixel_height));
    if (renderer) renderer->resize(0, 0, pixel_width, pixel_height);
    // The pan's limits follow the canvas's shape.
    apply_zoom_and_pan();
}

void gl_widget::paint_frame() {
    if (is_baking()) {
        // The bake's steps on their way come first; what they cost, and
        // what the frame costs after them, size the steps to come.
        const auto wait_began = std::chrono::steady_clock::now();
        glFinish();
        collect_bake_steps(0, ms_since(wait_began) > 0.5);
    }
    frame_began = std::chrono::steady_clock::now();
    update_pixel_size();
    const auto w = static_cast<int>(pixel_width), h = static_cast<int>(pixel_height);
    if (w != framed_width || h != framed_height) {
        framed_width = w;
        framed_height = h;
        resizeGL(width(), height());
    }
    if (renderer) sync_camera();
    // The selection's overlay is tested against the frame's depth, which
    // the two passes keep to themselves.
    frame_per_pixel = !renderer || (renderer->prefers_per_pixel() && selection.empty());
    if (frame_per_pixel) {
        // A crowded frame of spheres goes straight into the window with one
        // sample: the edges' coverage is worked out per pixel. (An empty
        // view only clears it.)
        frame_buffer.reset();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, w, h);
        paintGL();
        return;
    }
    if (!frame_buffer || frame_buffer->width() != w || frame_buffer->height() != h) {
        frame_buffer.reset();
        try {
            frame_buffer = std::make_unique<offscreen_framebuffer>(w, h, frame_samples);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
            return;
        }
    }
    frame_buffer->bind();
    paintGL();
    // Resolved into the window's back buffer, which the swap shows.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, frame_buffer->id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, frame_buffer->id());
}

QImage gl_widget::grabFramebuffer() {
    if (!surface->make_current()) return {};
    paint_frame();
    const int w = framed_width, h = framed_height;
    if (w <= 0 || h <= 0) return {};
    QImage image(w, h, QImage::Format_RGBA8888);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    // GL rows run bottom up.
    return image.mirrored();
}

void gl_widget::paintGL() {
    user_frame_wanted = false;
    if (renderer) sync_camera();
    if (renderer && frame_per_pixel) {
        renderer->draw_per_pixel(rotation);
    } else {
        glClearColor(background_color[0], background_color[1], background_color[2], background_color[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (renderer) {
            renderer->draw(rotation);
            draw_overlay();
        }
    }
    ++frames_drawn;
}

rgb_image gl_widget::picture(std::uint32_t width, std::uint32_t height, bool transparent) {
    if (!renderer) throw std::runtime_error(atoms_read() == 0 ? "no molecule is shown" : nothing_shown_text(atoms_read()));
    if (width == 0 || height == 0) throw std::runtime_error("the picture has no pixels");
    rgb_image image;
    bool bake_ended = false;
    {
        // GL work only in here: what receives the signals below may make
        // another context current.
        current_context current(*this);
        // A saved picture shows the finished ambient occlusion.
        if (renderer->is_baking()) {
            renderer->finish_bake();
            drop_bake_steps();
            bake_ended = true;
        }
        // Whatever went wrong before is not this picture's fault.
        while (glGetError() != GL_NO_ERROR) {
        }
        // The picture shows what the canvas shows, in the shape asked for;
        // then the canvas gets its own size back.
        const auto size_back = [&] { renderer->resize(0, 0, pixel_width, pixel_height); };
        try {
            sync_camera();
            image = draw_picture(*renderer, rotation, width, height, default_supersample, nullptr,
                                 transparent ? alpha_mode::keep : alpha_mode::drop);
        } catch (...) {
            size_back();
            throw;
        }
        size_back();
    }
    if (bake_ended) {
        report_bake_progress();
        request_frame();
    }
    return image;
}

// ---- the movie ----

void gl_widget::start_movie(const movie_target& target, const movie_settings& settings) {
    if (!renderer) throw std::runtime_error("no molecule is shown");
    if (movie) throw std::runtime_error("a movie is being made already");
    // Opens the file and the encoder: a refusal comes before any frame.
    movie = std::make_unique<stepwise_turntable>(turntable{settings.frames, turn_axis::vertical, rotation}, target,
                                                 settings, default_supersample);
    movie_timer.start(0);
}

void gl_widget::cancel_movie() {
    if (!movie) return;
    movie_timer.stop();
    current_context current(*this);
    movie.reset();
}

void gl_widget::end_movie(const std::string& reason) {
    movie_timer.stop();
    movie.reset();
    // Queued: what receives it may make another context current, and the
    // caller may still have GL work to do.
    QMetaObject::invokeMethod(
        this, [this, text = QString::fromLocal8Bit(reason)] { emit movie_finished(text); }, Qt::QueuedConnection);
}

void gl_widget::movie_step() {
    if (!movie) {
        movie_timer.stop();
        return;
    }
    if (!renderer || !context()) return;  // a new context brings the molecule back
    bool drew = false;
    {
        current_context current(*this);
        try {
            drew = movie->step(*renderer);
            if (drew) renderer->resize(0, 0, pixel_width, pixel_height);
            if (movie->current_stage() == stepwise_turntable::stage::done) {
                end_movie({});
                return;
            }
        } catch (const std::exception& e) {
            if (drew) renderer->resize(0, 0, pixel_width, pixel_height);
            end_movie(e.what());
            return;
        }
    }
    // Between frames the events come first; while the bake or the encoder
    // is not ready, a look now and then will do.
    constexpr int idle_look_ms = 10;
    movie_timer.setInterval(drew ? 0 : idle_look_ms);
    emit movie_progress(static_cast<int>(movie->frames_drawn()), static_cast<int>(movie->frames()),
                        movie->current_stage() == stepwise_turntable::stage::waiting_for_bake);
}

// ---- the camera ----

std::array<float, 2> gl_widget::half_extent() const {
    const auto w = static_cast<float>(std::max(1u, pixel_width));
    const auto h = static_cast<float>(std::max(1u, pixel_height));
    return w >= h ? std::array<float, 2>{w / h, 1} : std::array<float, 2>{1, h / w};
}

void gl_widget::apply_zoom_and_pan() {
    zoom = std::clamp(zoom, minimum_zoom, maximum_zoom);
    // The molecule lies within one eye unit of the origin: it may reach the
    // canvas's edge but never leave the canvas.
    const std::array<float, 2> half = half_extent();
    const std::array<float, 2> drawn = applied_pan();
    for (std::size_t i = 0; i < 2; ++i) {
        const float reach = half[i] / zoom + 1;
        pan[i] += std::clamp(drawn[i], -reach, reach) - drawn[i];
    }
    sync_camera();
}

std::array<float, 2> gl_widget::applied_pan() const {
    return renderer_pan(pose(), renderer ? renderer->get_scale_factor() : 1.0f);
}

void gl_widget::sync_camera() const {
    if (!renderer) return;
    const std::array<float, 2> drawn = applied_pan();
    renderer->set_zoom_and_pan(zoom, drawn[0], drawn[1]);
}

void gl_widget::set_pose(const camera_pose& p) {
    rotation = p.rotation;
    zoom = p.zoom;
    pan = p.pan;
    centre = p.centre;
    apply_zoom_and_pan();
}

void gl_widget::to_start_view() {
    stop_focus();
    dragging = false;
    panning = false;
    rotation = initial_rotation();
    zoom = 1;
    pan = {0, 0};
    centre = {};
    apply_zoom_and_pan();
}

void gl_widget::reset_view() {
    to_start_view();
    user_frame();
}

void gl_widget::user_frame() {
    // The user's frame goes before the bake's next step.
    user_frame_wanted = true;
    since_user_frame.start();
    request_frame();
    // What lies under a resting cursor may have changed.
    if (!dragging && !panning && cursor_inside) hover_timer.start();
}

std::optional<vec3> gl_widget::eye_point(const QMouseEvent& event) const {
    const QPointF at = event.position();
    sync_camera();
    std::optional<vec3> point = cursor_to_eye(at.x(), at.y(), width(), height(), renderer->get_projection());
    const std::array<float, 2> drawn = applied_pan();
    if (point) {
        point->x = (point->x - drawn[0]) * zoom;
        point->y = (point->y - drawn[1]) * zoom;
    }
    return point;
}

void gl_widget::mousePressEvent(QMouseEvent* event) {
    hover_timer.stop();
    after_double_click = false;
    // The native window the view draws into gets presses but, on some
    // window systems, no double-click: a second left press soon after the
    // first, where it was, is one.
    if (event->button() == Qt::LeftButton && event->modifiers() == Qt::NoModifier) {
        const QPointF moved = event->position() - last_press_point;
        const bool again = last_press_clock.isValid() &&
                           last_press_clock.elapsed() < QApplication::doubleClickInterval() &&
                           std::abs(moved.x()) + std::abs(moved.y()) <= QApplication::startDragDistance();
        if (again && renderer) {
            last_press_clock.invalidate();
            after_double_click = true;
            focus_at(event->position());
            return;
        }
        last_press_clock.start();
        last_press_point = event->position();
    } else {
        last_press_clock.invalidate();
    }
    if (!renderer || dragging || panning || width() <= 0 || height() <= 0) return;
    stop_focus();
    set_hover({});
    const bool pans = event->button() == Qt::MiddleButton ||
                      (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
    // A left press that ends where it began selects; Ctrl adds.
    press_is_click = event->button() == Qt::LeftButton && !pans;
    press_adds = (event->modifiers() & Qt::ControlModifier) != 0;
    press_point = event->position();
    if (pans) {
        panning = true;
        pan_start_cursor = event->position();
        pan_start = pan;
        return;
    }
    const std::optional<vec3> point = eye_point(*event);
    if (!point) return;
    start_rotation = rotation;
    drag_rotation = quaternion{};
    drag_start = *point;
    dragging = true;
}

void gl_widget::mouseReleaseEvent(QMouseEvent* event) {
    const bool was_dragging = dragging;
    if (renderer && dragging) dragging = false;
    panning = false;
    if (after_double_click) {
        after_double_click = false;
        return;
    }
    if (was_dragging && press_is_click && event->button() == Qt::LeftButton) click_at(press_point, press_adds);
    press_is_click = false;
}

void gl_widget::mouseMoveEvent(QMouseEvent* event) {
    if (!renderer) return;
    if (!dragging && !panning) {
        // The cursor passes over the picture: named once it rests.
        hover_point = event->position();
        hover_timer.start();
        return;
    }
    // A press that moved is a drag, not a click.
    const QPointF moved_by = event->position() - press_point;
    constexpr double click_slack_px = 3;
    if (std::abs(moved_by.x()) + std::abs(moved_by.y()) > click_slack_px) {
        // Nor is the next press the second of a double-click.
        press_is_click = false;
        last_press_clock.invalidate();
    }
    if (panning) {
        if (width() <= 0 || height() <= 0) return;
        // The molecule follows the cursor: the shorter side spans 2 / zoom
        // eye units.
        const double eye_per_pixel = 2.0 / (zoom * std::min(width(), height()));
        const QPointF moved = event->position() - pan_start_cursor;
        pan[0] = pan_start[0] - static_cast<float>(moved.x() * eye_per_pixel);
        pan[1] = pan_start[1] + static_cast<float>(moved.y() * eye_per_pixel);
        apply_zoom_and_pan();
        user_frame();
        return;
    }
    if (!dragging) return;
    const std::optional<vec3> point = eye_point(*event);
    if (!point) return;
    drag_current = *point;
    drag_rotation = drag_turn(drag_start, drag_current);
    rotation = drag_rotation * start_rotation;
    normalize(rotation);
    user_frame();
}

void gl_widget::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (!renderer || delta == 0 || width() <= 0 || height() <= 0) {
        event->ignore();
        return;
    }
    // The point under the cursor stays where it is: it lies at
    // pan + c / zoom, with c its offset from the centre at zoom 1.
    const QPointF at = event->position();
    const std::array<float, 2> half = half_extent();
    const float c[2] = {static_cast<float>(2.0 * at.x() / width() - 1.0) * half[0],
                        static_cast<float>(1.0 - 2.0 * at.y() / height()) * half[1]};
    const float old_zoom = zoom;
    zoom = std::clamp(zoom * std::pow(zoom_per_notch, static_cast<float>(delta) / 120.0f), minimum_zoom,
                      maximum_zoom);
    for (std::size_t i = 0; i < 2; ++i) pan[i] += c[i] / old_zoom - c[i] / zoom;
    apply_zoom_and_pan();
    event->accept();
    setFocus(Qt::MouseFocusReason);
    user_frame();
}

// ---- asking the picture ----

namespace {

// The label beside measured atoms: white on a dark rounded plate, drawn at
// the canvas's pixel density.
overlay_label label_picture(const QString& text, const QFont& font, qreal ratio) {
    if (text.isEmpty()) return {};
    QFont bold = font;
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    constexpr int padding_x = 6, padding_y = 3;
    const QSize size(metrics.horizontalAdvance(text) + 2 * padding_x, metrics.height() + 2 * padding_y);
    QImage image(size * ratio, QImage::Format_RGBA8888_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 180));
        constexpr qreal corner = 4;
        painter.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), corner, corner);
        painter.setPen(Qt::white);
        painter.setFont(bold);
        painter.drawText(QRectF(QPointF(0, 0), QSizeF(size)), Qt::AlignCenter, text);
    }
    overlay_label label;
    label.width = static_cast<std::uint32_t>(image.width());
    label.height = static_cast<std::uint32_t>(image.height());
    label.rgba.resize(std::size_t(label.width) * label.height * 4);
    for (std::uint32_t y = 0; y < label.height; ++y)
        std::memcpy(&label.rgba[std::size_t(y) * label.width * 4], image.constScanLine(static_cast<int>(y)),
                    std::size_t(label.width) * 4);
    return label;
}

}  // namespace

std::size_t gl_widget::atoms_shown() const { return renderer ? renderer->get_molecule().atoms.size() : 0; }

QStringList gl_widget::chains() const {
    QStringList out;
    if (content.models.empty()) return out;
    std::set<std::string_view> chains;
    for (const auto& entry : content.models[shown_model].atoms) chains.insert(entry.second.chain.view());
    for (const std::string_view c : chains) out << QString::fromLatin1(c.data(), static_cast<qsizetype>(c.size()));
    return out;
}

void gl_widget::set_filter(const atom_filter& next) {
    if (next == filter) return;
    const atom_filter previous = filter;
    filter = next;
    bool selection_went = false;
    try {
        // GL work only in here: what receives the signals below may make
        // another context current.
        current_context current(*this);
        selection_went = show_filtered();
    } catch (const std::exception& e) {
        filter = previous;
        std::cerr << e.what() << std::endl;
    }
    report_bake_progress();
    if (selection_went) selection_updated();
    set_hover({});
    emit shown_changed(static_cast<qint64>(atoms_shown()), static_cast<qint64>(atoms_read()));
    request_frame();
}

bool gl_widget::show_filtered() {
    // The finished models kept were drawn through the filter before.
    kept_models.clear();
    if (content.models.empty()) return false;
    molecule shown = drawn_molecule(content, shown_model);
    if (shown.atoms.empty()) {
        drop_bake_steps();
        renderer.reset();
        bake_started();
    } else if (shaders) {
        const bool had = renderer != nullptr;
        const vec3 old_centre = had ? renderer->get_centre() : vec3{};
        const float old_scale = had ? renderer->get_scale_factor() : 1.0f;
        install(std::move(shown), shown_parameters);
        // The atoms that stay keep their place on the canvas, though the
        // molecule's frame follows what is shown.
        if (had)
            set_pose(same_picture(pose(), old_centre, old_scale, renderer->get_centre(), renderer->get_scale_factor()));
        else
            apply_zoom_and_pan();
    }
    if (renderer) return selection.keep_present(renderer->get_molecule());
    const bool had_selection = !selection.empty();
    selection.clear();
    return had_selection;
}

std::optional<std::uint32_t> gl_widget::pick_index(QPointF point) {
    if (!renderer || width() <= 0 || height() <= 0) return std::nullopt;
    sync_camera();
    // The pixel's centre, in device pixels.
    const qreal ratio = devicePixelRatioF();
    const auto hit = picker.pick(*renderer, rotation, (point.x() + 0.5) * ratio, (point.y() + 0.5) * ratio,
                                 pixel_width, pixel_height);
    if (!hit || hit->index >= shown_order.size()) return std::nullopt;
    return hit->index;
}

std::optional<std::uint32_t> gl_widget::atom_at(QPointF point) {
    const auto index = pick_index(point);
    if (!index) return std::nullopt;
    return shown_order.serial(*index);
}

bool gl_widget::several_models() const { return content.models.size() > 1; }

std::size_t gl_widget::atoms_read() const {
    return content.models.empty() ? 0 : content.models[shown_model].atoms.size();
}

void gl_widget::hover_pick() {
    if (!renderer || dragging || panning) {
        set_hover({});
        return;
    }
    const auto serial = atom_at(hover_point);
    if (!serial) {
        set_hover({});
        return;
    }
    const atom& a = renderer->get_molecule().atoms.at(*serial);
    set_hover(QString::fromStdString(atom_label(a, *serial, several_models())));
}

void gl_widget::set_hover(const QString& text) {
    if (text == hover_text) return;
    hover_text = text;
    emit hover_changed(text);
}

void gl_widget::enterEvent(QEnterEvent* event) {
    cursor_inside = true;
    QWidget::enterEvent(event);
}

void gl_widget::leaveEvent(QEvent* event) {
    cursor_inside = false;
    hover_timer.stop();
    set_hover({});
    QWidget::leaveEvent(event);
}

void gl_widget::click_at(QPointF point, bool adding) {
    const auto serial = atom_at(point);
    if (serial) {
        if (adding)
            selection.toggle(*serial);
        else
            selection.select_only(*serial);
    } else if (!adding) {
        // A click on the background lets go of everything.
        if (selection.empty()) return;
        selection.clear();
    } else {
        return;
    }
    selection_updated();
}

void gl_widget::clear_selection() {
    if (selection.empty()) return;
    selection.clear();
    selection_updated();
}

QString gl_widget::selection_copy_text() const {
    if (!renderer) return {};
    return QString::fromStdString(copy_text(describe(selection, renderer->get_molecule(), several_models())));
}

void gl_widget::selection_updated() {
    overlay_stale = true;
    const QString text = renderer ? QString::fromStdString(status_text(describe(selection, renderer->get_molecule(),
                                                                                several_models())))
                                  : QString();
    emit selection_changed(text);
    request_frame();
}

void gl_widget::draw_overlay() {
    if (!overlay || selection.empty()) return;
    if (overlay_stale) {
        overlay_stale = false;
        std::vector<sphere> picked;
        for (const std::uint32_t serial : selection.serials())
            if (const auto index = shown_order.index(serial)) picked.push_back(renderer->get_spheres()[*index]);
        const selection_report report = describe(selection, renderer->get_molecule());
        const bool measured = report.value.kind != measurement_kind::none;
        overlay->set_selection(picked, measured);
        overlay->set_label(measured ? label_picture(QString::fromStdString(measurement_value_text(report.value)),
                                                    font(), devicePixelRatioF())
                                    : overlay_label{});
    }
    overlay->draw(frame_camera(*renderer, rotation), pixel_width, pixel_height);
}

void gl_widget::mouseDoubleClickEvent(QMouseEvent* event) {
    // The press and release before it have selected the atom.
    if (event->button() != Qt::LeftButton || (event->modifiers() & Qt::ShiftModifier)) {
        mousePressEvent(event);
        return;
    }
    // Told already by the second press (see mousePressEvent).
    if (after_double_click) return;
    after_double_click = true;
    focus_at(event->position());
}

void gl_widget::focus_at(QPointF point) {
    const auto index = pick_index(point);
    if (!index) return;
    const std::vector<sphere>& spheres = renderer->get_spheres();
    const sphere& target = spheres[*index];
    // The residue's reach around the atom, radii included.
    const auto& atoms = renderer->get_molecule().atoms;
    const atom& clicked = atoms.at(shown_order.serial(*index));
    double reach = target.radius;
    std::uint32_t k = 0;
    for (const auto& entry : atoms) {
        if (same_residue(entry.second, clicked)) {
            const sphere& m = spheres[k];
            const double d = std::sqrt(double(m.x - target.x) * (m.x - target.x) +
                                       double(m.y - target.y) * (m.y - target.y) +
                                       double(m.z - target.z) * (m.z - target.z));
            reach = std::max(reach, d + m.radius);
        }
        ++k;
    }
    // The residue spans about two fifths of the canvas's shorter side
    // (2 / zoom eye units), never less than at the start.
    constexpr double residue_share = 0.4;
    const double wanted = residue_share / (reach * renderer->get_scale_factor());
    focus_zoom = static_cast<float>(std::clamp(wanted, 1.0, static_cast<double>(maximum_zoom)));
    focus_from = pose();
    focus_target = {target.x, target.y, target.z};
    focus_clock.start();
    focus_timer.start();
    focus_tick();
}

void gl_widget::focus_tick() {
    const float t = static_cast<float>(focus_clock.elapsed()) / focus_move_ms;
    set_pose(focus_step(focus_from, focus_target, focus_zoom, ease(t)));
    if (t >= 1) focus_timer.stop();
    user_frame();
}

void gl_widget::stop_focus() { focus_timer.stop(); }

void gl_widget::keyPressEvent(QKeyEvent* event) {
    // Page Down to the next model, Page Up to the one before.
    const bool next = event->key() == Qt::Key_PageDown;
    if ((next || event->key() == Qt::Key_PageUp) && !content.models.empty()) {
        if (next && shown_model + 1 < content.models.size()) show_model(shown_model + 1);
        if (!next && shown_model > 0) show_model(shown_model - 1);
        event->accept();
        return;
    }
    if (!renderer) {
        QWidget::keyPressEvent(event);
        return;
    }
    // A turn about the view's axes, as a drag the same way would give.
    const auto turn = [&](float x, float y) {
        stop_focus();
        constexpr float radians_per_degree = 3.14159265358979f / 180;
        rotation = from_axis_angle({x, y, 0}, arrow_turn_degrees * radians_per_degree) * rotation;
        normalize(rotation);
        apply_zoom_and_pan();
        user_frame();
    };
    const auto zoom_by = [&](float factor) {
        stop_focus();
        zoom *= factor;
        apply_zoom_and_pan();
        user_frame();
    };
    switch (event->key()) {
        case Qt::Key_Left: turn(0, 1); break;
        case Qt::Key_Right: turn(0, -1); break;
        case Qt::Key_Up: turn(1, 0); break;
        case Qt::Key_Down: turn(-1, 0); break;
        case Qt::Key_Plus:
        case Qt::Key_Equal: zoom_by(zoom_per_notch); break;
        case Qt::Key_Minus: zoom_by(1 / zoom_per_notch); break;
        case Qt::Key_Escape: clear_selection(); break;
        default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

}  // namespace kesp
