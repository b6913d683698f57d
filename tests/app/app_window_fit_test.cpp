// The window on the screen it opens on: within the screen's free room at
// any scale (this test runs at scale 1 and, as app_window_fit_scale2_test,
// with QT_SCALE_FACTOR=2), its start size kept where it fits, and status
// texts of any length never widening it.

#include "app/main_window.hpp"  // epoxy before any Qt header

#include <QDockWidget>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/elided_label.hpp"
#include "tests/app/fresh_settings.hpp"

namespace kesp {
namespace {

class app_window_fit_test : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<main_window>(QStringList{"kesp"});
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        QTest::qWait(300);  // the frame is known and the window placed
    }

    // Whether `widget` lies whole within the screen's free room.
    bool on_screen(const QWidget* widget) const {
        const QRect room = window->screen()->availableGeometry();
        return room.contains(QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size()));
    }

    testing::fresh_settings settings;
    std::unique_ptr<main_window> window;
};

TEST_F(app_window_fit_test, the_window_and_everything_in_it_fit_the_screen) {
    const QRect room = window->screen()->availableGeometry();
    SCOPED_TRACE("screen room " + std::to_string(room.width()) + " x " + std::to_string(room.height()) +
                 ", scale " + std::to_string(window->devicePixelRatioF()));
    EXPECT_TRUE(room.contains(window->frameGeometry()))
        << window->frameGeometry().width() << " x " << window->frameGeometry().height();
    // The sidebar, the status bar and the command field can be reached.
    auto* dock = window->findChild<QDockWidget*>();
    ASSERT_NE(dock, nullptr);
    EXPECT_TRUE(on_screen(dock));
    EXPECT_TRUE(on_screen(window->statusBar()));
    EXPECT_TRUE(on_screen(window->findChild<QLineEdit*>("command_field")));
    // The start size is kept where it fits with the window's frame.
    const QMargins frame(window->geometry().left() - window->frameGeometry().left(),
                         window->geometry().top() - window->frameGeometry().top(),
                         window->frameGeometry().right() - window->geometry().right(),
                         window->frameGeometry().bottom() - window->geometry().bottom());
    if (room.width() >= 1132 + frame.left() + frame.right() + 8 &&
        room.height() >= 770 + frame.top() + frame.bottom() + 34) {
        EXPECT_EQ(window->size(), QSize(1132, 770));
    }
    // The canvas keeps most of a narrowed window; the sidebar scrolls.
    auto* view = window->findChild<gl_widget*>();
    EXPECT_GT(view->width(), dock->width());
    EXPECT_NE(qobject_cast<QScrollArea*>(dock->widget()), nullptr);
}

TEST_F(app_window_fit_test, long_status_texts_are_cut_and_never_widen_the_window) {
    const QSize before = window->size();
    auto* view = window->findChild<gl_widget*>();
    // The status names the file without its folders: a long name, then.
    QString long_name = QStringLiteral("/nowhere/");
    for (int i = 0; i < 8; ++i) long_name += QStringLiteral("a_rather_long_name_%1_").arg(i);
    long_name += QStringLiteral("1tii.pdb");
    EXPECT_FALSE(window->open_file(long_name));
    const QString dihedral = QStringLiteral(
        "dihedral -179.9\u00b0: A ARG 142 NH1 #1234 (N) \u2013 A ARG 142 CZ #1235 (C) \u2013 "
        "B GLU 17 OE2 #5001 (O) \u2013 B GLU 17 CD #5000 (C)");
    emit view->selection_changed(dihedral);
    emit view->hover_changed(QStringLiteral("A ARG 142 NH1 #1234 (N), model 2 of a file of very many models"));
    QTest::qWait(200);
    EXPECT_EQ(window->size(), before);
    EXPECT_TRUE(window->status_is_error());

    // Each cut text ends in an ellipsis; the tooltip has it whole, and the
    // measurement comes first.
    for (const char* name : {"status_text", "selection_text"}) {
        SCOPED_TRACE(name);
        auto* field = window->findChild<elided_label*>(name);
        ASSERT_NE(field, nullptr);
        EXPECT_TRUE(field->shown_text().endsWith(QChar(0x2026)))
            << field->shown_text().toStdString() << " in " << field->width() << " of " << field->text().size();
        EXPECT_EQ(field->toolTip(), field->text());
    }
    EXPECT_EQ(window->selection_status(), dihedral);
    EXPECT_TRUE(window->findChild<elided_label*>("selection_text")->shown_text().startsWith("dihedral -179.9\u00b0"));
}

}  // namespace
}  // namespace kesp
