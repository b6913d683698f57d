#pragma once
// The running viewer's window under a real Qt OpenGL context (xvfb-run,
// llvmpipe), shared by the widget tests that show it: opening it, waiting
// for the bake to settle, input sent to the view, file dialogs answered
// and files written for the test.

#include "app/main_window.hpp"  // epoxy before any Qt header

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QFileDialog>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "math/camera.hpp"
#include "render/molecule_renderer.hpp"
#include "tests/app/fresh_settings.hpp"

namespace kesp {
namespace testing {

// The bake's cost grows with the atlas; 256 texels keep llvmpipe quick and
// still give each of a few atoms a tile of dozens of texels.
inline constexpr std::uint32_t test_atlas_size = 256;

class cerr_capture {
public:
    cerr_capture() : previous(std::cerr.rdbuf(text.rdbuf())) {}
    ~cerr_capture() { std::cerr.rdbuf(previous); }
    std::string str() const { return text.str(); }

private:
    std::ostringstream text;
    std::streambuf* previous;
};

inline std::string atom_line(int serial, const char* name, char chain, float x, float y, float z) {
    char line[81];
    std::snprintf(line, sizeof line, "ATOM  %5d %-4s GLY %c   1    %8.3f%8.3f%8.3f\n", serial, name, chain, x, y, z);
    return line;
}

inline std::string read_text(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll().toStdString();
}

// Two carbons and an oxygen on two chains.
inline std::string small_molecule() {
    return atom_line(1, " C  ", 'A', 0, 0, 0) + atom_line(2, " C  ", 'A', 1.5f, 0, 0) +
           atom_line(3, " O  ", 'B', 1.5f, 1.2f, 0);
}

inline bool is_background(const QColor& c) {
    // 0.4, 0.5, 0.6 in 8 bits; one step of slack for the conversion's rounding.
    return std::abs(c.red() - 102) <= 1 && std::abs(c.green() - 128) <= 1 && std::abs(c.blue() - 153) <= 1;
}

inline void expect_same(const quaternion& a, const quaternion& b, float tolerance = 1e-6f) {
    EXPECT_NEAR(a.w, b.w, tolerance);
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

class app_gl_test : public ::testing::Test {
protected:
    void SetUp() override {
        open_window({"kesp"});
        if (!has_context()) {
            const char* ci = std::getenv("CI");
            if (ci && std::strcmp(ci, "true") == 0) FAIL() << "the view got no OpenGL 3.3 context";
            GTEST_SKIP() << "the view got no OpenGL 3.3 context";
        }
    }

    void open_window(const QStringList& arguments) {
        window = std::make_unique<main_window>(arguments);
        view = window->findChild<gl_widget*>();
        view->set_atlas_size(test_atlas_size);
        // Every test bakes, unless it keeps atlases in a folder of its own.
        view->set_keep_atlases(false);
        window->resize(760, 520);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->get_frames_drawn() > 0; }, 10000));
        settle();
    }

    bool has_context() const {
        const QOpenGLContext* c = view->context();
        return c && c->isValid() && c->format().version() >= qMakePair(3, 3);
    }

    // Waits until the bake has ended and no frame has come for a while.
    void settle() {
        unsigned last = view->get_frames_drawn();
        int quiet = 0;
        for (int i = 0; i < 1000; ++i) {
            QTest::qWait(60);
            const unsigned now = view->get_frames_drawn();
            // Twice in a row: the frame that ends a bake may come a little late.
            quiet = now == last && !view->is_baking() ? quiet + 1 : 0;
            if (quiet == 2) return;
            last = now;
        }
        ADD_FAILURE() << "the view did not settle";
    }
    bool repainted_since(unsigned frames) {
        return QTest::qWaitFor([&] { return view->get_frames_drawn() > frames; }, 5000);
    }

    QDoubleSpinBox* box(const char* name) { return window->findChild<QDoubleSpinBox*>(name); }
    QComboBox* color_mode() { return window->findChild<QComboBox*>("atom_color_mode_input"); }
    QListWidget* presets_list() { return window->findChild<QListWidget*>("presets_list"); }

    void open_text(const std::string& text) {
        std::istringstream input(text);
        window->open_stream(input);
    }

    void mouse(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
    }
    void press(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonPress, at, button, button);
    }
    void move(QPointF at, Qt::MouseButtons held = Qt::LeftButton) {
        mouse(QEvent::MouseMove, at, Qt::NoButton, held);
    }
    void release(QPointF at, Qt::MouseButton button = Qt::LeftButton) {
        mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    QPointF centre() const { return {view->width() / 2.0, view->height() / 2.0}; }

    // The rotation a drag from one pixel to another should give.
    quaternion expected_after_drag(const quaternion& start, QPointF from, QPointF to) const {
        const mat4& p = view->get_renderer()->get_projection();
        const vec3 a = *cursor_to_eye(from.x(), from.y(), view->width(), view->height(), p);
        const vec3 b = *cursor_to_eye(to.x(), to.y(), view->width(), view->height(), p);
        quaternion q = drag_turn(a, b) * start;
        normalize(q);
        return q;
    }

    // A file in the test's own folder.
    QString write_file(const QString& name, const std::string& text) {
        const QString path = folder.filePath(name);
        std::FILE* f = std::fopen(path.toLocal8Bit().constData(), "wb");
        EXPECT_NE(f, nullptr) << path.toStdString();
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        return path;
    }

    // The warning the window shows, if any.
    QMessageBox* warning() const {
        for (auto* box : window->findChildren<QMessageBox*>("warning_box"))
            if (box->isVisible()) return box;
        return nullptr;
    }
    void close_warning() {
        if (QMessageBox* box = warning()) box->close();
        QTest::qWait(0);
    }

    // Triggers `action`, whose file dialog runs an event loop of its own,
    // and answers the dialog from a timer once it shows. False when none
    // showed.
    bool with_file_dialog(QAction* action, const std::function<void(QFileDialog&)>& answer) {
        bool answered = false;
        int polls = 0;
        std::function<void()> look = [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                    answered = true;
                    answer(*d);
                    return;
                }
            if (++polls < 200) QTimer::singleShot(50, look);
        };
        QTimer::singleShot(50, look);
        action->trigger();
        return answered;
    }
    // Typed into the name field (the list's own selection fills in
    // asynchronously), then what a click on Open or Save ends with.
    static void type_and_accept(QFileDialog& dialog, const QString& name) {
        auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
        if (!field) {
            ADD_FAILURE() << "the dialog has no name field";
            dialog.reject();
            return;
        }
        field->setText(name);
        static_cast<QDialog&>(dialog).accept();  // QFileDialog::accept, as the button calls it
    }

    void wheel(QPointF at, int delta) {
        QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view, &event);
    }
    void mouse_with(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons,
                    Qt::KeyboardModifiers modifiers) {
        QMouseEvent event(type, at, view->mapToGlobal(at), button, buttons, modifiers);
        QApplication::sendEvent(view, &event);
    }
    // Where an eye-space point (x, y) lands on the canvas, in logical pixels.
    QPointF on_canvas(float x, float y) const {
        const vec4 ndc = transform(view->get_renderer()->get_projection(), {x, y, 1, 1});
        return {(ndc.x + 1) / 2 * view->width(), (1 - ndc.y) / 2 * view->height()};
    }

    testing::fresh_settings settings;
    QTemporaryDir folder;
    std::unique_ptr<main_window> window;
    gl_widget* view = nullptr;
};

}  // namespace testing
}  // namespace kesp
