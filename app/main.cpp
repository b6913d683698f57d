#include "app/main_window.hpp"

#include <QApplication>
#include <QSurfaceFormat>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Before the application object, so every context Qt creates asks for
    // it; the view asks for its samples itself.
    QSurfaceFormat::setDefaultFormat(kesp::window_format());
    int code = 0;
    {
        QApplication application(argc, argv);
        kesp::main_window window;
        window.show();
        code = application.exec();
    }
    // The window has ended all its work, written its settings and released
    // the GL; the driver's own exit handlers (joining its threads, unloading
    // its compiler) would keep the closed program alive a tenth of a second
    // longer, with nothing left for them to do.
    std::fflush(nullptr);
    std::_Exit(code);
}
