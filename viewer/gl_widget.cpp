#include "viewer/gl_widget.hpp"

#include <QApplication>
#include <QHBoxLayout>
#include <QOpenGLContext>

#include <cmath>
#include <exception>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "fetch/pdb_id.hpp"
#include "molecule/default_molecule.hpp"
#include "query/atom_label.hpp"
#include "render/molecule_renderer.hpp"
#include "viewer/current_context.hpp"
#include "viewer/gl_surface.hpp"
#include "viewer/overlay_label.hpp"
#include "viewer/view_frame.hpp"

namespace kesp {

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

gl_widget::gl_widget(QWidget* parent, const QSurfaceFormat& format, const std::string& name)
    : QWidget(parent),
      requested_format(format),
      file_name(name),
      frame_room(std::make_unique<view_frame>(format.samples())),
      frame(*frame_room),
      scheduler(bake_hooks{
          [this] { return static_cast<double>(clock.nsecsElapsed()) / 1e6; },
          [this] { return frame.is_baking() && context() != nullptr; },
          [this] { return frame.bake_progress(); },
          [this] { return frame.next_bake_step_samples_last(); },
          [this](std::uint64_t budget) {
              bake_step_issued issued = frame.issue_bake_step(budget);
              // The view's own texels are done: shown at once.
              if (frame.view_texels_done()) request_frame();
              return issued;
          },
          [this](int ms) { bake_timer.start(ms); },
          [this] { bake_timer.stop(); },
          [this] { return surface->isExposed(); },
          [this] { return surface->frame_requested(); },
          [this] { request_frame(); },
          [this](int percent) {
              emit bake_progress(percent);
              // What waited for the bake goes on, unless the molecule went;
              // the atlas is kept for the next session.
              if (percent == 100 && frame.shows_molecule() && !frame.is_baking()) {
                  {
                      current_context current(*this);
                      frame.keep_finished_atlas();
                  }
                  writer.bake_ended();
              }
          },
      }),
      writer(export_hooks{
          [this](const image_request& r) { return picture(r.width, r.height, r.transparent); },
          [this](const std::string& path, std::uint32_t w, std::uint32_t h) {
              emit image_saved(QString::fromLocal8Bit(path), static_cast<int>(w), static_cast<int>(h));
          },
          [this](const std::string& reason) { emit save_failed(QString::fromLocal8Bit(reason)); },
          [this](const std::string& path) { emit save_waiting(QString::fromLocal8Bit(path)); },
          [this](const std::string& path, const std::string& why) {
              emit save_dropped(QString::fromLocal8Bit(path), QString::fromLocal8Bit(why));
          },
          [this](int drawn, int frames, bool waiting) { emit movie_progress(drawn, frames, waiting); },
          [this](const std::string& reason) {
              // Queued: what receives it may make another context current,
              // and the caller may still have GL work to do.
              QMetaObject::invokeMethod(
                  this, [this, text = QString::fromLocal8Bit(reason)] { emit movie_finished(text); },
                  Qt::QueuedConnection);
          },
      }) {
    clock.start();
    pointer.set_limits(QApplication::startDragDistance(), QApplication::doubleClickInterval());
    surface = new gl_surface(*this, format);
    container = QWidget::createWindowContainer(surface, this);
    container->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(container);
    connect(surface, &gl_surface::frame_swapped, this, &gl_widget::frameSwapped);
    connect(surface, &gl_surface::frame_swapped, this, [this] {
        if (!context()) return;
        current_context current(*this);
        scheduler.after_frame();
    });
    bake_timer.setInterval(0);
    connect(&bake_timer, &QTimer::timeout, this, [this] {
        current_context current(*this);
        scheduler.on_timer();
    });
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
    connect(&fetch_timer, &QTimer::timeout, this, &gl_widget::fetch_step);
    surface_timer.setInterval(50);
    connect(&surface_timer, &QTimer::timeout, this, &gl_widget::surface_step);
    connect(&focus_timer, &QTimer::timeout, this, [this] {
        camera.focus_tick(clock.elapsed());
        if (!camera.is_focusing()) focus_timer.stop();
        user_frame();
    });
}

void gl_widget::shut_down() {
    // A frame asked for before would otherwise still be drawn on the way out.
    surface->stop_frames();
    for (QTimer* timer : {&bake_timer, &movie_timer, &hover_timer, &focus_timer, &fetch_timer, &surface_timer})
        timer->stop();
    download.stop();
    surfaces.cancel();
    writer.drop_waiting_save("the window was closed");
    if (context()) {
        current_context current(*this);
        scheduler.drop_steps();
        writer.cancel_movie();
    }
}

gl_widget::~gl_widget() {
    // The surface drops its context after this body, without calling back.
    surface->forget_view();
    if (context()) {
        makeCurrent();
        scheduler.drop_steps();
        writer.cancel_movie();
        frame.release();
        doneCurrent();
    }
}

QOpenGLContext* gl_widget::context() const { return surface->context(); }

bool gl_widget::shows_molecule() const { return frame.shows_molecule(); }
molecule_renderer* gl_widget::get_renderer() const { return frame.renderer(); }
std::size_t gl_widget::get_kept_models() const { return frame.kept_count(); }
QString gl_widget::get_gl_renderer() const { return QString::fromStdString(frame.gl_renderer()); }
QString gl_widget::get_gl_version() const { return QString::fromStdString(frame.gl_version()); }
void gl_widget::set_atlas_size(std::uint32_t texels, bool forced) { frame.set_atlas_size(texels, forced); }
void gl_widget::set_keep_atlases(bool on) { frame.set_keep_atlases(on); }
bool gl_widget::keeps_atlases() const { return frame.keeps_atlases(); }
bool gl_widget::is_baking() const { return frame.is_baking(); }

const render_parameters& gl_widget::get_parameters() const { return frame.parameters(); }
GLuint gl_widget::defaultFramebufferObject() const { return frame.framebuffer_id(); }

QWindow* gl_widget::surface_window() const { return surface; }

void gl_widget::makeCurrent() {
    if (!surface->make_current()) return;
    if (frame.framebuffer_id() != 0) glBindFramebuffer(GL_FRAMEBUFFER, frame.framebuffer_id());
}

void gl_widget::doneCurrent() { surface->done_current(); }

void gl_widget::request_frame() { surface->request_frame(); }

void gl_widget::paintEvent(QPaintEvent*) { request_frame(); }

bool gl_widget::event(QEvent* event) {
    // The native window under the cursor shows the view's cursor.
    if (event->type() == QEvent::CursorChange) surface->setCursor(cursor());
    return QWidget::event(event);
}

// ---- frames ----

void gl_widget::update_canvas() {
    const qreal ratio = devicePixelRatioF();
    const long w = std::lround(width() * ratio);
    const long h = std::lround(height() * ratio);
    camera.set_canvas(width(), height(), w > 0 && h > 0 ? static_cast<std::uint32_t>(w) : 0,
                      w > 0 && h > 0 ? static_cast<std::uint32_t>(h) : 0);
}

void gl_widget::release_gl() {
    if (!frame.built() && !writer.is_making_movie()) return;
    makeCurrent();
    // A movie's framebuffer lives in this context.
    apply_change(view_change::gl_context);
    if (const std::optional<render_parameters> shown = frame.release()) kept = kept_view{*shown, false, {}, {}};
    scheduler.drop_steps();
    session.set_drawn(nullptr);
    framed = {0, 0};
    doneCurrent();
    // A bake under way starts again on the next context.
    bake_timer.stop();
    scheduler.report_progress();
}

void gl_widget::initializeGL() {
    const std::string shortfall = frame.build();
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
    update_canvas();
    glViewport(0, 0, static_cast<GLsizei>(camera.pixels()[0]), static_cast<GLsizei>(camera.pixels()[1]));
    overlay_stale = true;

    if (kept) {
        kept_view view = std::move(*kept);
        kept.reset();
        try {
            molecule shown = session.drawn_molecule(session.shown_model());
            if (!shown.atoms.empty()) show_renderer(frame.make_renderer(std::move(shown), view.parameters, camera));
        } catch (const std::exception& e) {
            session.close();
            if (view.fresh)
                report_failure(view.source, e.what());
            else
                std::cerr << e.what() << std::endl;
            return;
        }
        scheduler.report_progress();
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
        if (start_file_done || frame.shows_molecule()) return;  // done, or a load came first
        start_file_done = true;
        // The start values, which the sidebar shows at start as well.
        if (file_name.empty()) {
            std::istringstream input{std::string(default_molecule_pdb)};
            open_molecule({input, render_parameters{}});
        } else if (pdb_id_argument(file_name)) {
            // A file of that name would win; there is none.
            fetch_entry(file_name, false, render_parameters{});
        } else {
            open_file(file_name, render_parameters{});
        }
    };
    connect(this, &gl_widget::frameSwapped, this, read_start_file, Qt::SingleShotConnection);
    constexpr int unshown_read_ms = 500;
    QTimer::singleShot(unshown_read_ms, this, read_start_file);
}

void gl_widget::paint_frame() {
    scheduler.before_frame(view_frame::finish_gl);
    update_canvas();
    if (frame.shows_molecule()) follow_zoom();
    if (camera.pixels() != framed) {
        framed = camera.pixels();
        // The pan's limits follow the canvas's shape.
        if (frame.shows_molecule()) camera.keep_within_limits();
        frame.sync(camera);
    }
    if (overlay_stale && frame.shows_molecule()) {
        overlay_stale = false;
        const molecule& drawn = frame.renderer()->get_molecule();
        std::vector<std::uint32_t> picked;
        for (const std::uint32_t serial : session.selection().serials())
            if (const auto index = session.drawn_order().index(serial)) picked.push_back(*index);
        const selection_report report = describe(session.selection(), drawn);
        const bool measured = report.value.kind != measurement_kind::none;
        frame.set_overlay(picked, measured,
                          measured ? label_picture(QString::fromStdString(measurement_value_text(report.value)),
                                                   font(), devicePixelRatioF())
                                   : overlay_label{});
    }
    frame.paint(camera, !session.selection().empty());
    scheduler.frame_drawn();
    ++frames_drawn;
}

QImage gl_widget::grabFramebuffer() {
    if (!surface->make_current()) return {};
    paint_frame();
    const auto [w, h] = frame.framed_size();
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

// ---- pictures and movies ----

rgb_image gl_widget::picture(std::uint32_t width, std::uint32_t height, bool transparent) {
    if (!frame.shows_molecule())
        throw std::runtime_error(atoms_read() == 0 ? "no molecule is shown" : nothing_shown_text(atoms_read()));
    rgb_image image;
    bool bake_finished = false;
    {
        // GL work only in here: what receives the signals below may make
        // another context current.
        current_context current(*this);
        try {
            image = frame.picture(camera, width, height, transparent, bake_finished);
        } catch (...) {
            if (bake_finished) scheduler.drop_steps();
            throw;
        }
        if (bake_finished) scheduler.drop_steps();
    }
    if (bake_finished) {
        scheduler.report_progress();
        request_frame();
    }
    return image;
}

bool gl_widget::save_image(const std::string& path, const image_request& request) {
    return writer.save_image(path, request, frame.is_baking());
}

void gl_widget::start_movie(const movie_target& target, const movie_settings& settings) {
    if (!frame.shows_molecule()) throw std::runtime_error("no molecule is shown");
    writer.start_movie(target, settings, camera.pose().rotation);
    movie_timer.start(0);
}

void gl_widget::cancel_movie() {
    if (!writer.is_making_movie()) return;
    movie_timer.stop();
    current_context current(*this);
    writer.cancel_movie();
}

void gl_widget::movie_step() {
    if (!writer.is_making_movie()) {
        movie_timer.stop();
        return;
    }
    if (!frame.shows_molecule() || !context()) return;  // a new context brings the molecule back
    bool drew = false;
    {
        current_context current(*this);
        drew = writer.movie_step(frame.renderer(), frame.is_baking(), camera.pixels()[0], camera.pixels()[1]);
    }
    if (!writer.is_making_movie()) {
        movie_timer.stop();
        return;
    }
    // Between frames the events come first; while the bake or the encoder
    // is not ready, a look now and then will do.
    constexpr int idle_look_ms = 10;
    movie_timer.setInterval(drew ? 0 : idle_look_ms);
}

// ---- the camera ----

void gl_widget::reset_view() {
    camera.to_start();
    pointer.stop();
    user_frame();
}

void gl_widget::user_frame() {
    frame.sync(camera);
    // The user's frame goes before the bake's next step.
    scheduler.user_frame();
    // What lies under a resting cursor may have changed.
    if (!pointer.is_dragging() && !pointer.is_panning() && cursor_inside) hover_timer.start();
}

}  // namespace kesp
