// Entry of the widget tests: GoogleTest inside a QApplication on the X
// display that xvfb-run provides.

#include "viewer/gl_widget.hpp"  // epoxy before any Qt header

#include <QApplication>
#include <QSurfaceFormat>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>

namespace {
constexpr int skipped = 77;  // the tests' SKIP_RETURN_CODE
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool needs_display = !platform || std::strncmp(platform, "xcb", 3) == 0;
    if (needs_display && !std::getenv("DISPLAY")) {
        const char* ci = std::getenv("CI");
        std::cerr << "no X display: run the widget tests under xvfb-run -a" << std::endl;
        return ci && std::strcmp(ci, "true") == 0 ? 1 : skipped;
    }
    QSurfaceFormat::setDefaultFormat(kesp::view_format());
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
