#include "app/main_window.hpp"

#include <QApplication>
#include <QSurfaceFormat>

int main(int argc, char** argv) {
    // Before the application object, so every context Qt creates asks for it.
    QSurfaceFormat::setDefaultFormat(kesp::view_format());
    QApplication application(argc, argv);
    kesp::main_window window;
    window.show();
    return application.exec();
}
