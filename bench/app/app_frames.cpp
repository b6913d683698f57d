// Times the viewer's frames while the user rotates the molecule: the main
// window as it opens, the molecule loaded and its bake finished, then
// mouse drags that turn it, one frame after the other. A frame is the time
// between two frameSwapped signals when each frame is asked for as soon as
// the one before is on screen: paintGL, the multisample resolve, the
// widget's composition and the swap. Run under a display: bench/app/frames.sh.
//
//   app_frames [FILE] [--frames N] [--while-baking] [--breakdown] [--plain]
//
// --plain draws as before the speed-ups: a multisampled window surface and
// every atom that is not buried.
// --while-baking rotates at once instead of waiting for the bake.
// --breakdown adds, in the view's context, where a frame of the same size
// goes (clear, spheres, resolve) and the fill-rate floor of this machine.

#include "app/main_window.hpp"  // epoxy before any Qt header

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QMouseEvent>
#include <QSurfaceFormat>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "glload/gl_object.hpp"
#include "render/molecule_renderer.hpp"

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double ms_of(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// Median wall time of `run` over `times` runs, each ending in glFinish.
double timed(int times, const std::function<void()>& run) {
    std::vector<double> v;
    glFinish();
    for (int i = 0; i < times; ++i) {
        QElapsedTimer t;
        t.start();
        run();
        glFinish();
        v.push_back(ms_of(t));
    }
    return median(v);
}

// A multisampled or plain colour + depth target like the widget's.
struct target {
    kesp::gl_framebuffer fbo = kesp::gl_framebuffer::create();
    kesp::gl_renderbuffer color = kesp::gl_renderbuffer::create();
    kesp::gl_renderbuffer depth = kesp::gl_renderbuffer::create();
    target(int w, int h, int samples) {
        glBindRenderbuffer(GL_RENDERBUFFER, color.id());
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, depth.id());
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo.id());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color.id());
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth.id());
        glBindRenderbuffer(GL_RENDERBUFFER, 0);
    }
};

// A full-canvas quad with a fragment stage of the caller's.
struct full_quad {
    kesp::gl_program program = kesp::gl_program::create();
    kesp::gl_vertex_array vao = kesp::gl_vertex_array::create();
    explicit full_quad(const char* fragment_body, const char* declarations = "") {
        const std::string vs =
            "#version 150\nvoid main() { vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1) * 2.0 - 1.0;"
            " gl_Position = vec4(p, 0.5, 1.0); }\n";
        const std::string fs = std::string("#version 150\n") + declarations + "out vec4 color;\nvoid main() {" +
                               fragment_body + "}\n";
        for (const auto& [kind, text] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
            const GLuint s = glCreateShader(kind);
            const char* source = text.c_str();
            glShaderSource(s, 1, &source, nullptr);
            glCompileShader(s);
            glAttachShader(program.id(), s);
            glDeleteShader(s);
        }
        glLinkProgram(program.id());
    }
    void draw() const {
        glUseProgram(program.id());
        glBindVertexArray(vao.id());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(0);
        glUseProgram(0);
    }
};

// Fragment shader runs of `run`, where the driver counts them; else -1.
double fragments_shaded(const std::function<void()>& run) {
    if (!epoxy_has_gl_extension("GL_ARB_pipeline_statistics_query")) return -1;
    GLuint query = 0;
    glGenQueries(1, &query);
    glBeginQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB, query);
    run();
    glEndQuery(GL_FRAGMENT_SHADER_INVOCATIONS_ARB);
    GLuint64 count = 0;
    glGetQueryObjectui64v(query, GL_QUERY_RESULT, &count);
    glDeleteQueries(1, &query);
    return static_cast<double>(count);
}

// Its GL objects go before the context is released.
void measure_breakdown(kesp::gl_widget& view, const kesp::quaternion& rotation);

void breakdown(kesp::gl_widget& view, const kesp::quaternion& rotation) {
    view.makeCurrent();
    measure_breakdown(view, rotation);
    glBindFramebuffer(GL_FRAMEBUFFER, view.defaultFramebufferObject());
    view.doneCurrent();
}

void measure_breakdown(kesp::gl_widget& view, const kesp::quaternion& rotation) {
    kesp::molecule_renderer& r = *view.get_renderer();
    const int w = static_cast<int>(view.width() * view.devicePixelRatioF());
    const int h = static_cast<int>(view.height() * view.devicePixelRatioF());
    const double pixels = static_cast<double>(w) * h;
    target ms(w, h, 4), plain(w, h, 0);
    const auto clear = [] {
        glClearColor(0.4f, 0.5f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    };
    const auto draw = [&] { r.draw(rotation); };
    constexpr int times = 7;
    glViewport(0, 0, w, h);
    r.resize(0, 0, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    std::printf("atoms: %zu, %u not buried, %s\n", r.get_molecule().atoms.size(), r.get_visible_atom_count(),
                [&] {
                    glBindFramebuffer(GL_FRAMEBUFFER, ms.fbo.id());
                    r.draw(rotation);
                    const std::uint32_t drawn = r.get_atoms_drawn();
                    // The time draw takes to return, GL work before it done:
                    // the search and the driver's work on the calling thread.
                    const auto issue_ms = [&](bool cull) {
                        r.set_view_culling(cull);
                        std::vector<double> v;
                        for (int i = 0; i < 5; ++i) {
                            glFinish();
                            QElapsedTimer t;
                            t.start();
                            r.draw(rotation);
                            v.push_back(ms_of(t));
                        }
                        glFinish();
                        return median(v);
                    };
                    const double plain_ms = issue_ms(false), cull_ms = issue_ms(true);
                    char text[200];
                    std::snprintf(text, sizeof text,
                                  "%u drawn in this view (draw returns after %.1f ms, %.1f ms without the search)",
                                  drawn, cull_ms, plain_ms);
                    return drawn == r.get_visible_atom_count() ? std::string("all drawn (no view search)")
                                                               : std::string(text);
                }()
                    .c_str());
    for (const bool cull : {false, true}) {  // leaves the search on
        r.set_view_culling(cull);
        glBindFramebuffer(GL_FRAMEBUFFER, ms.fbo.id());
        const double cd = timed(times, [&] { r.draw(rotation); });
        std::printf("  4 samples, spheres %s the view search: %.1f ms\n", cull ? "with" : "without", cd);
    }
    std::printf("breakdown at %d x %d (median of %d, each with glFinish):\n", w, h, times);
    for (const auto* t : {&ms, &plain}) {
        const bool multi = t == &ms;
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo.id());
        const double c = timed(times, clear);
        const double cd = timed(times, [&] { clear(); draw(); });
        double shaded = 0;
        clear();
        shaded = fragments_shaded(draw);
        std::printf("  %s: clear %.1f ms, spheres %.1f ms, %.0f fragments shaded (%.2f per canvas pixel), "
                    "%.1f ns per fragment\n",
                    multi ? "4 samples" : "1 sample ", c, cd - c, shaded, shaded / pixels,
                    shaded > 0 ? (cd - c) * 1e6 / shaded : 0.0);
    }
    // Resolve the multisampled picture into a plain one, as the widget does.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ms.fbo.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, plain.fbo.id());
    const double resolve = timed(times, [&] { glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST); });
    std::printf("  resolve 4 samples to 1: %.1f ms\n", resolve);

    // The fill-rate floor: a full-canvas quad, with and without depth.
    const full_quad flat("color = vec4(0.2, 0.3, 0.4, 1.0);");
    const full_quad deep("color = vec4(0.2, 0.3, 0.4, 1.0); gl_FragDepth = 0.25 + gl_FragCoord.x * 1e-5;");
    for (const auto* t : {&ms, &plain}) {
        glBindFramebuffer(GL_FRAMEBUFFER, t->fbo.id());
        const char* name = t == &ms ? "4 samples" : "1 sample ";
        glDisable(GL_DEPTH_TEST);
        const double f0 = timed(times, [&] { flat.draw(); });
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        const double f1 = timed(times, [&] { flat.draw(); });
        const double f2 = timed(times, [&] { deep.draw(); });
        glDepthFunc(GL_LESS);
        std::printf("  floor, %s: full-canvas quad %.1f ms (%.2f ns/pixel), with depth test and write %.1f ms, "
                    "writing its own depth %.1f ms (%.2f ns/pixel)\n",
                    name, f0, f0 * 1e6 / pixels, f1, f2, f2 * 1e6 / pixels);
    }
    // Does the driver reject hidden fragments before a costly shader runs?
    // A full-canvas quad behind a depth buffer cleared to 0 fails the test
    // everywhere.
    const char* costly = "float a = gl_FragCoord.x; for (int i = 0; i < 40; ++i) a = sin(a) * 1.01 + 0.3;"
                         " color = vec4(a, 0.3, 0.4, 1.0);";
    const std::string costly_depth = std::string(costly) + " gl_FragDepth = gl_FragCoord.z + 0.01;";
    const full_quad no_depth(costly), own_depth(costly_depth.c_str()),
        conservative(costly_depth.c_str(),
                     "#extension GL_ARB_conservative_depth : enable\nlayout(depth_greater) out float gl_FragDepth;\n");
    glBindFramebuffer(GL_FRAMEBUFFER, ms.fbo.id());
    glEnable(GL_DEPTH_TEST);
    glClearDepth(0);
    glClear(GL_DEPTH_BUFFER_BIT);
    const double t_plain = timed(times, [&] { no_depth.draw(); });
    const double t_own = timed(times, [&] { own_depth.draw(); });
    const double t_cons = timed(times, [&] { conservative.draw(); });
    glClearDepth(1);
    std::printf("  a costly quad wholly hidden, 4 samples: %.1f ms as rasterised, %.1f ms writing its depth, "
                "%.1f ms writing it with layout(depth_greater)%s\n",
                t_plain, t_own, t_cons,
                epoxy_has_gl_extension("GL_ARB_conservative_depth") ? "" : " (not offered)");
}

// The floor under any frame: a view of the same size and format that only
// clears, in a window of the start size, asked for frames back to back.
class clear_only : public QOpenGLWidget {
protected:
    void paintGL() override {
        glClearColor(0.4f, 0.5f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

double bare_frame_ms(QSize canvas, QSize window_size, int frames) {
    QWidget window;
    window.resize(window_size);
    clear_only view;
    view.setFormat(kesp::view_format());
    view.setParent(&window);
    view.setGeometry(0, 0, canvas.width(), canvas.height());
    window.show();
    QEventLoop loop;
    QElapsedTimer since_swap;
    std::vector<double> times;
    QObject::connect(&view, &QOpenGLWidget::frameSwapped, &loop, [&] {
        if (since_swap.isValid()) times.push_back(ms_of(since_swap));
        since_swap.start();
        loop.quit();
    });
    if (!QTest::qWaitFor([&] { return since_swap.isValid(); }, 10000)) return 0;
    QTest::qWait(200);
    since_swap.invalidate();
    for (int i = 0; i < frames + 1; ++i) {
        view.update();
        loop.exec();
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    std::string file;
    int frames = 40;
    bool while_baking = false, split = false, plain = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames" && i + 1 < argc) frames = std::max(1, std::atoi(argv[++i]));
        else if (a == "--while-baking") while_baking = true;
        else if (a == "--breakdown") split = true;
        else if (a == "--plain") plain = true;
        else file = a;
    }

    QSurfaceFormat::setDefaultFormat(plain ? kesp::view_format() : kesp::window_format());
    QApplication application(argc, argv);
    QStringList arguments{"kesp"};
    if (!file.empty()) arguments << QString::fromLocal8Bit(file.c_str());
    kesp::main_window window(arguments);
    auto* view = window.findChild<kesp::gl_widget*>();
    window.show();
    if (!QTest::qWaitFor([&] { return view->get_renderer() != nullptr && view->get_frames_drawn() > 0; }, 600000)) {
        std::cerr << "no molecule on screen" << std::endl;
        return 1;
    }
    if (!while_baking && !QTest::qWaitFor([&] { return !view->is_baking(); }, 3600000)) {
        std::cerr << "the bake did not end" << std::endl;
        return 1;
    }
    QTest::qWait(300);  // the last repaints of the bake
    if (plain) view->get_renderer()->set_view_culling(false);

    // A drag from the centre around a circle: the molecule turns a different
    // way in every frame. Each move asks for a frame; the next move follows
    // as soon as that frame is on screen.
    const QPointF centre(view->width() / 2.0, view->height() / 2.0);
    const auto mouse = [&](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent event(type, at, view->mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    };
    QEventLoop loop;
    QElapsedTimer since_swap;
    std::vector<double> times;
    QObject::connect(view, &QOpenGLWidget::frameSwapped, &loop, [&] {
        if (since_swap.isValid()) times.push_back(ms_of(since_swap));
        since_swap.start();
        loop.quit();
    });
    QTimer stuck;
    stuck.setSingleShot(true);
    QObject::connect(&stuck, &QTimer::timeout, &loop, &QEventLoop::quit);
    mouse(QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
    constexpr int warm_up = 3;
    const double radius = std::min(view->width(), view->height()) * 0.3;
    for (int i = 0; i < frames + warm_up + 1; ++i) {
        const double angle = 2 * 3.14159265358979 * i / (frames + warm_up);
        mouse(QEvent::MouseMove, centre + QPointF(radius * std::cos(angle), radius * std::sin(angle)), Qt::NoButton,
              Qt::LeftButton);
        stuck.start(60000);
        loop.exec();
        if (i == warm_up) times.clear();
    }
    const kesp::quaternion last = view->get_rotation();
    mouse(QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);

    const std::size_t atoms = view->get_renderer()->get_molecule().atoms.size();
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    std::printf("%zu atoms, canvas %d x %d, %zu frames%s%s: median %.1f ms, fastest %.1f, slowest %.1f\n", atoms,
                view->width(), view->height(), times.size(), view->is_baking() ? " while baking" : "",
                plain ? " (plain)" : "",
                median(times), sorted.empty() ? 0 : sorted.front(), sorted.empty() ? 0 : sorted.back());
    if (split) {
        breakdown(*view, last);
        std::printf("a view that only clears, same canvas and window: %.1f ms a frame\n",
                    bare_frame_ms(view->size(), window.size(), frames));
    }
    return 0;
}
