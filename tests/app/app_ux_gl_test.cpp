// The running viewer as a user drives it: the command field (typing,
// history, Tab, errors in red), the context menu of a right click, the keys,
// Save Image's memory, and closing with nothing left running.

#include "tests/app/app_window_fixture.hpp"  // epoxy before any Qt header

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QSpinBox>
#include <QStatusBar>

#include "app/elided_label.hpp"
#include "tests/support/movie_files.hpp"

namespace kesp {
namespace {

using testing::app_gl_test;
using testing::small_molecule;

class app_ux_gl_test : public app_gl_test {
protected:
    QLineEdit* field() const { return window->findChild<QLineEdit*>("command_field"); }
    void type(const QString& text) {
        field()->setFocus();
        QTest::keyClicks(field(), text);
    }
    void key(Qt::Key k) { QTest::keyClick(field(), k); }
    // Where an atom's centre lands on the canvas, found by picking.
    std::optional<QPointF> point_on(std::uint32_t serial) {
        for (int y = 4; y < view->height(); y += 4)
            for (int x = 4; x < view->width(); x += 4)
                if (view->atom_at(QPointF(x, y)) == serial) return QPointF(x, y);
        return std::nullopt;
    }
    // Runs `act`, whose menu runs an event loop of its own, and hands the
    // menu to `answer` once it shows. False when none showed.
    bool with_menu(const std::function<void()>& act, const std::function<void(QMenu&)>& answer) {
        bool shown = false;
        // Looks while this call runs and no longer: the timer goes with it.
        QTimer look;
        look.setInterval(30);
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->objectName() == "view_menu") {
                    look.stop();
                    shown = true;
                    answer(*m);
                    return;
                }
        });
        look.start();
        act();
        QTest::qWait(50);
        return shown;
    }
};

TEST_F(app_ux_gl_test, the_command_field_runs_recalls_completes_and_tells_errors_in_red) {
    // The built-in molecule: seven atoms.
    type("count all");
    key(Qt::Key_Return);
    EXPECT_EQ(window->status(), "7 atoms");
    EXPECT_FALSE(window->status_is_error());
    EXPECT_EQ(field()->text(), "");  // a command that ran leaves the field
    type("count elem H");
    key(Qt::Key_Return);
    EXPECT_EQ(window->status(), "6 atoms");

    // An error in red; the command stays, the cursor where it went wrong.
    type("count resi 10-");
    key(Qt::Key_Return);
    EXPECT_EQ(window->status(), "count resi 10-: a number expected at column 15");
    EXPECT_TRUE(window->status_is_error());
    EXPECT_EQ(window->findChild<elided_label*>("status_text")->is_error(), true);
    EXPECT_EQ(field()->text(), "count resi 10-");
    EXPECT_EQ(field()->cursorPosition(), 14);
    field()->setText("model 3");  // refused by what it asks: said, in red
    key(Qt::Key_Return);
    EXPECT_TRUE(window->status().startsWith("model: no model 3")) << window->status().toStdString();
    EXPECT_TRUE(window->status_is_error());
    field()->setText("show sticks");
    key(Qt::Key_Return);
    EXPECT_FALSE(window->status_is_error()) << window->status().toStdString();
    // set reaches the sidebar; hiding reaches the atoms drawn.
    field()->setText("set style, sticks");
    key(Qt::Key_Return);
    EXPECT_EQ(window->findChild<QComboBox*>("style_input")->currentData().toInt(), static_cast<int>(style::sticks));
    field()->setText("hide everything, elem H");
    key(Qt::Key_Return);
    EXPECT_EQ(view->atoms_shown(), 1u);
    EXPECT_TRUE(window->status().startsWith("1 of 7 atoms shown")) << window->status().toStdString();  // the summary again
    field()->setText("show spheres");
    key(Qt::Key_Return);
    EXPECT_EQ(view->atoms_shown(), 7u);

    // Up walks back through what ran, Down returns to what was typed.
    field()->setText("cou");
    key(Qt::Key_Up);
    EXPECT_EQ(field()->text(), "show spheres");
    for (int i = 0; i < 5; ++i) key(Qt::Key_Up);
    EXPECT_EQ(field()->text(), "count resi 10-");
    key(Qt::Key_Up);
    EXPECT_EQ(field()->text(), "count elem H");
    for (int i = 0; i < 7; ++i) key(Qt::Key_Down);
    EXPECT_EQ(field()->text(), "cou");

    // Tab writes a whole name, or the candidates go to the status bar; the
    // focus stays in the field.
    key(Qt::Key_Tab);
    EXPECT_EQ(field()->text(), "count ");
    EXPECT_EQ(window->focusWidget(), field());
    field()->setText("co");
    key(Qt::Key_Tab);
    EXPECT_EQ(field()->text(), "co");
    EXPECT_EQ(window->status(), "color count");
    field()->setText("count hydro");
    key(Qt::Key_Tab);
    EXPECT_EQ(field()->text(), "count hydrogens ");
    key(Qt::Key_Return);
    EXPECT_EQ(window->status(), "6 atoms");
}

TEST_F(app_ux_gl_test, a_right_click_opens_the_menu_of_the_atom_and_a_right_drag_turns) {
    const QString input = write_file("three.pdb", small_molecule());
    ASSERT_TRUE(window->open_file(input));
    settle();
    const std::optional<QPointF> oxygen = point_on(3);
    ASSERT_TRUE(oxygen);

    // Select Residue: the oxygen's residue is itself on chain B.
    QStringList items;
    QString headline;
    EXPECT_TRUE(with_menu([&] { press(*oxygen, Qt::RightButton); release(*oxygen, Qt::RightButton); },
                          [&](QMenu& menu) {
                              headline = menu.actions().value(0)->text();  // its section
                              for (QAction* a : menu.actions())
                                  if (!a->isSeparator()) items << a->text();
                              for (QAction* a : menu.actions())
                                  if (a->text() == "Select &Residue") a->trigger();
                              menu.close();
                          }));
    EXPECT_EQ(headline, "B GLY 1 O #3 (O)");
    EXPECT_EQ(items, (QStringList{"&Centre Here", "Select &Residue", "&Hide Chain B",
                                  "Copy &Label", "&Reset View", "Show &All"}));
    EXPECT_EQ(window->selection_status(), "B GLY 1 O #3 (O)");

    // Copy Label, then Hide Chain B, which unticks its box.
    EXPECT_TRUE(with_menu([&] { press(*oxygen, Qt::RightButton); release(*oxygen, Qt::RightButton); },
                          [&](QMenu& menu) {
                              for (QAction* a : menu.actions())
                                  if (a->text() == "Copy &Label") a->trigger();
                              menu.close();
                          }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "B GLY 1 O #3 (O)");
    EXPECT_TRUE(with_menu([&] { press(*oxygen, Qt::RightButton); release(*oxygen, Qt::RightButton); },
                          [&](QMenu& menu) {
                              for (QAction* a : menu.actions())
                                  if (a->text() == "&Hide Chain B") a->trigger();
                              menu.close();
                          }));
    settle();
    EXPECT_EQ(window->status(), "three.pdb: 2 of 3 atoms shown, 1 chain, 1 bond");
    window->findChild<QAction*>("action_show_all_chains")->trigger();
    settle();

    // Centre Here glides to the atom as a double-click does.
    const std::optional<QPointF> carbon = point_on(1);
    ASSERT_TRUE(carbon);
    EXPECT_TRUE(with_menu([&] { press(*carbon, Qt::RightButton); release(*carbon, Qt::RightButton); },
                          [&](QMenu& menu) {
                              for (QAction* a : menu.actions())
                                  if (a->text() == "&Centre Here") a->trigger();
                              menu.close();
                          }));
    EXPECT_TRUE(view->is_focusing() || view->get_zoom() > 1.0f);

    // A right drag turns and opens no menu.
    settle();
    const quaternion before = view->get_rotation();
    EXPECT_FALSE(with_menu(
        [&] {
            press(centre(), Qt::RightButton);
            move(centre() + QPointF(60, 0), Qt::RightButton);
            release(centre() + QPointF(60, 0), Qt::RightButton);
        },
        [&](QMenu& menu) { menu.close(); }));
    EXPECT_NE(view->get_rotation().w, before.w);
}

TEST_F(app_ux_gl_test, save_image_remembers_its_folder_shows_the_factors_size_and_tells_what_was_kept) {
    const QString input = write_file("three.pdb", small_molecule());
    ASSERT_TRUE(window->open_file(input));
    settle();
    QTemporaryDir pictures;
    QAction* save = window->findChild<QAction*>("action_save_image");
    const std::array<std::uint32_t, 2> canvas = view->canvas_size();
    EXPECT_TRUE(with_file_dialog(save, [&](QFileDialog& dialog) {
        auto* size = dialog.findChild<QComboBox*>("image_size");
        auto* width = dialog.findChild<QSpinBox*>("image_width");
        auto* height = dialog.findChild<QSpinBox*>("image_height");
        auto* transparent = dialog.findChild<QCheckBox*>("image_transparent");
        EXPECT_EQ(transparent->text(), "Transparent background");  // nothing carried over yet
        // The greyed boxes show what each factor gives.
        for (const int f : {1, 4, 2}) {
            size->setCurrentIndex(size->findData(f));
            EXPECT_FALSE(width->isEnabled());
            EXPECT_EQ(width->value(), int(canvas[0]) * f);
            EXPECT_EQ(height->value(), int(canvas[1]) * f);
        }
        transparent->setChecked(true);
        type_and_accept(dialog, pictures.filePath("elsewhere.png"));
    }));
    ASSERT_TRUE(QFileInfo::exists(pictures.filePath("elsewhere.png")));

    // The next file's picture is proposed in the folder saved to, and the
    // transparency kept from last time says so.
    const QString other = write_file("other.pdb", small_molecule());
    ASSERT_TRUE(window->open_file(other));
    settle();
    EXPECT_TRUE(with_file_dialog(save, [&](QFileDialog& dialog) {
        EXPECT_EQ(dialog.directory().absolutePath(), QDir(pictures.path()).absolutePath());
        EXPECT_EQ(dialog.findChild<QLineEdit*>("fileNameEdit")->text(), "other.png");
        auto* transparent = dialog.findChild<QCheckBox*>("image_transparent");
        EXPECT_TRUE(transparent->isChecked());
        EXPECT_EQ(transparent->text(), "Transparent background (as last time)");
        transparent->setChecked(false);
        EXPECT_EQ(transparent->text(), "Transparent background");
        dialog.reject();
    }));
}

TEST_F(app_ux_gl_test, closing_during_a_bake_and_a_movie_leaves_nothing_running) {
    box("radius_scale_input")->setValue(1.3);  // a bake under way
    ASSERT_TRUE(view->is_baking());
    const QString movie = folder.filePath("frames/");
    ASSERT_TRUE(window->export_movie(movie, 4, 64, 48));
    ASSERT_TRUE(view->is_making_movie());
    window->close();
    EXPECT_FALSE(view->is_making_movie());
    EXPECT_FALSE(view->is_fetching());
    // No frame of the movie and no bake step comes after.
    const unsigned frames = view->get_frames_drawn();
    QTest::qWait(300);
    EXPECT_EQ(view->get_frames_drawn(), frames);
    EXPECT_TRUE(QDir(movie).isEmpty() || !QDir(movie).exists());
}

}  // namespace
}  // namespace kesp
