// Times the viewer as a user meets it, from the moment the process was
// launched (KESP_LAUNCH_NS, nanoseconds of the realtime clock, set by
// run.sh): the window mapped, the first frame that shows the molecule, and
// the ambient-occlusion bake that then runs between frames: its wall time,
// how late a 10 ms timer fired at worst meanwhile, the peak memory by then,
// and a one-shot bake of the same molecule for comparison. Run under a
// display: bench/app/run.sh.
//
//   app_bench [FILE.pdb] [--shot FIRST.png] [--no-one-shot]

#include "app/main_window.hpp"  // epoxy before any Qt header

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSurfaceFormat>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "render/molecule_renderer.hpp"
#include "shaders/shader_library.hpp"

namespace {

// Milliseconds since the launch, or since main() without KESP_LAUNCH_NS.
class launch_clock {
public:
    launch_clock() {
        const char* launched = std::getenv("KESP_LAUNCH_NS");
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        const double now_ns = static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
        before_main_ms = launched ? (now_ns - std::strtod(launched, nullptr)) / 1e6 : 0;
        since_main.start();
    }
    double ms() const { return before_main_ms + static_cast<double>(since_main.nsecsElapsed()) / 1e6; }

private:
    double before_main_ms;
    QElapsedTimer since_main;
};

// Notes when the window is first exposed: mapped on the screen.
class expose_watch : public QObject {
public:
    expose_watch(const launch_clock& clock, double& at) : clock(clock), at(at) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Expose && at < 0) at = clock.ms();
        return QObject::eventFilter(watched, event);
    }

private:
    const launch_clock& clock;
    double& at;
};

}  // namespace

int main(int argc, char** argv) {
    const launch_clock clock;
    std::string file, shot;
    bool one_shot = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--shot" && i + 1 < argc) shot = argv[++i];
        else if (a == "--no-one-shot") one_shot = false;
        else file = a;
    }

    QSurfaceFormat::setDefaultFormat(kesp::window_format());
    QApplication application(argc, argv);
    QStringList arguments{"kesp"};
    if (!file.empty()) arguments << QString::fromLocal8Bit(file.c_str());
    kesp::main_window window(arguments);
    auto* view = window.findChild<kesp::gl_widget*>();

    double mapped = -1, first_frame = -1, bake_began = -1, bake_end = -1, worst_wait = 0, worst_wait_after_frame = 0;
    // The first frame whose view shows its finished ambient occlusion: the
    // bake over (or taken from the cache), or its view's texels done.
    double view_finished = -1;
    QObject::connect(view, &kesp::gl_widget::frameSwapped, [&] {
        const kesp::molecule_renderer* r = view->get_renderer();
        if (view_finished >= 0 || r == nullptr) return;
        if (!r->is_baking() || r->current_ao_weighting().running_part == 0) view_finished = clock.ms();
    });
    int frames_while_baking = 0;
    QObject::connect(view, &kesp::gl_widget::frameSwapped, [&] {
        if (first_frame < 0 && view->get_renderer()) first_frame = clock.ms();
        if (view->is_baking()) ++frames_while_baking;
    });
    QObject::connect(view, &kesp::gl_widget::bake_progress, [&](int percent) {
        if (percent == 0 && bake_began < 0) bake_began = clock.ms();
        if (percent == 100 && bake_end < 0) bake_end = clock.ms();
    });
    // How late a 10 ms timer fires while the bake runs; a wait that began
    // before the bake counts from the bake's start.
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(10);
    double last_tick = -1;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = clock.ms();
        if (last_tick >= 0 && bake_began >= 0 && view->is_baking()) {
            worst_wait = std::max(worst_wait, now - std::max(last_tick, bake_began) - 10);
            // The bake's work begins after the molecule's first frame,
            // whose own cost is a frame's.
            if (first_frame >= 0)
                worst_wait_after_frame = std::max(worst_wait_after_frame, now - std::max(last_tick, first_frame) - 10);
        }
        last_tick = now;
    });
    probe.start();

    window.winId();  // the native window, to watch before it shows
    expose_watch watch(clock, mapped);
    window.windowHandle()->installEventFilter(&watch);
    window.show();
    if (!QTest::qWaitFor([&] { return first_frame >= 0; }, 120000)) {
        std::cerr << "no frame with the molecule" << std::endl;
        return 1;
    }
    if (!shot.empty()) view->grabFramebuffer().save(QString::fromLocal8Bit(shot.c_str()));
    if (!QTest::qWaitFor([&] { return !view->is_baking(); }, 3600000)) {
        std::cerr << "the bake did not end" << std::endl;
        return 1;
    }
    probe.stop();
    const std::size_t atoms = view->get_renderer()->get_molecule().atoms.size();
    std::printf("%zu atoms, atlas %u texels\n", atoms, view->get_renderer()->get_atlas_size());
    std::printf("launch to window mapped:             %8.0f ms\n", mapped);
    std::printf("launch to first frame with molecule: %8.0f ms\n", first_frame);
    std::printf("launch to the view's finished AO:    %8.0f ms (%.0f ms after the first frame)\n", view_finished,
                view_finished - first_frame);
    if (bake_end < 0)
        std::printf("bake between frames:                 none, the atlas was kept\n");
    else
        std::printf("bake between frames:                 %8.0f ms after the first frame, %d frames meanwhile\n",
                    bake_end - first_frame, frames_while_baking);
    std::printf("longest wait of a 10 ms timer:       %8.1f ms (%.1f ms after the first frame)\n", worst_wait,
                worst_wait_after_frame);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak memory:                         %8.0f MB\n", static_cast<double>(usage.ru_maxrss) / 1024);

    if (one_shot) {
        // The same bake in one call, in the view's context, with programs of
        // its own.
        view->makeCurrent();
        {
            const kesp::shader_library programs([](const std::string& m) { std::cerr << m << std::endl; });
            const kesp::molecule_renderer& shown = *view->get_renderer();
            kesp::molecule_renderer same(&programs, shown.get_molecule(), 1132, 770, 2048, shown.parameters(),
                                         kesp::bake_timing::in_steps);
            glFinish();
            QElapsedTimer bake;
            bake.start();
            same.finish_bake();
            glFinish();
            std::printf("one-shot bake of the same molecule:  %8.0f ms\n",
                        static_cast<double>(bake.nsecsElapsed()) / 1e6);
        }
        view->doneCurrent();
    }
    return 0;
}
