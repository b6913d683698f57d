// Times the viewer's frames while the user turns the molecule, with real X
// pointer events: the main window as it opens, then drags made with XTest
// from a thread of their own (a mouse that moves every 4 ms whatever the
// viewer does), frames counted as the view's swaps. Run under a display:
// bench/app/frames.sh.
//
//   app_frames [FILE] [--seconds S] [--breakdown] [--style NAME] [--select N]
//
// In turn, from the molecule's first frame: S seconds left alone, S
// seconds of dragging (both while the ambient occlusion bakes, when it
// takes long enough), then, once the bake has ended, S seconds of dragging.
// Printed: the frames of each drag, and the bake's progress per second left
// alone and under the drag. --breakdown adds, in the view's context, where
// a frame of the same size goes (clear, spheres, resolve), the fill-rate
// floor of this machine, and what a window that only clears costs a frame,
// drawn as the view draws and as a QOpenGLWidget would. --style picks a
// style in the sidebar once the molecule is on screen (its bake starts over).
// --select N then clicks N atoms near the centre (Ctrl adds), so that every
// frame draws their rims and, from two to four, the measurement's lines and
// label, and drags again with them selected and once more without.

#include "app/main_window.hpp"  // epoxy before any Qt header

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QEventLoop>
#include <QOpenGLContext>
#include <QOpenGLWidget>
#include <QSurfaceFormat>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "glload/gl_object.hpp"
#include "glload/offscreen_framebuffer.hpp"
#include "render/molecule_renderer.hpp"

namespace {

// Takes the vector by value so sorting leaves the caller's copy alone. An empty vector gives 0,
// and an even count averages the two middle values: {4, 1, 3, 2} sorts to {1, 2, 3, 4} and gives
// (2 + 3) / 2 = 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Nanoseconds as fractional milliseconds: 16,700,000 ns gives 16.7.
double ms_of(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

// A mouse on its own thread: XTest pointer events, as the X server gets
// them from a device, every 4 ms along a circle (one turn in 2 s).
class x_drag {
public:
    // The thread starts here, with copies of the arguments, so the drag begins as soon as the
    // object exists.
    x_drag(QPointF centre, double radius, double seconds) {
        worker = std::thread([=, this] { run(centre, radius, seconds); });
    }
    // Joining here means leaving the scope that holds an x_drag waits until its last event has
    // been sent.
    ~x_drag() { worker.join(); }
    // Both flags are written by the worker thread and read by the main thread. `broken` is set
    // just before `finished` when no events could be sent.
    bool done() const { return finished; }
    bool failed() const { return broken; }

private:
    void run(QPointF centre, double radius, double seconds) {
        using motion_fn = int (*)(Display*, int, int, int, unsigned long);
        using button_fn = int (*)(Display*, unsigned, int, unsigned long);
        // XTest is found at run time, so there is no link-time dependency on libXtst. If the
        // library, either symbol or the display is missing, the worker marks itself failed and
        // finished and sends nothing.
        void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
        auto* motion = xtst ? reinterpret_cast<motion_fn>(dlsym(xtst, "XTestFakeMotionEvent")) : nullptr;
        auto* button = xtst ? reinterpret_cast<button_fn>(dlsym(xtst, "XTestFakeButtonEvent")) : nullptr;
        Display* display = motion && button ? XOpenDisplay(nullptr) : nullptr;
        if (!display) {
            broken = true;
            finished = true;
            return;
        }
        // Moves the pointer to the point at `angle` on the circle. Screen -1 is the current screen
        // and delay 0 means now. The flush sends each move at once instead of letting them queue.
        const auto at = [&](double angle) {
            motion(display, -1, static_cast<int>(centre.x() + radius * std::cos(angle)),
                   static_cast<int>(centre.y() + radius * std::sin(angle)), 0);
            XFlush(display);
        };
        // The pointer reaches the circle's start and rests 50 ms before button 1 goes down, so the
        // press lands on that point.
        at(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        button(display, 1, True, 0);
        XFlush(display);
        const auto start = std::chrono::steady_clock::now();
        // Every ~4 ms the angle is π·t, one turn every 2 s: at t = 0.5 s the pointer is at
        // (centre.x, centre.y + radius). The loop ends once `seconds` have passed.
        for (int step = 1;; ++step) {
            std::this_thread::sleep_for(std::chrono::milliseconds(4));
            const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (t > seconds) break;
            at(3.14159265358979 * t);
        }
        // The button is released before `finished` is set, so done() turns true only after the
        // drag has ended for the view.
        button(display, 1, False, 0);
        XFlush(display);
        XCloseDisplay(display);
        dlclose(xtst);
        finished = true;
    }

    std::thread worker;
    std::atomic<bool> finished{false};
    std::atomic<bool> broken{false};
};

// Median wall time of `run` over `times` runs, each ending in glFinish.
double timed(int times, const std::function<void()>& run) {
    std::vector<double> v;
    // Finishing queued GL work first keeps it out of the first run's time. The glFinish after each
    // run makes every sample include the GPU's work, not just its submission.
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

// A full-canvas quad with a fragment stage of the caller's.
struct full_quad {
    // Both objects are made before the constructor body runs, so program.id() is valid there.
    kesp::gl_program program = kesp::gl_program::create();
    kesp::gl_vertex_array vao = kesp::gl_vertex_array::create();
    explicit full_quad(const char* fragment_body, const char* declarations = "") {
        // With no vertex buffer, positions come from gl_VertexID: ids 0..3 give (0,0), (1,0),
        // (0,1), (1,1), scaled to the corners (-1,-1), (1,-1), (-1,1), (1,1). As a strip they
        // cover the canvas at depth 0.5.
        const std::string vs =
            "#version 150\nvoid main() { vec2 p = vec2(gl_VertexID & 1, gl_VertexID >> 1) * 2.0 - 1.0;"
            " gl_Position = vec4(p, 0.5, 1.0); }\n";
        // `declarations` goes ahead of the output and main(), so callers can add uniforms or
        // functions there.
        const std::string fs = std::string("#version 150\n") + declarations + "out vec4 color;\nvoid main() {" +
                               fragment_body + "}\n";
        // Deleting a shader once it is attached only flags it; the program keeps it through the
        // link.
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
    // Unbinds the program and vertex array afterwards, leaving that state as it found it.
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
    // -1 marks a driver without the statistics query. Reading GL_QUERY_RESULT waits until the
    // count of `run` is available.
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

// Canvas sizes are in device pixels: an 800-pixel-wide view at ratio 1.25 gives w = 1000. `ms` has
// 4 samples; `plain` is compared against it through samples().
void measure_breakdown(kesp::gl_widget& view, const kesp::quaternion& rotation) {
    kesp::molecule_renderer& r = *view.get_renderer();
    const int w = static_cast<int>(view.width() * view.devicePixelRatioF());
    const int h = static_cast<int>(view.height() * view.devicePixelRatioF());
    const double pixels = static_cast<double>(w) * h;
    const kesp::offscreen_framebuffer ms(w, h, 4), plain(w, h);
    const auto clear = [] {
        glClearColor(0.4f, 0.5f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    };
    const auto draw = [&] { r.draw(rotation); };
    constexpr int times = 7;
    // The renderer is resized to the whole canvas and draws once before the counts are printed, so
    // the drawn-atom count belongs to this view.
    r.resize(0, 0, static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    ms.bind();
    r.draw(rotation);
    std::printf("atoms: %zu, %u not buried, %u drawn in this view\n", r.get_molecule().atoms.size(),
                r.get_visible_atom_count(), r.get_atoms_drawn());
    std::printf("breakdown at %d x %d (median of %d, each with glFinish):\n", w, h, times);
    // The spheres' cost is clear-plus-draw minus clear alone. Per fragment: 2 ms over 4,000,000
    // fragments gives 2 × 1e6 / 4e6 = 0.5 ns.
    for (const auto* t : {&ms, &plain}) {
        t->bind();
        const double c = timed(times, clear);
        const double cd = timed(times, [&] { clear(); draw(); });
        clear();
        const double shaded = fragments_shaded(draw);
        std::printf("  %s: clear %.1f ms, spheres %.1f ms, %.0f fragments shaded (%.2f per canvas pixel), "
                    "%.1f ns per fragment\n",
                    t->samples() > 1 ? "4 samples" : "1 sample ", c, cd - c, shaded, shaded / pixels,
                    shaded > 0 ? (cd - c) * 1e6 / shaded : 0.0);
    }
    // The resolve is timed on its own, as a nearest blit from the 4-sample target into the
    // single-sample one.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, ms.id());
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, plain.id());
    const double resolve =
        timed(times, [&] { glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST); });
    std::printf("  resolve 4 samples to 1: %.1f ms\n", resolve);
    if (r.shades_per_pixel()) {
        // The frame in two passes, straight into one sample, against the
        // multisampled frame (clear, spheres, resolve), interleaved.
        std::vector<double> two, forward;
        // The two ways alternate run by run, so any drift in the machine's speed falls on both.
        // Each side is then the median of its seven single runs.
        for (int i = 0; i < times; ++i) {
            plain.bind();
            two.push_back(timed(1, [&] { r.draw_per_pixel(rotation); }));
            ms.bind();
            forward.push_back(timed(1, [&] {
                clear();
                draw();
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, plain.id());
                glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            }));
        }
        std::printf("  two passes into 1 sample %.1f ms against 4 samples cleared, drawn and resolved %.1f ms; "
                    "expected overdraw %.1f, two passes %s\n",
                    median(two), median(forward), r.expected_overdraw(),
                    r.prefers_per_pixel() ? "chosen" : "not chosen");
    }

    // The fill-rate floor: a full-canvas quad, with and without depth.
    const full_quad flat("color = vec4(0.2, 0.3, 0.4, 1.0);");
    // `flat` runs with the depth test off, for pure fill. `deep` writes a depth that varies with x
    // under GL_ALWAYS, so every fragment writes depth and none is rejected. GL_LESS is restored
    // after.
    const full_quad deep("color = vec4(0.2, 0.3, 0.4, 1.0); gl_FragDepth = 0.25 + gl_FragCoord.x * 1e-5;");
    for (const auto* t : {&ms, &plain}) {
        t->bind();
        glDisable(GL_DEPTH_TEST);
        const double f0 = timed(times, [&] { flat.draw(); });
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        const double f2 = timed(times, [&] { deep.draw(); });
        glDepthFunc(GL_LESS);
        std::printf("  floor, %s: full-canvas quad %.1f ms (%.2f ns/pixel), writing its own depth %.1f ms "
                    "(%.2f ns/pixel)\n",
                    t->samples() > 1 ? "4 samples" : "1 sample ", f0, f0 * 1e6 / pixels, f2, f2 * 1e6 / pixels);
    }
}

// Makes the view's context current for the measuring, then releases it.
void breakdown(kesp::gl_widget& view, const kesp::quaternion& rotation) {
    view.makeCurrent();
    measure_breakdown(view, rotation);
    view.makeCurrent();
    view.doneCurrent();
}

// The floor under any frame: a window that only clears, frames asked for
// back to back.
class clear_window : public QWindow {
public:
    // An OpenGL surface with the viewer's window format; `times` gathers the intervals between
    // swaps, and `wanted` is how many it needs.
    explicit clear_window(int samples) : samples(samples) {
        setSurfaceType(QWindow::OpenGLSurface);
        setFormat(kesp::window_format());
    }
    std::vector<double> times;
    int wanted = 0;

protected:
    bool event(QEvent* e) override {
        if (e->type() == QEvent::UpdateRequest) {
            frame();
            return true;
        }
        return QWindow::event(e);
    }
    // Only the first exposure starts the chain of frames; `started` keeps later exposures from
    // starting a second chain.
    void exposeEvent(QExposeEvent*) override {
        if (isExposed() && !started) {
            started = true;
            QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
        }
    }

private:
    // The context is made on the first frame, with the window's format. With several samples, a
    // target the size of the first frame is cleared and then resolved into the window's
    // framebuffer 0.
    void frame() {
        if (!context.isValid()) {
            context.setFormat(format());
            context.create();
        }
        context.makeCurrent(this);
        const int w = width(), h = height();
        if (samples > 1 && !target) target = std::make_unique<kesp::offscreen_framebuffer>(w, h, samples);
        glBindFramebuffer(GL_FRAMEBUFFER, target ? target->id() : 0);
        glViewport(0, 0, w, h);
        glClearColor(0.4f, 0.5f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        if (target) {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, target->id());
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        context.swapBuffers(this);
        // The first swap only starts the clock, so `wanted` intervals take wanted + 1 swaps. After
        // the last one the multisampled target is freed while its context is still current.
        if (since.isValid()) times.push_back(ms_of(since));
        since.start();
        if (static_cast<int>(times.size()) < wanted) QCoreApplication::postEvent(this, new QEvent(QEvent::UpdateRequest));
        else target.reset();
    }

    int samples;
    bool started = false;
    QOpenGLContext context;
    std::unique_ptr<kesp::offscreen_framebuffer> target;
    QElapsedTimer since;
};

double native_clear_ms(QSize canvas, int samples, int frames) {
    clear_window window(samples);
    window.wanted = frames;
    window.resize(canvas);
    window.show();
    // Gives 0 when the frames don't arrive within 60 s.
    if (!QTest::qWaitFor([&] { return static_cast<int>(window.times.size()) >= frames; }, 60000)) return 0;
    return median(window.times);
}

class clear_widget : public QOpenGLWidget {
protected:
    void paintGL() override {
        glClearColor(0.4f, 0.5f, 0.6f, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
};

// The widget has the canvas's size inside a window the size of the main window, so its frames are
// composed into a window of the same area.
double widget_clear_ms(QSize canvas, QSize window_size, int frames) {
    QWidget window;
    window.resize(window_size);
    clear_widget view;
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
    // After the first swap (0 if none in 10 s) and a 200 ms settle, the timer is reset. Of the
    // frames + 1 updates that follow, each waits in `loop` for its swap, and every swap after the
    // first adds an interval.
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
    double seconds = 3;
    bool split = false;
    int style_index = -1;
    int select = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Durations below half a second are raised to 0.5. An unknown style name ends the run with
        // 2. Any other argument is taken as the file, the last one winning.
        if (a == "--seconds" && i + 1 < argc) seconds = std::max(0.5, std::atof(argv[++i]));
        else if (a == "--breakdown") split = true;
        else if (a == "--style" && i + 1 < argc) {
            const std::string name = argv[++i];
            for (std::size_t k = 0; k < kesp::styles.size(); ++k)
                if (kesp::styles[k].option_value == name) style_index = static_cast<int>(k);
            if (style_index < 0) {
                std::cerr << "unknown style " << name << std::endl;
                return 2;
            }
        } else if (a == "--select" && i + 1 < argc) select = std::max(0, std::atoi(argv[++i]));
        else file = a;
    }

    // The default format is set before the application and window are made, so their contexts take
    // it.
    QSurfaceFormat::setDefaultFormat(kesp::window_format());
    QApplication application(argc, argv);
    QStringList arguments{"kesp"};
    if (!file.empty()) arguments << QString::fromLocal8Bit(file.c_str());
    kesp::main_window window(arguments);
    auto* view = window.findChild<kesp::gl_widget*>();
    window.show();

    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<double, bool>> swaps;  // when, and whether a bake ran
    QObject::connect(view, &kesp::gl_widget::frameSwapped,
                     [&] { swaps.emplace_back(ms_of(clock), view->is_baking()); });
    // Waits up to ten minutes for a renderer and one drawn frame.
    if (!QTest::qWaitFor([&] { return view->get_renderer() != nullptr && view->get_frames_drawn() > 0; }, 600000)) {
        std::cerr << "no molecule on screen" << std::endl;
        return 1;
    }
    if (style_index >= 0) {
        auto* combo = window.findChild<QComboBox*>("style_input");
        combo->setCurrentIndex(style_index);
        // setCurrentIndex alone does not emit activated(), which Qt emits only for user choices,
        // so it is emitted by hand.
        emit combo->activated(style_index);  // as the user picks it
    }
    const auto progress = [&] { return view->get_renderer()->bake_progress(); };
    // The centre is in global screen coordinates because XTest moves the pointer on the screen.
    // The radius is a quarter of the smaller side: 800 × 600 gives 150.
    const QPointF centre = view->mapToGlobal(QPointF(view->width() / 2.0, view->height() / 2.0));
    const double radius = std::min(view->width(), view->height()) * 0.25;

    // Frames of a drag, its first half second left out; and the bake's
    // progress per second meanwhile.
    struct drag_result {
        std::vector<double> frames;
        double rate = 0;
        bool baking = false;
    };
    // Progress is a fraction, printed ×100 as a percent. `baking` stays true only if the bake ran
    // at both ends. An interval counts only if its earlier swap came 500 ms or more after the
    // start: with from = 1000 and swaps at 1490, 1510 and 1530, only the 20 ms from 1510 to 1530
    // is kept.
    const auto drag = [&](bool move) {
        drag_result out;
        const std::size_t first = swaps.size();
        const double from = ms_of(clock);
        const double p0 = progress();
        out.baking = view->is_baking();
        if (move) {
            // The x_drag is joined when this block ends. A missing or failed drag is only
            // reported, and the frames are still measured.
            const x_drag mouse(centre, radius, seconds);
            if (!QTest::qWaitFor([&] { return mouse.done(); }, static_cast<int>(seconds * 1000 + 60000)) ||
                mouse.failed()) std::cerr << "no XTest: the drag did not happen" << std::endl;
        } else {
            QTest::qWait(static_cast<int>(seconds * 1000));
        }
        const double to = ms_of(clock);
        out.rate = (progress() - p0) / ((to - from) / 1000);
        out.baking = out.baking && view->is_baking();
        for (std::size_t i = first + 1; i < swaps.size(); ++i)
            if (swaps[i - 1].first >= from + 500) out.frames.push_back(swaps[i].first - swaps[i - 1].first);
        return out;
    };
    // Fastest and slowest are the ends of the sorted intervals, 0 when none were kept.
    const auto report = [&](const char* what, const drag_result& d) {
        std::vector<double> sorted = d.frames;
        std::sort(sorted.begin(), sorted.end());
        std::printf("%-28s %3zu frames, median %6.1f ms, fastest %6.1f, slowest %6.1f; bake %5.1f%% a second%s\n",
                    what, sorted.size(), median(sorted), sorted.empty() ? 0 : sorted.front(),
                    sorted.empty() ? 0 : sorted.back(), d.rate * 100, d.baking ? "" : " (the bake ended)");
    };

    const std::size_t atoms = view->get_renderer()->get_molecule().atoms.size();
    std::printf("%zu atoms, canvas %d x %d\n", atoms, view->width(), view->height());
    const drag_result idle = drag(false);
    report("left alone, baking:", idle);
    const drag_result during = drag(true);
    report("drag while baking:", during);
    // The ratio is printed only when both runs baked throughout and the idle rate is above zero,
    // so there is no division by zero.
    if (idle.baking && during.baking && idle.rate > 0)
        std::printf("the bake under the drag keeps %.0f%% of its rate left alone\n", 100 * during.rate / idle.rate);
    // Waits up to an hour for the bake, then 300 ms before the drag that follows it.
    if (!QTest::qWaitFor([&] { return !view->is_baking(); }, 3600000)) {
        std::cerr << "the bake did not end" << std::endl;
        return 1;
    }
    QTest::qWait(300);
    const drag_result after = drag(true);
    report("drag after the bake:", after);
    if (select > 0) {
        const QPointF middle(view->width() / 2.0, view->height() / 2.0);
        // Scans a 21 × 21 grid 9 px apart around the centre, row by row: k = 0 is (−90, −90) and k
        // = 220 is the centre. Points with no atom, or an atom already chosen, are skipped. Every
        // click after the first carries Ctrl so it adds to the selection.
        for (int k = 0, picked = 0; picked < select && k < 441; ++k) {
            const QPointF at = middle + QPointF((k % 21 - 10) * 9.0, (k / 21 - 10) * 9.0);
            const auto serial = view->atom_at(at);
            const auto& chosen = view->get_selection().serials();
            if (!serial || std::find(chosen.begin(), chosen.end(), *serial) != chosen.end()) continue;
            const Qt::KeyboardModifiers adding = picked > 0 ? Qt::ControlModifier : Qt::NoModifier;
            for (const auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
                QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton,
                                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, adding);
                QApplication::sendEvent(view, &event);
            }
            ++picked;
            // Waiting longer than the double-click interval keeps the next click from pairing with
            // this one.
            QTest::qWait(QApplication::doubleClickInterval() + 50);  // not a double-click
        }
        QTest::qWait(300);
        const std::string what = "drag, " + std::to_string(view->get_selection().serials().size()) + " selected:";
        report(what.c_str(), drag(true));
        // The same drag again, with the selection cleared, for comparison.
        view->clear_selection();
        QTest::qWait(300);
        report("drag, none selected:", drag(true));
    }

    if (split) {
        breakdown(*view, view->get_rotation());
        // The native windows use the canvas in device pixels, while widget_clear_ms takes the
        // view's and the main window's logical sizes.
        const QSize canvas(static_cast<int>(view->width() * view->devicePixelRatioF()),
                           static_cast<int>(view->height() * view->devicePixelRatioF()));
        std::printf("a window that only clears, %d x %d: native %.1f ms (1 sample), %.1f ms (4 samples and a "
                    "resolve); QOpenGLWidget (4 samples) %.1f ms\n",
                    canvas.width(), canvas.height(), native_clear_ms(canvas, 1, 60), native_clear_ms(canvas, 4, 60),
                    widget_clear_ms(view->size(), window.size(), 60));
    }
    return 0;
}
