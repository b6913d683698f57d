#include "viewer/gl_widget.hpp"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "molecule/default_molecule.hpp"
#include "render/geometry.hpp"
#include "movie/turntable.hpp"
#include "render/molecule_renderer.hpp"
#include "render/picture.hpp"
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
}

gl_widget::~gl_widget() {
    // The surface drops its context after this body, without calling back.
    surface->forget_view();
    if (context()) {
        makeCurrent();
        drop_bake_steps();
        kept_models.clear();
        movie.reset();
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
    try {
        if (!gl_problem.empty()) throw std::runtime_error(gl_problem);
        molecule_read got = read();
        summary = summarize(got);
        if (!shaders) {
            // No GL context yet (or between two): build when one arrives.
            content = std::move(got.content);
            shown_model = 0;
            notes = std::move(got.notes);
            kept = kept_view{parameters, true, source, summary};
            start_file_read = true;
            return true;
        }
        {
            current_context current(*this);
            install(drawn_molecule(got.content, 0), parameters);
            // The models kept belong to the file before.
            kept_models.clear();
        }
        content = std::move(got.content);
        shown_model = 0;
        notes = std::move(got.notes);
        report_bake_progress();
    } catch (const std::exception& e) {
        report_failure(source, e.what());
        return false;
    }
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

molecule gl_widget::drawn_molecule(const structure& s, std::size_t index) const { return molecule_of_model(s, index); }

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
    bake_started();
}

// ---- models ----

bool gl_widget::show_model(std::size_t index) {
    if (!renderer || index >= content.models.size()) return false;
    if (index == shown_model) return true;
    try {
        current_context current(*this);
        switch_model(index);
    } catch (const std::exception& e) {
        report_failure(source_name, "model " + std::to_string(content.models[index].number) + ": " + e.what());
        return false;
    }
    report_bake_progress();
    emit model_shown(summarize(content, shown_model, notes));
    user_frame();
    return true;
}

void gl_widget::switch_model(std::size_t index) {
    std::unique_ptr<molecule_renderer> next = kept_models.take(index);
    if (next) {
        next->resize(0, 0, pixel_width, pixel_height);
        next->set_zoom_and_pan(zoom, pan[0], pan[1]);
        next->set_parameters(renderer->parameters());
    } else {
        next = make_renderer(drawn_molecule(content, index), renderer->parameters());
    }
    // Nothing has changed until here: the new renderer is complete.
    if (movie) end_movie("another model was shown");
    drop_bake_steps();
    std::unique_ptr<molecule_renderer> previous = std::exchange(renderer, std::move(next));
    if (!previous->is_baking()) {
        const std::size_t bytes = renderer_bytes(*previous);
        kept_models.keep(shown_model, std::move(previous), bytes);
    }
    shown_model = index;
    bake_started();
}

void gl_widget::keyPressEvent(QKeyEvent* event) {
    // Page Down to the next model, Page Up to the one before.
    const bool next = event->key() == Qt::Key_PageDown;
    if ((next || event->key() == Qt::Key_PageUp) && renderer) {
        if (next && shown_model + 1 < content.models.size()) show_model(shown_model + 1);
        if (!next && shown_model > 0) show_model(shown_model - 1);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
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
    if (!renderer && !shaders && !frame_buffer && !movie) return;
    makeCurrent();
    // Its framebuffer lives in this context.
    if (movie) end_movie("the OpenGL context was replaced");
    if (renderer) {
        kept = kept_view{renderer->parameters(), false, {}, {}};
    }
    drop_bake_steps();
    kept_models.clear();
    renderer.reset();
    shaders.reset();
    frame_buffer.reset();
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

    if (kept) {
        kept_view view = std::move(*kept);
        kept.reset();
        try {
            install(drawn_molecule(content, shown_model), view.parameters);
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
    if (!frame_buffer || frame_buffer->width() != w || frame_buffer->height() != h) {
        frame_buffer.reset();
        try {
            frame_buffer = std::make_unique<offscreen_framebuffer>(w, h, frame_samples);
        } catch (const std::exception& e) {
            std::cerr << e.what() << std::endl;
            return;
        }
        resizeGL(width(), height());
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
    if (!frame_buffer) return {};
    const int w = frame_buffer->width(), h = frame_buffer->height();
    QImage image(w, h, QImage::Format_RGBA8888);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
    glBindFramebuffer(GL_FRAMEBUFFER, frame_buffer->id());
    // GL rows run bottom up.
    return image.mirrored();
}

void gl_widget::paintGL() {
    user_frame_wanted = false;
    glClearColor(background_color[0], background_color[1], background_color[2], background_color[3]);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (renderer) renderer->draw(rotation);
    ++frames_drawn;
}

rgb_image gl_widget::picture(std::uint32_t scale) {
    if (!renderer) throw std::runtime_error("no molecule is shown");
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
        // The picture has the canvas's shape, so its projection shows what
        // the canvas shows; then the canvas gets its own size back.
        const auto size_back = [&] { renderer->resize(0, 0, pixel_width, pixel_height); };
        try {
            image = draw_picture(*renderer, rotation, pixel_width * scale, pixel_height * scale, default_supersample);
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
    for (std::size_t i = 0; i < 2; ++i) {
        const float reach = half[i] / zoom + 1;
        pan[i] = std::clamp(pan[i], -reach, reach);
    }
    if (renderer) renderer->set_zoom_and_pan(zoom, pan[0], pan[1]);
}

void gl_widget::to_start_view() {
    dragging = false;
    panning = false;
    rotation = initial_rotation();
    zoom = 1;
    pan = {0, 0};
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
}

std::optional<vec3> gl_widget::eye_point(const QMouseEvent& event) const {
    const QPointF at = event.position();
    std::optional<vec3> point = cursor_to_eye(at.x(), at.y(), width(), height(), renderer->get_projection());
    if (point) {
        point->x = (point->x - pan[0]) * zoom;
        point->y = (point->y - pan[1]) * zoom;
    }
    return point;
}

void gl_widget::mousePressEvent(QMouseEvent* event) {
    if (!renderer || dragging || panning || width() <= 0 || height() <= 0) return;
    const bool pans = event->button() == Qt::MiddleButton ||
                      (event->button() == Qt::LeftButton && (event->modifiers() & Qt::ShiftModifier));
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

void gl_widget::mouseReleaseEvent(QMouseEvent*) {
    if (renderer && dragging) dragging = false;
    panning = false;
}

void gl_widget::mouseMoveEvent(QMouseEvent* event) {
    if (!renderer) return;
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
    user_frame();
}

}  // namespace kesp
