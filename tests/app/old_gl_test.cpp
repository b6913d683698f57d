// A driver older than OpenGL 3.3 (Mesa told to offer 2.1): the view says
// so once on the standard error stream and goes on.

#include "viewer/gl_widget.hpp"  // epoxy before any Qt header

#include <QTest>

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

namespace kesp {
namespace {

TEST(old_gl, the_view_names_the_version_it_needs_and_the_one_it_got) {
    struct capture {
        std::ostringstream text;
        std::streambuf* previous = std::cerr.rdbuf(text.rdbuf());
        ~capture() { std::cerr.rdbuf(previous); }
    } cerr;
    {
        gl_widget view(nullptr, view_format(), "");
        view.set_atlas_size(64);
        view.resize(120, 90);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        EXPECT_TRUE(QTest::qWaitFor([&] { return view.get_frames_drawn() > 0; }, 20000));  // it goes on drawing
    }
    const std::string printed = cerr.text.str();
    EXPECT_EQ(printed.substr(0, printed.find('\n')), "OpenGL 3.3 core is needed; this context offers 2.1");
}

}  // namespace
}  // namespace kesp
