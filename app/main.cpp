#include "app/main_window.hpp"

#include <QApplication>
#include <QSurfaceFormat>

int main(int argc, char** argv) {
    // Before the application object, so every context Qt creates asks for
    // it; the view asks for its samples itself.
    QSurfaceFormat::setDefaultFormat(kesp::window_format());
    QApplication application(argc, argv);
    kesp::main_window window;
    window.show();
    return application.exec();
}
