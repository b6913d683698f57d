// Entry of the widget tests: GoogleTest inside a QApplication on the X
// display that xvfb-run provides.

#include "viewer/gl_widget.hpp"  // epoxy before any Qt header

#include <QApplication>
#include <QSettings>
#include <QSurfaceFormat>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string_view>

#include <dlfcn.h>
#include <link.h>

namespace {

constexpr int skipped = 77;  // the tests' SKIP_RETURN_CODE

// Mesa's GLX driver is unloaded when the application closes its display, so
// the leak checker at exit could no longer tell that the driver's own
// leftovers are Mesa's. Keep the driver's modules loaded to the end; the
// leak suppressions name them.
void keep_gl_driver_loaded() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            const std::string_view path = info->dlpi_name ? info->dlpi_name : "";
            for (std::string_view driver : {"/dri/", "libgallium", "libLLVM", "mesa"}) {
                if (path.find(driver) != std::string_view::npos) {
                    dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                    break;
                }
            }
            return 0;
        },
        nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool needs_display = !platform || std::strncmp(platform, "xcb", 3) == 0;
    if (needs_display && !std::getenv("DISPLAY")) {
        const char* ci = std::getenv("CI");
        std::cerr << "no X display: run the widget tests under xvfb-run -a" << std::endl;
        return ci && std::strcmp(ci, "true") == 0 ? 1 : skipped;
    }
    QSurfaceFormat::setDefaultFormat(kesp::window_format());
    QApplication application(argc, argv);
    // The user's own settings (recent files, folders) stay untouched.
    const QTemporaryDir settings;
    if (!settings.isValid()) {
        std::cerr << "no temporary folder for the settings" << std::endl;
        return 1;
    }
    for (const QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, settings.path());
    const int result = RUN_ALL_TESTS();
    keep_gl_driver_loaded();
    return result;
}
