#include "app/main_window.hpp"

#include <QApplication>
#include <QSurfaceFormat>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    // Before the application object, so every context Qt creates asks for
    // it; the view asks for its samples itself.
    QSurfaceFormat::setDefaultFormat(kesp::window_format());
    QApplication application(argc, argv);
    kesp::main_window window;
    window.show();
    const int code = application.exec();
    // Closing the window ended all its work (the bake, a movie and its
    // files, a download) and its settings are written. What is left is
    // memory and GL objects, which the end of the process frees at once;
    // tearing them down would wait for the GL work under way and the
    // driver's exit handlers, a tenth of a second or more after the window
    // has gone.
    std::fflush(nullptr);
    std::_Exit(code);
}
