// Times the viewer as a user meets it: process start to the end of the first
// frame of the built-in molecule, and File > Open of a generated protein of
// 6,000 atoms (parse, geometry, 2048-texel atlas bake) up to its first frame.
// Run under a display: bench/app/run.sh does it with xvfb-run.

#include "app/main_window.hpp"  // epoxy before any Qt header

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSurfaceFormat>
#include <QTest>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "render/molecule_renderer.hpp"

namespace {

// Atoms on a jittered lattice about 1.6 apart, packed like a globular
// protein, cycling through four elements and four chains.
std::string protein(int atoms) {
    const char* names[] = {" C  ", " N  ", " O  ", " S  "};
    std::string text;
    unsigned seed = 12345;
    const auto jitter = [&] {
        seed = seed * 1664525u + 1013904223u;
        return ((seed >> 8) % 1000) / 1000.0f * 0.6f - 0.3f;
    };
    for (int i = 0; i < atoms; ++i) {
        const int x = i % 20, y = (i / 20) % 20, z = i / 400;
        char line[82];
        std::snprintf(line, sizeof line, "ATOM  %5d %-4s  GLY %c%4d    %8.3f%8.3f%8.3f\n", i + 1, names[i % 4],
                      'A' + (i / 1500), i / 10 + 1, x * 1.6f + jitter(), y * 1.6f + jitter(), z * 1.6f + jitter());
        text += line;
    }
    return text;
}

bool wait_for_frame(const kesp::gl_widget& view, unsigned after) {
    return QTest::qWaitFor([&] { return view.get_frames_drawn() > after; }, 120000);
}

}  // namespace

int main(int argc, char** argv) {
    QElapsedTimer since_start;
    since_start.start();
    QSurfaceFormat::setDefaultFormat(kesp::view_format());
    QApplication application(argc, argv);
    kesp::main_window window(QStringList{"kesp"});
    auto* view = window.findChild<kesp::gl_widget*>();
    window.show();
    if (!wait_for_frame(*view, 0) || !view->get_renderer()) {
        std::cerr << "no first frame" << std::endl;
        return 1;
    }
    const qint64 first_frame = since_start.elapsed();
    std::cout << "start to first frame of the built-in molecule: " << first_frame << " ms" << std::endl;
    if (argc > 1) view->grabFramebuffer().save(QString::fromLocal8Bit(argv[1]));

    const std::string text = protein(6000);
    QTest::qWait(200);
    const unsigned frames = view->get_frames_drawn();
    QElapsedTimer open;
    open.start();
    std::istringstream input(text);
    window.open_stream(input);
    const qint64 loaded = open.elapsed();
    if (!wait_for_frame(*view, frames) || view->get_renderer()->get_molecule().atoms.size() != 6000) {
        std::cerr << "the protein did not load" << std::endl;
        return 1;
    }
    std::cout << "open of a 6,000-atom protein: " << loaded << " ms to install, " << open.elapsed()
              << " ms to its first frame" << std::endl;
    if (argc > 2) view->grabFramebuffer().save(QString::fromLocal8Bit(argv[2]));
    return 0;
}
