// A driver older than OpenGL 3.3 (Mesa told to offer 2.1): the view says
// so once on the standard error stream, builds nothing on that context and
// goes on; the window tells the user in a dialog that does not block.

#include "app/main_window.hpp"  // epoxy before any Qt header

#include <QMessageBox>
#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "tests/app/fresh_settings.hpp"

namespace kesp {
namespace {

struct cerr_capture {
    std::ostringstream text;
    std::streambuf* previous = std::cerr.rdbuf(text.rdbuf());
    ~cerr_capture() { std::cerr.rdbuf(previous); }
};

TEST(old_gl, the_view_names_the_version_it_needs_and_the_one_it_got) {
    cerr_capture cerr;
    {
        gl_widget view(nullptr, view_format(), "");
        view.set_atlas_size(64);
        view.resize(120, 90);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.get_frames_drawn() > 0; }, 20000));  // it goes on drawing
        EXPECT_EQ(view.get_renderer(), nullptr);  // not even the built-in molecule
    }
    const std::string printed = cerr.text.str();
    EXPECT_EQ(printed.substr(0, printed.find('\n')), "OpenGL 3.3 core is needed; this context offers 2.1");
}

TEST(old_gl, the_window_tells_the_user_and_refuses_files) {
    testing::fresh_settings settings;
    cerr_capture cerr;
    main_window window(QStringList{"kesp"});
    auto* view = window.findChild<gl_widget*>();
    view->set_atlas_size(64);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->get_frames_drawn() > 0; }, 20000));

    const QString reason = "OpenGL 3.3 core is needed; this context offers 2.1";
    QMessageBox* box = window.findChild<QMessageBox*>("warning_box");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->text(), "Kesp cannot draw molecules with this OpenGL driver");
    EXPECT_EQ(box->informativeText(), reason);
    EXPECT_EQ(window.status(), reason);
    EXPECT_EQ(view->get_renderer(), nullptr);

    // A file is refused with that reason rather than parked.
    EXPECT_FALSE(window.open_file("/nonexistent/kesp-old-gl.pdb"));
    EXPECT_EQ(window.status(), "Could not open kesp-old-gl.pdb: " + reason);
    EXPECT_EQ(view->get_renderer(), nullptr);
}

}  // namespace
}  // namespace kesp
